#pragma once

#include "download/ytdlp/progress_report.h"
#include "download/ytdlp/video_fields.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvalt {

// What the first extraction tells about the address.
struct ChannelRecord {
    std::optional<QString> uploader;
    std::optional<QString> title;
};

// One entry of a flat listing. YouTube's listings give each video's id; a
// feed's do not.
struct EntryRecord {
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<QString> id;
    std::optional<QString> ie_key;  // the extractor that the id belongs to
    // How YouTube's listing marks the video: who may watch it ("public",
    // "subscriber_only", "needs_auth", ...) and whether it is a stream or a
    // premiere ("not_live", "is_upcoming", "is_live", ...).
    std::optional<QString> availability = std::nullopt;
    std::optional<QString> live_status = std::nullopt;
    // The picture a feed's item names (itunes:image); YouTube's listings give none.
    std::optional<QString> thumbnail = std::nullopt;
};

// What the second extraction lists; no entry list when the address names a
// single video rather than a list.
struct ListRecord {
    std::optional<std::vector<EntryRecord>> entries;
};

// yt-dlp's output did not read as the record it should be.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Both take the JSON document that `-J` prints; they throw OutputError when
// it is not a JSON object.
ChannelRecord parse_channel_record(const QByteArray& json);
ListRecord parse_list_record(const QByteArray& json);

// One thing that the download child said, as our --print and --progress-template
// records and its ERROR lines tell it. Each names the entry by its id where it
// can: the generic extractor's errors say "None", which counts as no id.
struct OutputRecord {
    enum class Kind {
        EntryStart,  // before the transfer; `text` is the address as given
        Progress,    // a transfer's progress report
        Converting,  // a post-processing step began or ended
        FinalFile,   // the entry's files are in place; `text` is the final path
        EntryDone,   // the child is done with an entry; `id` names its gate
        Error,       // `text` is the message after "ERROR: "
        Other,       // anything else yt-dlp writes; `text` is the line
    };
    Kind kind = Kind::Other;
    std::optional<QString> id;
    QString text;
    ProgressReport progress;
    std::optional<double> seconds;     // FinalFile: the video's length, where known
    std::optional<VideoFields> video;  // FinalFile: what the tag names, where the record says
};

// yt-dlp 2023.03.04 writes post-processing records without a line end, so one
// line may carry several records and an ERROR line after them. This cuts a line
// into its records; a line holding one record comes back whole.
std::vector<QByteArray> split_records(const QByteArray& line);
OutputRecord parse_output_record(const QByteArray& record);

// The templates that write those records.
QString entry_start_template();
QString progress_template();
QString conversion_template();
QString final_path_template();
QString entry_done_template();

}  // namespace corvalt
