// Moving a file to the desktop's trash, or deleting it where there is none.
#include "platform/trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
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

bool move_to_trash(const std::filesystem::path& file) {
    const QByteArray bytes = QByteArray::fromStdString(file.native());
    const QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) == bytes) {
        return QFile::moveToTrash(name);
    }
    // A name that is not UTF-8 has no text that leads back to it. The file
    // takes the name it is shown by, in its own folder and only where no other
    // file holds that name, and goes to the trash under it.
    const std::string shown = QFile::encodeName(name).toStdString();
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, shown.c_str(), RENAME_NOREPLACE) != 0) {
        return false;
    }
    if (QFile::moveToTrash(name)) {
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
