// Moving a file to the desktop's trash, or deleting it where there is none.
#include "platform/trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace corvalt::platform {

namespace {

[[noreturn]] void fail(int error) {
    throw std::system_error(error, std::generic_category());
}

void delete_file(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) != 0) {
        fail(errno);
    }
}

// The trash's Path key holds the file's former place escaped as in a URL,
// which Qt 6.4 leaves out: a file manager then puts back a name with "%"
// changed, or not at all. What Qt wrote is escaped here if it is one of the
// raw paths of the file, whole or below the top of a drive with a trash of its
// own; a value that is already escaped is left alone.
void escape_trash_info_path(const QString& in_trash, const QStringList& raw_paths) {
    const QFileInfo trashed(in_trash);
    const QString info_name = trashed.absolutePath() + QStringLiteral("/../info/") +
                              trashed.fileName() + QStringLiteral(".trashinfo");
    QFile info(info_name);
    if (!info.open(QIODevice::ReadOnly)) {
        return;
    }
    QList<QByteArray> lines = info.readAll().split('\n');
    info.close();
    const auto raw = [&raw_paths](const QString& value) {
        return !value.isEmpty() && std::any_of(raw_paths.begin(), raw_paths.end(),
                                               [&](const QString& p) { return p.endsWith(value); });
    };
    for (QByteArray& line : lines) {
        if (!line.startsWith("Path=")) {
            continue;
        }
        const QByteArray written = line.mid(5);
        const QString value = QString::fromUtf8(written);
        const QByteArray escaped = QUrl::toPercentEncoding(value, "/");
        if (escaped == written || !raw(value)) {
            return;
        }
        line = "Path=" + escaped;
        QSaveFile out(info_name);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(lines.join('\n'));
            out.commit();
        }
        return;
    }
}

bool trash_by_name(const QString& name) {
    const QFileInfo before(name);
    const QStringList raw_paths{before.absoluteFilePath(), before.canonicalFilePath()};
    QString in_trash;
    if (!QFile::moveToTrash(name, &in_trash)) {
        return false;
    }
    escape_trash_info_path(in_trash, raw_paths);
    return true;
}

bool move_to_trash(const std::filesystem::path& file) {
    const QByteArray bytes = QByteArray::fromStdString(file.native());
    const QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) == bytes) {
        return trash_by_name(name);
    }
    // A name that is not UTF-8 has no text that leads back to it. The file
    // takes the name it is shown by, in its own folder and only where no other
    // file holds that name, and goes to the trash under it.
    const std::string shown = QFile::encodeName(name).toStdString();
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, shown.c_str(), RENAME_NOREPLACE) != 0) {
        return false;
    }
    if (trash_by_name(name)) {
        return true;
    }
    ::rename(shown.c_str(), file.c_str());
    return false;
}

}  // namespace

Removal trash_or_delete(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        fail(errno);
    }
    // As unlink would: a folder put in the file's place stays.
    if (S_ISDIR(info.st_mode)) {
        fail(EISDIR);
    }
    struct stat target {};
    if (S_ISLNK(info.st_mode) && ::stat(file.c_str(), &target) != 0) {
        delete_file(file);
        return Removal::DeletedLink;
    }
    if (move_to_trash(file)) {
        return Removal::Trashed;
    }
    delete_file(file);
    return Removal::Deleted;
}

}  // namespace corvalt::platform
