#include "download/fed_download.h"

#include "download/ytdlp_arguments.h"
#include "platform/fs_path.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

namespace corvalt {

namespace fs = std::filesystem;

namespace {

// The only name of the channel folder the child ever sees, so that "$", "%" or
// a trailing space in the real one never reach yt-dlp's path expansion.
const QString kLinkName = QStringLiteral("channel");

}  // namespace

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
        if (entries[index].title_taken) {
            entry.insert(QStringLiteral("corvalt_title_taken"), QStringLiteral("yes"));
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

std::unique_ptr<FedDownload> FedDownload::start(platform::YtdlpRunner& ytdlp,
                                                const QString& staging_folder, bool keep_download) {
    QByteArray name = QFile::encodeName(QDir::tempPath()) + "/corvalt-run-XXXXXX";
    if (!::mkdtemp(name.data())) {  // 0700: the link is no one else's to follow
        return nullptr;
    }
    std::error_code error;
    // yt-dlp prints the paths of the real working folder.
    fs::path run_folder = fs::canonical(fs::path(name.toStdString()), error);
    if (error) {
        run_folder = fs::path(name.toStdString());
    }
    auto child = ytdlp.start_fed(fed_download_arguments(kLinkName, staging_folder, keep_download),
                                 platform::to_display(run_folder));
    if (!child) {
        fs::remove(run_folder, error);
        return nullptr;
    }
    return std::unique_ptr<FedDownload>(new FedDownload(run_folder, std::move(child)));
}

FedDownload::FedDownload(fs::path run_folder, std::unique_ptr<platform::YtdlpFedChild> child)
    : run_folder_(std::move(run_folder)), child_(std::move(child)) {}

FedDownload::~FedDownload() {
    child_.reset();
    std::error_code error;
    fs::remove(run_folder_ / kLinkName.toStdString(), error);
    // The link is gone, so nothing here leads into the channel folder.
    fs::remove_all(run_folder_, error);
}

bool FedDownload::feed(const fs::path& channel_folder, const QByteArray& record) {
    std::error_code error;
    channel_folder_ = fs::absolute(channel_folder, error);
    if (error) {
        return false;
    }
    fs::create_directory_symlink(channel_folder_, run_folder_ / kLinkName.toStdString(), error);
    return !error && child_->feed(record);
}

QString FedDownload::in_channel_folder(const QString& printed) const {
    const QString prefix =
        platform::to_display(run_folder_ / kLinkName.toStdString()) + QLatin1Char('/');
    if (channel_folder_.empty() || !printed.startsWith(prefix)) {
        return printed;
    }
    return platform::to_display(channel_folder_ / platform::to_fs_path(printed.mid(prefix.size())));
}

}  // namespace corvalt
