// The download child that starts beside the listings and is fed entries one by one.
#include "download/ytdlp/fed_download.h"

#include "download/ytdlp/ytdlp_arguments.h"
#include "platform/fs_path.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvalt {

namespace fs = std::filesystem;

QByteArray entries_record(const std::vector<RecordEntry>& entries, const QString& channel,
                          const EntryGates& gates) {
    const auto playlist = [](const QString& id, const QString& gate, const QJsonArray& items) {
        return QJsonObject{{QStringLiteral("_type"), QStringLiteral("playlist")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("title"), id},
                           {QStringLiteral("corvalt_gate"), gate},
                           {QStringLiteral("extractor"), QStringLiteral("generic")},
                           {QStringLiteral("extractor_key"), QStringLiteral("Generic")},
                           {QStringLiteral("entries"), items}};
    };
    QJsonArray items;
    for (int index = 0; index < static_cast<int>(entries.size()); ++index) {
        // Transparent: the members beside the address reach the entry's own record.
        // The address as listed, which the extraction may replace with another
        // (a redirect's); the tag keeps this one, by which a later run knows it.
        QJsonObject entry{{QStringLiteral("_type"), QStringLiteral("url_transparent")},
                          {QStringLiteral("url"), entries[index].address},
                          {QStringLiteral("corvalt_address"), entries[index].address}};
        if (entries[index].title) {
            entry.insert(QStringLiteral("title"), *entries[index].title);
        }
        if (!channel.isEmpty()) {
            entry.insert(QStringLiteral("corvalt_channel"), channel);
        }
        entry.insert(QStringLiteral("corvalt_name"), entries[index].name);
        // Named after its gate, which is no entry's id. Without a page address:
        // yt-dlp skips a playlist whose page it has been to already.
        items.append(playlist(gates.name(index), gates.name(index), QJsonArray{entry}));
    }
    // The whole list's records carry its id; with a "/" it is no entry's id,
    // so they belong to none. yt-dlp tries the page address again when the
    // record as a whole fails to download; one that names nothing on the
    // network makes that retry fail at once instead of downloading something else.
    QJsonObject record = playlist(QStringLiteral("corvalt/entries"), gates.name(-1), items);
    record.insert(QStringLiteral("title"), QStringLiteral("entries"));
    record.insert(QStringLiteral("webpage_url"), QStringLiteral("about:invalid"));
    record.insert(QStringLiteral("webpage_url_basename"), QStringLiteral("invalid"));
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

std::unique_ptr<FedDownload> FedDownload::start(platform::YtdlpRunner& ytdlp,
                                                const fs::path& staging) {
    auto child = ytdlp.start_fed(fed_download_arguments(), platform::to_display(staging));
    if (!child) {
        return nullptr;
    }
    return std::unique_ptr<FedDownload>(new FedDownload(std::move(child)));
}

}  // namespace corvalt
