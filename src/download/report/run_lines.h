// The lines a download run writes into the log, each built from its numbers.
#pragma once

#include "download/ytdlp/write_failure.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <filesystem>
#include <optional>

namespace corvalt {

// A count as the log writes it: "950", "1,240".
QString count_text(int count);

// The local clock time `at`, to the nearest minute, with its day when that is
// not the day of `now`: "03:40", "03:40 tomorrow", "03:40 on Tue 22 Dec".
QString clock_text(const QDateTime& at, const QDateTime& now);

// clock_text() of the time `from_now` from now.
QString clock_text_after(std::chrono::milliseconds from_now);

// "To download: 1,240 of 2,190 videos (950 are in the folder already), done
// at about 03:40." The end is left out when it is not known.
QString plan_line(int to_download, int listed, int present, const std::optional<QString>& end);

// The pace at the start of a run that downloads `videos`; it names YouTube's
// limit on YouTube addresses only.
QString pacing_line(int videos_per_hour, int videos, bool youtube_address);

// "Downloading 3/40: Title" for entry `number` (from 1) of `total`.
QString downloading_line(int number, int total, const std::optional<QString>& title);

// "Failed: Title: why".
QString failed_line(const std::optional<QString>& title, const QString& reason);

// The end said again: "Now done at about 04:10, with 1,100 videos to go."
QString retold_end_line(const QString& end, int remaining);

// "5 minutes", "1 minute", "90 seconds", "0.5 seconds".
QString pause_text(std::chrono::milliseconds pause);

// Said as a pause after `site` ("YouTube", "127.0.0.1"; empty: not known)
// limited requests begins; `until` is its end on the clock.
QString limit_pause_line(const QString& site, std::chrono::milliseconds pause,
                         const QString& until);

// Why the entries after one that kept meeting `site`'s limit are not tried.
QString kept_limiting_text(const QString& site);

// Said once when an outage begins.
QString network_away_line();

// After the entry that the run gave up on: the `count` entries it never tried, `because` why.
QString not_tried_line(int count, const QString& because);

// Said once, when the gates in `staging` that keep yt-dlp to the pace do not work.
QString gate_trouble_line(const std::filesystem::path& staging);

// Said once of a channel folder that other users can write into.
QString others_write_line(const std::filesystem::path& folder);

// What becomes of a file that would stand for a video but fails the folder's
// look; `fault` follows its name ("is empty"). The program's own file went to
// the trash; any other stays, or one of ours that could not go (`why_kept`).
enum class DamagedFate { Trashed, Stays, CouldNotTrash };
QString damaged_file_line(const QString& name, const QString& fault, DamagedFate fate,
                          const QString& why_kept = {});

// "Downloaded 1,236, already in the folder 950, failed 2, left out 3."
QString end_numbers_line(int downloaded, int present, int failed, int left_out);

// "Download finished: 2 of 40 failed.", the last line of a run with failures
// and the text of its box.
QString finished_line(int failed, int total);

// The run's last line for `failure` (after "Error: "), with how far it came.
QString write_failure_line(const WriteFailure& failure, int downloaded, int total);

}  // namespace corvalt
