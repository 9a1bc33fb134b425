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

QByteArray fed_playlist_record(const QStringList& addresses) {
    QJsonArray entries;
    for (const QString& address : addresses) {
        entries.append(QJsonObject{{QStringLiteral("_type"), QStringLiteral("url")},
                                   {QStringLiteral("url"), address}});
    }
    // The playlist's own records carry its id; with a "/" it is no entry's id,
    // so they belong to none. yt-dlp tries the page address again when the
    // record as a whole fails to download; one that names nothing on the
    // network makes that retry fail at once instead of downloading something else.
    return QJsonDocument(
               QJsonObject{{QStringLiteral("_type"), QStringLiteral("playlist")},
                           {QStringLiteral("id"), QStringLiteral("corvalt/entries")},
                           {QStringLiteral("title"), QStringLiteral("entries")},
                           {QStringLiteral("extractor"), QStringLiteral("generic")},
                           {QStringLiteral("extractor_key"), QStringLiteral("Generic")},
                           {QStringLiteral("webpage_url"), QStringLiteral("about:invalid")},
                           {QStringLiteral("webpage_url_basename"), QStringLiteral("invalid")},
                           {QStringLiteral("entries"), entries}})
        .toJson(QJsonDocument::Compact);
}

std::unique_ptr<FedDownload> FedDownload::start(platform::YtdlpRunner& ytdlp,
                                                const QString& staging_folder) {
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
    auto child = ytdlp.start_fed(fed_download_arguments(kLinkName, staging_folder),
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

bool FedDownload::feed(const fs::path& channel_folder, const QStringList& addresses) {
    std::error_code error;
    channel_folder_ = fs::absolute(channel_folder, error);
    if (error) {
        return false;
    }
    fs::create_directory_symlink(channel_folder_, run_folder_ / kLinkName.toStdString(), error);
    return !error && child_->feed(fed_playlist_record(addresses));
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
