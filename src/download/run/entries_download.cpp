// The download stage of a run: one yt-dlp child for all entries, in list order,
// its output told apart entry by entry, each entry let in by the run at its
// pace, and a wait when YouTube limits requests.
#include "download/plan/video_tag.h"
#include "download/report/run_lines.h"
#include "download/run/download_run.h"
#include "download/run/network_wait.h"
#include "download/run/request_limit_pause.h"
#include "download/run/run_estimate.h"
#include "download/run/run_failure.h"
#include "download/ytdlp/child_records.h"
#include "download/ytdlp/entry_attribution.h"
#include "download/ytdlp/entry_gates.h"
#include "download/ytdlp/failure_kind.h"
#include "download/ytdlp/write_failure.h"
#include "download/ytdlp/ytdlp_arguments.h"
#include "platform/fs_path.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace corvalt {

namespace fs = std::filesystem;

namespace {

const QString kRecordName = QStringLiteral("corvalt-entries.json");
constexpr std::chrono::milliseconds kStopPoll{50};
// Finished downloads that may wait for their conversion before the child is
// held at its gate.
constexpr int kMostWaiting = 2;

// The stop flag was found set before an entry: the run leaves its loop.
struct StopBeforeEntry {};

// A gate could not be made or opened: the child is ended, and a new one goes
// on from entry `next`, so that the pace holds.
struct GateFailed {
    int next;
};

// Whether `name` is what the child downloads for the entry of `key`:
// "{key}.{ext}", the extension of letters and digits only, and none of
// yt-dlp's own part, fragment or temporary files.
bool is_staged_download(const std::string& name, const std::string& key) {
    if (name.size() <= key.size() + 1 || name.compare(0, key.size() + 1, key + ".") != 0) {
        return false;
    }
    const std::string extension = name.substr(key.size() + 1);
    const bool plain = std::all_of(extension.begin(), extension.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    return plain && extension != "part" && extension != "ytdl" && extension != "temp";
}

// The reason of an entry that the child ended without a word about.
QString unreached_reason(const platform::YtdlpExit& exit) {
    if (exit.started && (exit.exit_code == 0 || exit.exit_code == 1)) {
        return QStringLiteral("yt-dlp made no audio file");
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

// The record for a child that is not fed, in the staging; removed again when
// the child is done with it.
class RecordFile {
public:
    RecordFile(const platform::PrivateFolder& staging, const QByteArray& record)
        : staging_(staging) {
        const int fd =
            staging.open_file(kRecordName.toStdString(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        qsizetype written = 0;
        while (fd >= 0 && written < record.size()) {
            const ssize_t put = ::write(fd, record.constData() + written,
                                        static_cast<size_t>(record.size() - written));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                break;
            }
            written += put;
        }
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        if (written != record.size()) {
            staging.remove(kRecordName.toStdString());
            throw WriteFailure(staging.path(), error);
        }
    }
    ~RecordFile() { staging_.remove(kRecordName.toStdString()); }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

private:
    const platform::PrivateFolder& staging_;
};

}  // namespace

void DownloadRun::download_entries(bool keep, std::unique_ptr<FedDownload> fed) {
    EntryConversions conversions(staging_->folder(), hooks_.stop_requested,
                                 [this](bool on) { clock_.set_converting(on); });
    // The worker goes when this does; the run asks it nothing after that.
    struct Forget {
        EntryConversions*& conversions;
        ~Forget() { conversions = nullptr; }
    } forget{conversions_};
    conversions_ = &conversions;
    keep_ = keep;
    try {
        transfer_entries(std::move(fed));
        finish_conversions();
    } catch (const StopBeforeEntry&) {
    } catch (const RunFailure&) {
        // What is downloaded by then still lands, unless the run was stopped.
        if (!hooks_.stop_requested()) {
            finish_conversions();
        }
        throw;
    }
}

void DownloadRun::transfer_entries(std::unique_ptr<FedDownload> fed) {
    const int total = static_cast<int>(entries_.size());
    // The child gets the entries up to the first without an address; the run
    // ends with an error when it comes to that one.
    const int reachable = static_cast<int>(
        std::find_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e.url; }) -
        entries_.begin());
    const std::chrono::milliseconds first_pause = settings_.first_limit_pause;
    int next = 0;
    int pauses = 0;
    int last_limited = -1;
    // After a pause the entry that hit the limit gets a child of its own, so
    // that a limit that goes on is met by that entry alone.
    bool alone = false;
    const NetworkWaits network = network_waits(settings_.first_network_wait);
    int outage_entry = -1;
    int network_retries = 0;
    auto outage_began = std::chrono::steady_clock::now();
    while (next < reachable) {
        try {
            next = run_child(next, alone ? next + 1 : reachable, std::move(fed));
            alone = false;
        } catch (const RequestLimited& limited) {
            // Each limit on a new entry is waited out from the first pause again.
            if (limited.index != last_limited) {
                pauses = 0;
                last_limited = limited.index;
            }
            if (pauses == kRequestLimitPauses) {
                give_up(limited.index, limited.reason,
                        QStringLiteral("YouTube kept limiting requests"));
                return;
            }
            pause(first_pause * (1 << pauses));
            ++pauses;
            next = limited.index;
            alone = true;
            announced_ = -1;  // the entry is tried again, and says so
        } catch (const NetworkDown& down) {
            // An outage lasts while the same entry meets it.
            if (down.index != outage_entry) {
                outage_entry = down.index;
                network_retries = 0;
                outage_began = std::chrono::steady_clock::now();
                hooks_.log(network_away_line());
            }
            const auto wait = network_wait(network, network_retries,
                                           std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - outage_began));
            if (!wait) {
                give_up(down.index, down.reason, QStringLiteral("the network did not come back"));
                return;
            }
            wait_for(*wait);
            ++network_retries;
            next = down.index;
            alone = true;
            // Nothing reached the site: the retry goes now, and the pace
            // counts from it.
            last_start_.reset();
        }
    }
    if (reachable < total) {
        finish_conversions();
        open_entry(reachable);
    }
}

// Returns the first entry that the child never came to, or `end`.
int DownloadRun::run_child(int first, int end, std::unique_ptr<FedDownload> fed) {
    EntryGates gates(staging_->path(), end - first);
    // Each gate is made before the child can come to it: the first now, each
    // next one before the gate ahead of it opens. The last entry's gate stays
    // open, and so lets the child end. Without a gate the child gets one entry.
    bool gated = false;
    if (end - first > 1) {
        gated = gates.close(0);
        if (!gated) {
            note_gate_trouble();
            end = first + 1;
        }
    }
    const int count = end - first;
    std::vector<RecordEntry> record_entries;
    std::vector<EntryAttribution::Entry> keys;
    for (int index = first; index < end; ++index) {
        record_entries.push_back({*entries_[index].url, entries_[index].title,
                                  QString::fromStdString(staged_name(index))});
        keys.push_back({*entries_[index].url, entries_[index].id});
    }
    open_entry(first);
    const QByteArray record = entries_record(record_entries, channel_, gates);
    if (fed && !fed->feed(record)) {
        fed.reset();  // before another child starts
    }
    std::unique_ptr<platform::YtdlpChild> started;
    std::optional<RecordFile> record_file;  // until the child is done
    if (!fed) {
        record_file.emplace(staging_->folder(), record);
        started =
            ytdlp_.start(loaded_download_arguments(kRecordName),
                         platform::to_display(staging_->path()), platform::ChildOutput::Merged);
    }
    platform::YtdlpChild* const child = fed ? &fed->child() : started.get();

    ChildRecords::Actions actions;
    actions.close = [&](const EntryAttribution::Closed& closed) {
        close_entry(first + closed.index, closed);
    };
    actions.announce = [&](int index) { announce(first + index); };
    actions.let_next_in = [&](int done) { return let_next_in(gates, first, done, count); };
    actions.progress = [this](const ProgressReport& report) { hooks_.on_progress(report); };
    actions.cookie_trouble = [this](const QString& text) { failures_.note(text); };
    actions.first_heard = [this] { last_start_ = std::chrono::steady_clock::now(); };
    actions.write_failed = [this](int error) { throw WriteFailure(staging_->path(), error); };
    ChildRecords records(first, std::move(keys), gates, gated, std::move(actions));
    watch(*child, [&records] { return records.working(); });
    platform::YtdlpExit exit;
    try {
        exit = child->wait([this, &records](const QByteArray& line) {
            records.take_line(line);
            clock_.set_transferring(records.working());
            land_conversions();
        });
    } catch (const GateFailed& failed) {
        clock_.set_transferring(false);
        std::fflush(stdout);
        return failed.next;  // the child is stopped by now
    } catch (...) {
        clock_.set_transferring(false);
        throw;
    }
    clock_.set_transferring(false);
    std::fflush(stdout);
    EntryAttribution& attribution = records.attribution();
    // An early child that ended without a word about any entry may never have
    // read them: the entries go to another child, as if it had never been.
    if (fed && !attribution.reached_any()) {
        return first;
    }
    const QString reason = unreached_reason(exit);
    for (const auto& closed : attribution.finish_current(reason)) {
        close_entry(first + closed.index, closed);
    }
    // A child that ended on its way through the list (a crash, a signal) is
    // followed by a new one from where it was; one that never came to any
    // entry has failed them all.
    if (attribution.reached_any()) {
        return first + attribution.open();
    }
    for (const auto& closed : attribution.finish(reason)) {
        close_entry(first + closed.index, closed);
    }
    return end;
}

bool DownloadRun::let_next_in(EntryGates& gates, int first, int done, int count) {
    if (done + 1 >= count) {
        return false;
    }
    // The gate after the next entry is made before this one opens; without
    // it the child would go on past that entry unheld.
    const bool gated = done + 2 < count && gates.close(done + 1);
    if (done + 2 < count && !gated) {
        note_gate_trouble();
        throw GateFailed{first + done + 1};
    }
    // Staging holds no more than the conversion under way and that many downloads.
    while (conversions_->waiting() >= kMostWaiting) {
        stop_if_asked();
        conversions_->wait(kStopPoll);
        land_conversions();
    }
    open_entry(first + done + 1);
    if (!gates.open(done, [this] { return !hooks_.stop_requested(); })) {
        if (hooks_.stop_requested()) {
            throw StopBeforeEntry{};
        }
        note_gate_trouble();
        throw GateFailed{first + done + 1};
    }
    // The child goes on from the moment it is past the gate.
    last_start_ = std::chrono::steady_clock::now();
    return gated;
}

void DownloadRun::note_gate_trouble() {
    if (gate_trouble_noted_) {
        return;
    }
    gate_trouble_noted_ = true;
    hooks_.log(gate_trouble_line(staging_->path()));
}

void DownloadRun::watch(platform::YtdlpChild& child, std::function<bool()> working) {
    child.watch([this, working = std::move(working)](std::chrono::milliseconds quiet) {
        // A stop that ends a transfer or a conversion says so, as a stop seen
        // in the progress does; one between entries or during a listing ends
        // the run quietly, as a stop before an entry does.
        if (hooks_.stop_requested()) {
            if ((working && working()) || unlanded_ > 0) {
                throw RunFailure(QStringLiteral("Stopped"));
            }
            throw StopWhileQuiet{};
        }
        if (conversions_) {
            land_conversions();
        }
        if (quiet >= settings_.silence_limit) {
            throw RunFailure(
                QStringLiteral("yt-dlp said nothing for %1 minutes and was ended")
                    .arg(std::chrono::duration_cast<std::chrono::minutes>(settings_.silence_limit)
                             .count()));
        }
    });
}

std::string DownloadRun::staged_name(int index) {
    return "entry-" + std::to_string(index);
}

void DownloadRun::open_entry(int index) {
    if (index >= static_cast<int>(entries_.size())) {
        return;
    }
    stop_if_asked();
    // At most one entry a spacing, from one start to the next; an entry that
    // took longer lets the next one start at once.
    if (spacing_ && last_start_) {
        sleep_until(*last_start_ + *spacing_, [this] {
            stop_if_asked();
            land_conversions();
        });
    }
    last_start_ = std::chrono::steady_clock::now();
    estimate_.entry_opened(index, *last_start_);
    say_end_again(index);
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
    hooks_.log(
        downloading_line(index + 1, static_cast<int>(entries_.size()), entries_[index].title));
}

void DownloadRun::close_entry(int index, const EntryAttribution::Closed& closed) {
    announce(index);
    estimate_.entry_closed(index, std::chrono::steady_clock::now());
    std::optional<QString> fault = closed.error;
    // Only a file of the entry's own name in the staging is its download.
    const std::string key = staged_name(index);
    const std::string download = closed.final_path
                                     ? platform::to_fs_path(*closed.final_path).filename().string()
                                     : std::string();
    if (!fault && !is_staged_download(download, key)) {
        fault = QStringLiteral("yt-dlp made no audio file");
    }
    if (fault) {
        report_failure(index, *fault);
    } else {
        // What the child says of the video, else what the listing does.
        VideoFields video = closed.video.value_or(VideoFields{});
        if (!video.title) {
            video.title = entries_[index].title;
        }
        if (!video.corvalt_address) {
            video.corvalt_address = entries_[index].url;
        }
        if (!video.corvalt_channel && !channel_.isEmpty()) {
            video.corvalt_channel = channel_;
        }
        conversions_->add({index, key, download, std::move(video), keep_, closed.seconds});
        ++unlanded_;
    }
    land_conversions();
    // A stop during the entry ends the run here, before the next.
    if (index + 1 < static_cast<int>(entries_.size())) {
        stop_if_asked();
    }
}

void DownloadRun::land_conversions() {
    if (hooks_.stop_requested()) {
        return;
    }
    for (EntryConversions::Done& done : conversions_->take_done()) {
        const EntryConversions::Job& job = done.job;
        --unlanded_;
        if (done.write_error) {
            throw WriteFailure(staging_->path(), *done.write_error);
        }
        if (!done.fault) {
            done.fault = landing_->land(
                staging_->folder(), {job.key, done.mp3, done.kept, entries_[job.index].title,
                                     entries_[job.index].id, title_taken_[job.index], job.seconds});
        }
        if (done.fault) {
            report_failure(job.index, *done.fault);
        } else {
            ++landed_;
        }
    }
}

void DownloadRun::finish_conversions() {
    while (unlanded_ > 0) {
        stop_if_asked();
        conversions_->wait(kStopPoll);
        land_conversions();
    }
}

void DownloadRun::stop_if_asked() {
    if (!hooks_.stop_requested()) {
        return;
    }
    if (unlanded_ > 0) {
        throw RunFailure(QStringLiteral("Stopped"));
    }
    throw StopBeforeEntry{};
}

void DownloadRun::report_failure(int index, const QString& reason) {
    ++failed_;
    failures_.note(reason);
    hooks_.log(failed_line(entries_[index].title, reason));
}

void DownloadRun::give_up(int index, const QString& reason, const QString& because) {
    report_failure(index, reason);
    const int not_tried = static_cast<int>(entries_.size()) - index - 1;
    if (not_tried > 0) {
        failed_ += not_tried;
        hooks_.log(not_tried_line(not_tried, because));
    }
}

void DownloadRun::pause(std::chrono::milliseconds length) {
    hooks_.log(limit_pause_line(length, clock_text_after(length)));
    wait_for(length);
}

void DownloadRun::wait_for(std::chrono::milliseconds length) {
    // The download worker's own thread: the window goes on meanwhile.
    sleep_until(std::chrono::steady_clock::now() + length, [this] {
        if (hooks_.stop_requested()) {
            throw RunFailure(QStringLiteral("Stopped"));
        }
        if (conversions_) {
            land_conversions();
        }
    });
    estimate_.paused();
}

void DownloadRun::say_end_again(int index) {
    const int remaining = static_cast<int>(entries_.size()) - index;
    if (const auto left = estimate_.retell(remaining, std::chrono::steady_clock::now())) {
        hooks_.log(retold_end_line(
            clock_text_after(std::chrono::duration_cast<std::chrono::milliseconds>(*left)),
            remaining));
    }
}

}  // namespace corvalt
