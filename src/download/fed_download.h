#pragma once

#include "platform/ytdlp_process.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>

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
                                              const QString& staging_folder);
    ~FedDownload();
    FedDownload(const FedDownload&) = delete;
    FedDownload& operator=(const FedDownload&) = delete;

    // Links the channel folder and hands over the addresses, in order. False
    // when the child will not get them; it should then be let go.
    bool feed(const std::filesystem::path& channel_folder, const QStringList& addresses);
    platform::YtdlpChild& child() { return *child_; }
    // A path the child printed, with the link's part replaced by the channel folder.
    QString in_channel_folder(const QString& printed) const;

private:
    FedDownload(std::filesystem::path run_folder, std::unique_ptr<platform::YtdlpFedChild> child);

    std::filesystem::path run_folder_;
    std::filesystem::path channel_folder_;
    std::unique_ptr<platform::YtdlpFedChild> child_;
};

// The playlist record that hands `addresses` to a fed child. yt-dlp needs the
// extractor and page members of any record it loads.
QByteArray fed_playlist_record(const QStringList& addresses);

}  // namespace corvalt
