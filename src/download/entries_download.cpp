// The download stage of a run: one yt-dlp child for all entries, in list order,
// its output told apart entry by entry, each entry let in by the run at its
// pace, and a wait when YouTube limits requests.
#include "download/download_run.h"
#include "download/entry_attribution.h"
#include "download/entry_gates.h"
#include "download/failure_kind.h"
#include "download/request_limit_pause.h"
#include "download/run_failure.h"
#include "download/video_tag.h"
#include "download/ytdlp_arguments.h"
#include "platform/fs_path.h"
#include "platform/staging.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace corvalt {

namespace fs = std::filesystem;

namespace {

const QString kStaging = QString::fromLatin1(platform::kStagingFolderName);
const QString kRecordName = QStringLiteral("corvalt-entries.json");
constexpr std::chrono::milliseconds kStopPoll{50};

// The stop flag was found set before an entry: the run leaves its loop.
struct StopBeforeEntry {};

// YouTube refused entry `index` for now; the child is gone once this has left
// its wait().
struct RequestLimited {
    int index;
    QString reason;
};

// The reason of an entry that the child ended without a word about.
QString unreached_reason(const platform::YtdlpExit& exit) {
    if (exit.started && (exit.exit_code == 0 || exit.exit_code == 1)) {
        return QStringLiteral("yt-dlp made no MP3 file");
    }
    return failure_text(exit);
}

// Sleeps until `until` on the run's own thread, `on_tick` asked first at every turn.
template <typename Tick>
void sleep_until(std::chrono::steady_clock::time_point until, Tick&& on_tick) {
    for (;;) {
        on_tick();
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kStopPoll, until - now));
    }
}

// The record for a child that is not fed, in the staging folder; removed again
// when the child is done with it.
class RecordFile {
public:
    RecordFile(const fs::path& folder, const QByteArray& record) {
        std::error_code error;
        fs::create_directories(folder / platform::kStagingFolderName, error);
        path_ = folder / platform::kStagingFolderName / kRecordName.toStdString();
        QFile file(platform::to_display(path_));
        written_ = !error && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   file.write(record) == record.size() && file.flush();
    }
    ~RecordFile() {
        std::error_code error;
        fs::remove(path_, error);
    }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    bool written() const { return written_; }

private:
    fs::path path_;
    bool written_ = false;
};

}  // namespace

void DownloadRun::download_entries(bool keep, std::unique_ptr<FedDownload> fed) {
    // The early child was started without -k; with the box ticked it goes, and
    // one that keeps the download takes its place.
    if (keep) {
        fed.reset();
    }
    const int total = static_cast<int>(entries_.size());
    // The child gets the entries up to the first without an address; the run
    // ends with an error when it comes to that one.
    const int reachable = static_cast<int>(
        std::find_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e.url; }) -
        entries_.begin());
    const std::chrono::milliseconds first_pause = first_request_limit_pause();
    int next = 0;
    int pauses = 0;
    int last_limited = -1;
    // After a pause the entry that hit the limit gets a child of its own, so
    // that a limit that goes on is met by that entry alone.
    bool alone = false;
    try {
        while (next < reachable) {
            try {
                next = run_child(next, alone ? next + 1 : reachable, keep, std::move(fed));
                alone = false;
            } catch (const RequestLimited& limited) {
                // Each limit on a new entry is waited out from the first pause again.
                if (limited.index != last_limited) {
                    pauses = 0;
                    last_limited = limited.index;
                }
                if (pauses == kRequestLimitPauses) {
                    give_up(limited.index, limited.reason);
                    return;
                }
                pause(first_pause * (1 << pauses));
                ++pauses;
                next = limited.index;
                alone = true;
                announced_ = -1;  // the entry is tried again, and says so
            }
        }
        if (reachable < total) {
            open_entry(reachable);
        }
    } catch (const StopBeforeEntry&) {
    }
}

// Returns the first entry that the child never came to, or `end`.
int DownloadRun::run_child(int first, int end, bool keep, std::unique_ptr<FedDownload> fed) {
    const int count = end - first;
    std::vector<RecordEntry> record_entries;
    std::vector<EntryAttribution::Entry> keys;
    for (int index = first; index < end; ++index) {
        record_entries.push_back(
            {*entries_[index].url, entries_[index].title, title_taken_[index]});
        keys.push_back({*entries_[index].url, entries_[index].id});
    }
    EntryGates gates(folder_ / platform::kStagingFolderName, count);
    // Each gate is made before the child can come to it: the first now, each
    // next one before the gate ahead of it opens. The last entry's gate stays
    // open, and so lets the child end.
    bool gated = count > 1 && gates.close(0);
    open_entry(first);
    const QByteArray record = entries_record(record_entries, channel_, gates);
    if (fed && !fed->feed(folder_, record)) {
        fed.reset();  // before another child starts
    }
    std::unique_ptr<platform::YtdlpChild> started;
    std::optional<RecordFile> record_file;  // until the child is done
    if (!fed) {
        record_file.emplace(folder_, record);
        if (!record_file->written()) {
            throw RunFailure(
                QStringLiteral("Cannot write the list of entries into %1")
                    .arg(platform::to_display(folder_ / platform::kStagingFolderName)));
        }
        std::error_code error;
        const fs::path working = fs::absolute(folder_, error);
        started = ytdlp_.start(
            loaded_download_arguments(kStaging + QLatin1Char('/') + kRecordName, keep, kStaging),
            platform::to_display(working), platform::ChildOutput::Merged);
    }
    platform::YtdlpChild* const child = fed ? &fed->child() : started.get();
    const auto close_one = [&](EntryAttribution::Closed closed) {
        if (fed && closed.final_path) {
            closed.final_path = fed->in_channel_folder(*closed.final_path);
        }
        close_entry(first + closed.index, closed);
    };

    EntryAttribution attribution(std::move(keys), gated);
    bool first_heard = false;
    const auto take = [&](const QByteArray& record_line) {
        const OutputRecord parsed = parse_output_record(record_line);
        // The child may still be starting when it gets its first entry: the
        // pace counts from the first word it says about it, which comes after
        // its first request, never before.
        if (!first_heard && parsed.kind != OutputRecord::Kind::Other) {
            first_heard = true;
            last_start_ = std::chrono::steady_clock::now();
        }
        if (parsed.kind == OutputRecord::Kind::Other || parsed.kind == OutputRecord::Kind::Error) {
            // yt-dlp's own messages stay on the program's console.
            std::printf("%s\n", record_line.constData());
        }
        if (parsed.kind == OutputRecord::Kind::EntryDone) {
            int done = 0;
            while (done < count && parsed.id != gates.name(done)) {
                ++done;
            }
            if (done == count) {
                return;  // the whole list's end
            }
            for (const auto& closed :
                 attribution.done(done, QStringLiteral("yt-dlp made no MP3 file"))) {
                close_one(closed);
            }
            if (gated) {
                gated = let_next_in(gates, first, done, count);
            }
            return;
        }
        // Cookies that yt-dlp could not use are only a warning to it: the run
        // goes on unsigned-in, and its end says why.
        if (parsed.kind == OutputRecord::Kind::Other &&
            is_cookie_trouble(classify_failure(parsed.text))) {
            failures_.note(parsed.text);
        }
        const EntryAttribution::Step step = attribution.take(parsed);
        const bool limited = step.error_entry && parsed.kind == OutputRecord::Kind::Error &&
                             is_request_limit(classify_failure(parsed.text));
        for (const auto& closed : step.closed) {
            if (limited && closed.index == *step.error_entry) {
                break;
            }
            close_one(closed);
        }
        if (limited) {
            announce(first + *step.error_entry);
            throw RequestLimited{first + *step.error_entry, parsed.text};
        }
        if (parsed.kind == OutputRecord::Kind::EntryStart && attribution.open() < count) {
            announce(first + attribution.open());
        }
        if (step.progress) {
            hooks_.on_progress(*step.progress);
        }
    };
    const platform::YtdlpExit exit = child->wait([&](const QByteArray& line) {
        for (const QByteArray& record_line : split_records(line)) {
            take(record_line);
        }
    });
    std::fflush(stdout);
    // An early child that ended without a word about any entry may never have
    // read them: the entries go to another child, as if it had never been.
    if (fed && !attribution.reached_any()) {
        return first;
    }
    const QString reason = unreached_reason(exit);
    for (const auto& closed : attribution.finish_current(reason)) {
        close_one(closed);
    }
    // A child that ended on its way through the list (a crash, a signal) is
    // followed by a new one from where it was; one that never came to any
    // entry has failed them all.
    if (attribution.reached_any()) {
        return first + attribution.open();
    }
    for (const auto& closed : attribution.finish(reason)) {
        close_one(closed);
    }
    return end;
}

bool DownloadRun::let_next_in(EntryGates& gates, int first, int done, int count) {
    if (done + 1 >= count) {
        return false;
    }
    // The gate after the next entry is made before this one opens.
    const bool gated = done + 2 < count && gates.close(done + 1);
    open_entry(first + done + 1);
    gates.open(done, [this] { return !hooks_.stop_requested(); });
    // The child goes on from the moment it is past the gate.
    last_start_ = std::chrono::steady_clock::now();
    return gated;
}

void DownloadRun::open_entry(int index) {
    if (index >= static_cast<int>(entries_.size())) {
        return;
    }
    if (hooks_.stop_requested()) {
        throw StopBeforeEntry{};
    }
    // At most one entry a spacing, from one start to the next; an entry that
    // took longer lets the next one start at once.
    if (spacing_ && last_start_) {
        sleep_until(*last_start_ + *spacing_, [this] {
            if (hooks_.stop_requested()) {
                throw StopBeforeEntry{};
            }
        });
    }
    last_start_ = std::chrono::steady_clock::now();
    announce(index);
    if (!entries_[index].url) {
        throw RunFailure(QStringLiteral("Entry %1 of the listing has no address").arg(index + 1));
    }
}

void DownloadRun::announce(int index) {
    if (index <= announced_) {
        return;
    }
    announced_ = index;
    hooks_.set_current(index + 1);
    const QString title = entries_[index].title.value_or(QStringLiteral("Unknown"));
    hooks_.log(QStringLiteral("Downloading %1/%2: %3")
                   .arg(index + 1)
                   .arg(static_cast<int>(entries_.size()))
                   .arg(title));
}

void DownloadRun::close_entry(int index, const EntryAttribution::Closed& closed) {
    announce(index);
    std::optional<QString> fault = closed.error;
    if (!fault) {
        fault = closed.final_path ? final_mp3_fault(index, *closed.final_path)
                                  : QStringLiteral("yt-dlp made no MP3 file");
    }
    if (fault) {
        report_failure(index, *fault);
    }
    // A stop during the entry's conversion ends the run here, before the next.
    if (index + 1 < static_cast<int>(entries_.size()) && hooks_.stop_requested()) {
        throw StopBeforeEntry{};
    }
}

void DownloadRun::report_failure(int index, const QString& reason) {
    ++failed_;
    failures_.note(reason);
    const QString title = entries_[index].title.value_or(QStringLiteral("Unknown"));
    hooks_.log(QStringLiteral("Failed: %1: %2").arg(title, reason));
}

void DownloadRun::give_up(int index, const QString& reason) {
    report_failure(index, reason);
    const int not_tried = static_cast<int>(entries_.size()) - index - 1;
    if (not_tried > 0) {
        failed_ += not_tried;
        hooks_.log(QStringLiteral("Not tried: %1, because YouTube kept limiting requests.")
                       .arg(not_tried == 1 ? QStringLiteral("1 entry")
                                           : QStringLiteral("%1 entries").arg(not_tried)));
    }
}

void DownloadRun::pause(std::chrono::milliseconds length) {
    hooks_.log(QStringLiteral("YouTube is limiting requests; going on in %1 (Stop ends the run).")
                   .arg(pause_text(length)));
    // The download worker's own thread: the window goes on meanwhile.
    sleep_until(std::chrono::steady_clock::now() + length, [this] {
        if (hooks_.stop_requested()) {
            throw RunFailure(QStringLiteral("Stopped"));
        }
    });
}

std::optional<QString> DownloadRun::final_mp3_fault(int index, const QString& path) const {
    const fs::path file = platform::to_fs_path(path);
    std::error_code error;
    // By its name: a title may be empty, which leaves the file named ".mp3".
    if (!path.endsWith(QStringLiteral(".mp3")) || !fs::is_regular_file(file, error) ||
        !fs::equivalent(file.parent_path(), folder_, error)) {
        return QStringLiteral("yt-dlp made no MP3 file");
    }
    // yt-dlp takes a file of the entry's name for the entry's own; one whose
    // tag names another video is not. A file without our tag is taken, as
    // it always was.
    const auto tag = read_video_tag(file);
    if (tag && !is_video_of(*tag, entries_[index])) {
        return QStringLiteral("%1 holds another video").arg(platform::to_display(file.filename()));
    }
    return std::nullopt;
}

}  // namespace corvalt
