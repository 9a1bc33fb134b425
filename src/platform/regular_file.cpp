// Opening regular files read-only without waiting on pipes or touching devices.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace corvalt::platform {

void Fd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

int open_regular_file(const std::filesystem::path& path, struct stat& info, int& error) {
    error = 0;
    // Looked at before it is opened: opening a device can already do something.
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        return -1;
    }
    // O_NONBLOCK: a named pipe put there since the stat must not hang the caller.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        error = errno;
        return -1;
    }
    // Replaced since the stat: the descriptor tells what was opened.
    if (::fstat(fd.get(), &info) != 0) {
        error = errno;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        return -1;
    }
    const int opened = fd.get();
    fd.release();
    return opened;
}

int open_regular_file_at(int folder_fd, const char* name, struct stat& info, int& error) {
    error = 0;
    if (::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        return -1;
    }
    const dev_t device = info.st_dev;
    const ino_t inode = info.st_ino;
    Fd fd(::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
    if (fd.get() < 0) {
        error = errno;
        if (error == ELOOP) {  // a link put in its place since the fstatat
            error = 0;
            info.st_mode = S_IFLNK;
        }
        return -1;
    }
    if (::fstat(fd.get(), &info) != 0) {
        error = errno;
        return -1;
    }
    // Replaced since the fstatat: what was looked at is not what was opened.
    if (!S_ISREG(info.st_mode) || info.st_dev != device || info.st_ino != inode) {
        return -1;
    }
    const int opened = fd.get();
    fd.release();
    return opened;
}

}  // namespace corvalt::platform
