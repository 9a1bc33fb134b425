// The run's download children, one at a time: each child's lines read as
// events and handled in one loop, entry by entry, each let in at the run's pace.
#include "download/run/child_transfers.h"

#include "download/report/run_lines.h"
#include "download/run/run_failure.h"
#include "download/ytdlp/entries_record.h"
#include "download/ytdlp/exit_text.h"
#include "download/ytdlp/write_failure.h"
#include "download/ytdlp/ytdlp_arguments.h"
#include "platform/fs_path.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace corvalt {

namespace {

using Kind = ChildEvent::Kind;

const QString kRecordName = QStringLiteral("corvalt-entries.json");
// Finished downloads that may wait for their conversion before the child is
// held at its gate.
constexpr int kMostWaiting = 2;

// The name of entry `index`'s files in the staging, before the extension.
std::string staged_name(int index) {
    return "entry-" + std::to_string(index);
}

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

// The record for a child that is not fed, in the staging; removed again when
// the child is done with it.
class RecordFile {
public:
    RecordFile(const RunStaging& run_staging, const QByteArray& record)
        : staging_(run_staging.folder()) {
        const platform::PrivateFolder& staging = run_staging.folder();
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
            throw WriteFailure(run_staging.disk_folder(), error);
        }
    }
    ~RecordFile() { staging_.remove(kRecordName.toStdString()); }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

private:
    const platform::PrivateFolder& staging_;
};

}  // namespace

ChildEnd ChildTransfers::run(int first, int end, std::unique_ptr<platform::YtdlpFedChild> early) {
    const RunEntries& entries = stage_.entries;
    EntryGates gates(stage_.staging.path(), end - first);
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
    std::vector<RecordEntry> record_entries;
    std::vector<EntryAttribution::Entry> keys;
    for (int index = first; index < end; ++index) {
        const EntryRecord& listed = entries[index].listed;
        record_entries.push_back({*listed.url, listed.title,
                                  QString::fromStdString(staged_name(index)), listed.thumbnail});
        keys.push_back({*listed.url, listed.id});
    }
    open_entry(first);
    const QByteArray record = entries_record(record_entries, stage_.channel, gates);
    // Declared in this order so that the child goes first, then its record.
    std::unique_ptr<platform::YtdlpFedChild> fed = std::move(early);
    if (fed && !fed->feed(record)) {
        fed.reset();  // before another child starts
    }
    std::optional<RecordFile> record_file;
    std::unique_ptr<platform::YtdlpChild> own;
    if (!fed) {
        record_file.emplace(stage_.staging, record);
        own = stage_.ytdlp.start(loaded_download_arguments(kRecordName),
                                 platform::to_display(stage_.staging.path()),
                                 platform::ChildOutput::Merged);
    }
    platform::YtdlpChild& child = fed ? *fed : *own;

    ChildLineReader reader(std::move(keys), gates, gated);
    Span span{first, end - first, gates, gated};
    std::optional<ChildEnd> cut;
    try {
        cut = follow(child, reader, span);
    } catch (...) {
        stage_.clock.set_transferring(false);
        throw;
    }
    stage_.clock.set_transferring(false);
    std::fflush(stdout);
    if (cut) {
        return *cut;
    }
    EntryAttribution& attribution = reader.attribution();
    // An early child that ended without a word about any entry may never have
    // read them: the entries go to another child, as if it had never been.
    if (fed && !attribution.reached_any()) {
        return {ChildEnd::Kind::Ended, first, {}};
    }
    const QString reason = unreached_reason(child.exit());
    for (const auto& closed : attribution.finish_current(reason)) {
        close_entry(first + closed.index, closed);
    }
    // A child that ended on its way through the list (a crash, a signal) is
    // followed by a new one from where it was; one that never came to any
    // entry has failed them all.
    if (attribution.reached_any()) {
        return {ChildEnd::Kind::Ended, first + attribution.open(), {}};
    }
    for (const auto& closed : attribution.finish(reason)) {
        close_entry(first + closed.index, closed);
    }
    return {ChildEnd::Kind::Ended, end, {}};
}

std::optional<ChildEnd> ChildTransfers::follow(platform::YtdlpChild& child, ChildLineReader& reader,
                                               Span& span) {
    for (;;) {
        const platform::ChildRead read = child.next(kChildTick);
        switch (read.kind) {
            case platform::ChildRead::Kind::End:
                return std::nullopt;
            case platform::ChildRead::Kind::Tick:
                // A stop that ends a transfer or a conversion says so; one
                // between entries ends the run quietly, as one before an entry does.
                end_if_stopped(stage_.hooks.stop_requested(),
                               reader.working() || landing_.to_land() > 0);
                landing_.land_done();
                end_if_silent(read.quiet, stage_.settings.silence_limit);
                break;
            case platform::ChildRead::Kind::Line:
                for (const ChildEvent& event : reader.take_line(read.line)) {
                    if (auto cut = handle(event, span)) {
                        return cut;
                    }
                }
                stage_.clock.set_transferring(reader.working());
                landing_.land_done();
                break;
        }
    }
}

std::optional<ChildEnd> ChildTransfers::handle(const ChildEvent& event, Span& span) {
    const int index = span.first + event.entry;
    switch (event.kind) {
        case Kind::FirstHeard:
            stage_.pace.child_went_on();
            return std::nullopt;
        case Kind::EntryAnnounced:
            stage_.entries.announce(index);
            return std::nullopt;
        case Kind::EntryClosed:
            close_entry(index, event.closed);
            return std::nullopt;
        case Kind::GateReached:
            return pass_gate(span, event.entry);
        case Kind::Progress:
            // A stop seen in the progress ends the transfer.
            end_if_stopped(stage_.hooks.stop_requested(), true);
            stage_.hooks.on_progress(event.progress);
            return std::nullopt;
        case Kind::CookieTrouble:
            stage_.failures.note(event.text);
            return std::nullopt;
        case Kind::RequestLimited:
            return ChildEnd{ChildEnd::Kind::Limited, index, event.text};
        case Kind::NetworkDown:
            return ChildEnd{ChildEnd::Kind::NetworkDown, index, event.text};
        case Kind::WriteFailed:
            // Every later entry would fail the same way.
            throw WriteFailure(stage_.staging.disk_folder(), event.error);
    }
    return std::nullopt;
}

std::optional<ChildEnd> ChildTransfers::pass_gate(Span& span, int done) {
    if (!span.gated) {
        return std::nullopt;
    }
    if (done + 1 >= span.count) {
        span.gated = false;
        return std::nullopt;
    }
    const ChildEnd failed{ChildEnd::Kind::GateFailed, span.first + done + 1, {}};
    // The gate after the next entry is made before this one opens; without
    // it the child would go on past that entry unheld.
    const bool next_is_last = done + 2 >= span.count;
    const bool next_gated = !next_is_last && span.gates.close(done + 1);
    if (!next_is_last && !next_gated) {
        note_gate_trouble();
        return failed;
    }
    // Staging holds no more than the conversion under way and that many downloads.
    landing_.make_room(kMostWaiting);
    open_entry(span.first + done + 1);
    if (!span.gates.open(done, [this] { return !stage_.hooks.stop_requested(); })) {
        if (stage_.hooks.stop_requested()) {
            throw RunStopped{false};
        }
        note_gate_trouble();
        return failed;
    }
    // The child goes on from the moment it is past the gate.
    stage_.pace.child_went_on();
    span.gated = next_gated;
    return std::nullopt;
}

void ChildTransfers::note_gate_trouble() {
    if (gate_trouble_noted_) {
        return;
    }
    gate_trouble_noted_ = true;
    stage_.hooks.log(gate_trouble_line(stage_.staging.path()));
}

void ChildTransfers::open_entry(int index) {
    RunEntries& entries = stage_.entries;
    if (index >= entries.count()) {
        return;
    }
    landing_.stop_if_asked();
    stage_.pace.wait_for_turn([this] {
        landing_.stop_if_asked();
        landing_.land_done();
    });
    stage_.pace.entry_started(index);
    if (const auto line = stage_.pace.retold_end(entries.count() - index)) {
        stage_.hooks.log(*line);
    }
    entries.announce(index);
    if (!entries[index].listed.url) {
        throw RunFailure(QStringLiteral("Entry %1 of the listing has no address").arg(index + 1));
    }
}

void ChildTransfers::close_entry(int index, const EntryAttribution::Closed& closed) {
    RunEntries& entries = stage_.entries;
    entries.announce(index);
    stage_.pace.entry_closed(index);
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
        entries.ytdlp_failed(index, *fault);
    } else {
        // What the child says of the video, else what the listing does.
        const EntryRecord& listed = entries[index].listed;
        VideoFields video = closed.video.value_or(VideoFields{});
        if (!video.title) {
            video.title = listed.title;
        }
        if (!video.corvalt_address) {
            video.corvalt_address = listed.url;
        }
        if (!video.corvalt_channel && !stage_.channel.isEmpty()) {
            video.corvalt_channel = stage_.channel;
        }
        landing_.add(index, key, download, std::move(video), closed.seconds,
                     closed.picture_trouble);
    }
    landing_.land_done();
    // A stop during the entry ends the run here, before the next.
    if (index + 1 < entries.count()) {
        landing_.stop_if_asked();
    }
}

}  // namespace corvalt
