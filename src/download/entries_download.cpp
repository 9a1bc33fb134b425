// The download stage of a run: one yt-dlp child for all entries, in list order,
// its output told apart entry by entry, and a wait when YouTube limits requests.
#include "download/download_run.h"
#include "download/entry_attribution.h"
#include "download/failure_kind.h"
#include "download/request_limit_pause.h"
#include "download/run_failure.h"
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
const QString kBatchName = QStringLiteral("corvalt-entries.txt");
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

// The entries' addresses, one a line, for yt-dlp's -a; removed again when the
// child is done with it.
class BatchFile {
public:
    BatchFile(const fs::path& folder, const QStringList& addresses) {
        std::error_code error;
        fs::create_directories(folder / platform::kStagingFolderName, error);
        path_ = folder / platform::kStagingFolderName / kBatchName.toStdString();
        QFile file(platform::to_display(path_));
        written_ = !error && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   file.write(addresses.join(QLatin1Char('\n')).toUtf8() + '\n') >= 0 &&
                   file.flush();
    }
    ~BatchFile() {
        std::error_code error;
        fs::remove(path_, error);
    }
    BatchFile(const BatchFile&) = delete;
    BatchFile& operator=(const BatchFile&) = delete;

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
    const auto& entries = *entries_;
    const int total = static_cast<int>(entries.size());
    // The child gets the entries up to the first without an address; the run
    // ends with an error when it comes to that one.
    const int reachable = static_cast<int>(
        std::find_if(entries.begin(), entries.end(), [](const auto& e) { return !e.url; }) -
        entries.begin());
    const std::chrono::milliseconds first_pause = first_request_limit_pause();
    int next = 0;
    int pauses = 0;
    int last_limited = -1;
    // After a pause the entry that hit the limit gets a child of its own: one
    // that it stops refusing can go on to the next entry while the run reads the
    // refusal and stops it, and each pause would let it get further there.
    bool alone = false;
    try {
        if (total == 0) {
            return;
        }
        if (reachable == 0) {
            open_entry(0);
        }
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
    } catch (const StopBeforeEntry&) {
    }
}

// Returns the first entry that the child never came to, or `end`.
int DownloadRun::run_child(int first, int end, bool keep, std::unique_ptr<FedDownload> fed) {
    const auto& entries = *entries_;
    QStringList addresses;
    std::vector<EntryAttribution::Entry> keys;
    for (int index = first; index < end; ++index) {
        addresses << *entries[index].url;
        keys.push_back({*entries[index].url, entries[index].id});
    }
    open_entry(first);
    if (fed && !fed->feed(folder_, addresses)) {
        fed.reset();  // before another child starts
    }

    std::optional<BatchFile> batch;
    std::unique_ptr<platform::YtdlpChild> started;
    if (!fed) {
        // A batch file keeps a long channel's addresses off the command line, as
        // far as yt-dlp reads each of them back unchanged.
        if (std::all_of(addresses.begin(), addresses.end(), batch_file_keeps)) {
            batch.emplace(folder_, addresses);
        }
        const QStringList arguments =
            batch && batch->written()
                ? batch_download_arguments(kStaging + QLatin1Char('/') + kBatchName, keep, kStaging)
                : entries_download_arguments(addresses, keep, kStaging);
        std::error_code error;
        const fs::path working = fs::absolute(folder_, error);
        started =
            ytdlp_.start(arguments, platform::to_display(working), platform::ChildOutput::Merged);
    }
    platform::YtdlpChild* const child = fed ? &fed->child() : started.get();
    const auto close_one = [&](EntryAttribution::Closed closed) {
        if (fed && closed.final_path) {
            closed.final_path = fed->in_channel_folder(*closed.final_path);
        }
        close_entry(first + closed.index, closed);
    };

    EntryAttribution attribution(std::move(keys));
    const auto take = [&](const QByteArray& record) {
        const OutputRecord parsed = parse_output_record(record);
        if (parsed.kind == OutputRecord::Kind::Other || parsed.kind == OutputRecord::Kind::Error) {
            // yt-dlp's own messages stay on the program's console.
            std::printf("%s\n", record.constData());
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
            throw RequestLimited{first + *step.error_entry, parsed.text};
        }
        if (step.progress) {
            hooks_.on_progress(*step.progress);
        }
    };
    const platform::YtdlpExit exit = child->wait([&](const QByteArray& line) {
        for (const QByteArray& record : split_records(line)) {
            take(record);
        }
    });
    std::fflush(stdout);
    // An early child that ended without a word about any entry may never have
    // read them: the entries go to a child of today's kind, as if it had never been.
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

void DownloadRun::open_entry(int index) {
    const auto& entries = *entries_;
    if (index >= static_cast<int>(entries.size())) {
        return;
    }
    if (hooks_.stop_requested()) {
        throw StopBeforeEntry{};
    }
    if (index == announced_) {
        return;
    }
    announced_ = index;
    hooks_.set_current(index + 1);
    const QString title = entries[index].title.value_or(QStringLiteral("Unknown"));
    hooks_.log(QStringLiteral("Downloading %1/%2: %3")
                   .arg(index + 1)
                   .arg(static_cast<int>(entries.size()))
                   .arg(title));
    if (!entries[index].url) {
        throw RunFailure(QStringLiteral("Entry %1 of the listing has no address").arg(index + 1));
    }
}

void DownloadRun::close_entry(int index, const EntryAttribution::Closed& closed) {
    if (closed.error || !closed.final_path || !is_final_mp3(*closed.final_path)) {
        report_failure(index, closed.error.value_or(QStringLiteral("yt-dlp made no MP3 file")));
    }
    open_entry(index + 1);
}

void DownloadRun::report_failure(int index, const QString& reason) {
    ++failed_;
    failures_.note(reason);
    const QString title = (*entries_)[index].title.value_or(QStringLiteral("Unknown"));
    hooks_.log(QStringLiteral("Failed: %1: %2").arg(title, reason));
}

void DownloadRun::give_up(int index, const QString& reason) {
    report_failure(index, reason);
    const int not_tried = static_cast<int>(entries_->size()) - index - 1;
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
    const auto until = std::chrono::steady_clock::now() + length;
    for (;;) {
        if (hooks_.stop_requested()) {
            throw RunFailure(QStringLiteral("Stopped"));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kStopPoll, until - now));
    }
}

bool DownloadRun::is_final_mp3(const QString& path) const {
    const fs::path file = platform::to_fs_path(path);
    std::error_code error;
    // By its name: a title may be empty, which leaves the file named ".mp3".
    return path.endsWith(QStringLiteral(".mp3")) && fs::is_regular_file(file, error) &&
           fs::equivalent(file.parent_path(), folder_, error);
}

}  // namespace corvalt
