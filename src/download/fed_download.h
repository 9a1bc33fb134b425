#pragma once

#include "download/entry_gates.h"
#include "platform/ytdlp_process.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace corvalt {

// A download child started beside the listings, before the channel folder or
// the entries are known, so that its start-up overlaps theirs. It works in a
// private run folder and writes into its "channel" link there, which feed()
// points at the channel folder before it hands over the entries. The child
// goes first, then the link and the run folder.
class FedDownload {
public:
    // None when the run folder cannot be made or the runner cannot feed a child.
    static std::unique_ptr<FedDownload> start(platform::YtdlpRunner& ytdlp,
                                              const QString& staging_folder, bool keep_download);
    ~FedDownload();
    FedDownload(const FedDownload&) = delete;
    FedDownload& operator=(const FedDownload&) = delete;

    // Links the channel folder and hands over the record of the entries (see
    // entries_record()). False when the child will not get it; it should then
    // be let go.
    bool feed(const std::filesystem::path& channel_folder, const QByteArray& record);
    platform::YtdlpChild& child() { return *child_; }
    // A path the child printed, with the link's part replaced by the channel folder.
    QString in_channel_folder(const QString& printed) const;

private:
    FedDownload(std::filesystem::path run_folder, std::unique_ptr<platform::YtdlpFedChild> child);

    std::filesystem::path run_folder_;
    std::filesystem::path channel_folder_;
    std::unique_ptr<platform::YtdlpFedChild> child_;
};

// One entry of a download child's record.
struct RecordEntry {
    QString address;
    std::optional<QString> title;  // the listing's, which names the file
    bool title_taken = false;  // save it as "{title} [{id}]"
};

// The playlist record that hands `entries` to a download child: each in a
// playlist of its own, whose end the child marks in the entry's gate, so that
// it starts no entry before the run opens the gate of the one before.
// `channel` names the channel in the tags where the video does not.
QByteArray entries_record(const std::vector<RecordEntry>& entries, const QString& channel,
                          const EntryGates& gates);

}  // namespace corvalt
