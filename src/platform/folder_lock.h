// An advisory lock file that the kernel lets go when its holder dies.
#pragma once

#include "platform/private_folder.h"

#include <string>

namespace corvalt::platform {

// An advisory lock on a file in a folder, held for the object's life and let
// go by the kernel when the process dies, so a killed holder never blocks the
// next one. The lock file is opened relative to the folder and never through
// a link; something else under its name (a link, a pipe, a folder) is none of
// ours and nobody's lock: it goes, as itself, and a real one is made.
class FolderLock {
public:
    enum class Wait {
        No,         // another holder: not held, error() EWOULDBLOCK
        UntilFree,  // another holder: blocks until it lets go
    };

    FolderLock(const PrivateFolder& folder, const std::string& name, Wait wait = Wait::No)
        : FolderLock(folder.fd(), name, wait) {}
    // In the folder open at `folder_fd`.
    FolderLock(int folder_fd, const std::string& name, Wait wait = Wait::No);
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Why it is not held, as an errno: EWOULDBLOCK while another process
    // holds it, else why the lock file could not be made or locked.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace corvalt::platform
