// An advisory lock file that the kernel lets go when its holder dies.
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvalt::platform {

namespace {

int open_lock_file(const PrivateFolder& folder, const std::string& name) {
    const int fd = folder.open_file(name, O_RDWR | O_CREAT, 0600);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

}  // namespace

FolderLock::FolderLock(const PrivateFolder& folder, const std::string& name) {
    int fd = open_lock_file(folder, name);
    if (fd < 0) {
        // Something else under the lock's name (a link, a pipe) is none of
        // ours and nobody's lock: it goes, as itself, and a real one is made.
        struct stat info {};
        if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(info.st_mode) && folder.remove(name)) {
            fd = open_lock_file(folder, name);
        }
    }
    if (fd < 0) {
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace corvalt::platform
