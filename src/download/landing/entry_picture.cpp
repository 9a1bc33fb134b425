// Finds an entry's fetched picture in the staging and makes its cover.
#include "download/landing/entry_picture.h"

#include "download/landing/cover_picture.h"
#include "download/ytdlp/thumbnail_warning.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace corvalt {

namespace {

// Far more than any video's picture; a larger file is no picture to read whole.
constexpr qsizetype kMostPictureBytes = 32 * 1024 * 1024;

std::optional<QByteArray> read_file(const platform::PrivateFolder& staging, const std::string& name,
                                    QString* why) {
    const int fd = staging.open_file(name, O_RDONLY);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk, got);
        if (bytes.size() > kMostPictureBytes) {
            *why = QStringLiteral("it is larger than %1 MiB").arg(kMostPictureBytes >> 20);
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

std::vector<std::string> picture_files(const platform::PrivateFolder& staging,
                                       const std::string& key) {
    const std::string prefix = key + "." + kPictureInfix + ".";
    std::vector<std::string> found;
    for (const std::string& name : staging.names()) {
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size()) {
            found.push_back(name);
        }
    }
    return found;
}

}  // namespace

void remove_entry_pictures(const platform::PrivateFolder& staging, const std::string& key) {
    for (const std::string& name : picture_files(staging, key)) {
        staging.remove(name);
    }
}

EntryPicture entry_picture(const platform::PrivateFolder& staging, const std::string& key,
                           bool named, const std::optional<QString>& fetch_trouble) {
    const std::vector<std::string> files = picture_files(staging, key);
    const std::optional<std::string> found =
        files.empty() ? std::nullopt : std::optional(files.front());
    EntryPicture picture;
    if (!found) {
        // yt-dlp warns of every failed fetch but one: a newer one tells a
        // picture that is not there (404) only where it is not quiet, and the
        // run's child is.
        if (named || fetch_trouble) {
            picture.trouble = fetch_trouble.value_or(QStringLiteral("HTTP 404"));
        }
        return picture;
    }
    QString why;
    if (const auto bytes = read_file(staging, *found, &why)) {
        picture.jpeg = cover_picture(*bytes, &why);
    }
    if (!picture.jpeg) {
        picture.trouble = why;
    }
    remove_entry_pictures(staging, key);
    return picture;
}

QString no_picture_line(const QString& title, const QString& trouble) {
    return QStringLiteral("No picture for %1: the thumbnail could not be read (%2)")
        .arg(title, trouble);
}

}  // namespace corvalt
