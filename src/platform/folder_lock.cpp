// An advisory lock file that the kernel lets go when its holder dies.
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

namespace corvalt::platform {

namespace {

int open_lock_file(int folder_fd, const std::string& name) {
    const int fd =
        ::openat(folder_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        return fd;
    }
    const int error = fd >= 0 ? EEXIST : errno;
    if (fd >= 0) {
        ::close(fd);
    }
    errno = error;
    return -1;
}

}  // namespace

FolderLock::FolderLock(int folder_fd, const std::string& name, Wait wait) {
    int fd = open_lock_file(folder_fd, name);
    if (fd < 0) {
        struct stat info {};
        if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(info.st_mode) && remove_in_folder(folder_fd, name)) {
            fd = open_lock_file(folder_fd, name);
        }
    }
    if (fd < 0) {
        error_ = errno;
        return;
    }
    while (::flock(fd, LOCK_EX | (wait == Wait::No ? LOCK_NB : 0)) != 0) {
        if (errno != EINTR) {
            error_ = errno;
            ::close(fd);
            return;
        }
    }
    fd_ = fd;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

}  // namespace corvalt::platform
