// Lets one run at a time download into a channel folder.
#include "download/run/channel_folder_lock.h"

#include "platform/fs_path.h"
#include "platform/private_folder.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <string>

namespace corvalt {

std::unique_ptr<ChannelFolderLock> ChannelFolderLock::take(
    const std::filesystem::path& cache_folder, const std::filesystem::path& folder, QString* why) {
    const QString shown = platform::to_display(folder);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        *why = QStringLiteral("Cannot open the folder %1: %2")
                   .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    QString error;
    const platform::PrivateFolder locks =
        platform::PrivateFolder::open(cache_folder, {"corvalt", "folders"}, true, &error);
    if (!locks.valid()) {
        *why = QStringLiteral("Cannot lock the folder %1: %2").arg(shown, error);
        return nullptr;
    }
    const std::string name =
        std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino) + ".lock";
    platform::FolderLock lock(locks, name);
    if (lock.held()) {
        return std::unique_ptr<ChannelFolderLock>(new ChannelFolderLock(std::move(lock)));
    }
    if (lock.error() == EWOULDBLOCK) {
        *why = QStringLiteral(
                   "another Corvalt window is downloading into %1; start this one when it ends.")
                   .arg(shown);
    } else {
        *why = QStringLiteral("Cannot lock the folder %1: %2")
                   .arg(shown, QString::fromLocal8Bit(std::strerror(lock.error())));
    }
    return nullptr;
}

}  // namespace corvalt
