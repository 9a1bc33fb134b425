#pragma once

#include "download/ytdlp/entry_gates.h"
#include "platform/ytdlp_process.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace corvalt {

// A download child started beside the listings, before the channel folder or
// the entries are known, so that its start-up overlaps theirs. It works in the
// run's staging, as every download child does, and waits for its record.
class FedDownload {
public:
    // None when the runner cannot feed a child.
    static std::unique_ptr<FedDownload> start(platform::YtdlpRunner& ytdlp,
                                              const std::filesystem::path& staging);
    FedDownload(const FedDownload&) = delete;
    FedDownload& operator=(const FedDownload&) = delete;

    // Hands over the record of the entries (see entries_record()). False when
    // the child will not get it; it should then be let go.
    bool feed(const QByteArray& record) { return child_->feed(record); }
    platform::YtdlpChild& child() { return *child_; }

private:
    explicit FedDownload(std::unique_ptr<platform::YtdlpFedChild> child)
        : child_(std::move(child)) {}

    std::unique_ptr<platform::YtdlpFedChild> child_;
};

// One entry of a download child's record.
struct RecordEntry {
    QString address;
    std::optional<QString> title;  // the listing's
    QString name;                  // of its files in the staging, before the extension
};

// The playlist record that hands `entries` to a download child: each in a
// playlist of its own, whose end the child marks in the entry's gate, so that
// it starts no entry before the run opens the gate of the one before.
// `channel` names the channel in the tags where the video does not.
QByteArray entries_record(const std::vector<RecordEntry>& entries, const QString& channel,
                          const EntryGates& gates);

}  // namespace corvalt
