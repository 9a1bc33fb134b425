// Lets one run at a time download into a channel folder.
#include "download/run/channel_folder_lock.h"

#include "platform/fs_path.h"
#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

namespace corvalt {

namespace {

QString busy_line(const QString& shown) {
    return QStringLiteral(
               "another Corvalt window is downloading into %1; start this one when it ends.")
        .arg(shown);
}

QString failure_line(const QString& shown, const QString& why) {
    return QStringLiteral("Cannot lock the folder %1: %2").arg(shown, why);
}

QString error_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

std::unique_ptr<ChannelFolderLock> ChannelFolderLock::take(
    const std::filesystem::path& cache_folder, const std::filesystem::path& folder, QString* why) {
    const QString shown = platform::to_display(folder);
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (folder_fd < 0 || ::fstat(folder_fd, &info) != 0) {
        *why = failure_line(shown, error_text(errno));
        if (folder_fd >= 0) {
            ::close(folder_fd);
        }
        return nullptr;
    }
    QString error;
    const platform::PrivateFolder locks =
        platform::PrivateFolder::open(cache_folder, {"corvalt", "folders"}, true, &error);
    if (!locks.valid()) {
        *why = failure_line(shown, error);
        ::close(folder_fd);
        return nullptr;
    }
    const std::string name =
        std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino) + ".lock";
    platform::FolderLock lock(locks, name);
    if (!lock.held()) {
        *why = lock.error() == EWOULDBLOCK ? busy_line(shown)
                                           : failure_line(shown, error_text(lock.error()));
        ::close(folder_fd);
        return nullptr;
    }
    // Only a holder counts here: a file system that cannot lock a folder
    // (NFS, some SMB shares) leaves the cache's lock alone to keep runs apart.
    while (::flock(folder_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            *why = busy_line(shown);
            ::close(folder_fd);
            return nullptr;
        }
        if (errno != EINTR) {
            break;
        }
    }
    return std::unique_ptr<ChannelFolderLock>(new ChannelFolderLock(std::move(lock), folder_fd));
}

ChannelFolderLock::~ChannelFolderLock() {
    ::close(folder_fd_);
}

}  // namespace corvalt
