// The record that hands a download child its entries, each behind a gate of its own.
#include "download/ytdlp/entries_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvalt {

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
        // A feed's picture is known from its listing only; where the video's
        // own extraction lists pictures (YouTube's), those are taken instead.
        if (entries[index].thumbnail) {
            entry.insert(QStringLiteral("thumbnail"), *entries[index].thumbnail);
        }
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

}  // namespace corvalt
