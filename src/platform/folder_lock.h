#pragma once

#include "platform/private_folder.h"

#include <string>

namespace corvalt::platform {

// An advisory lock on a file in `folder`, held for the object's life and let
// go by the kernel when the process dies, so a killed holder never blocks the
// next one.
class FolderLock {
public:
    FolderLock(const PrivateFolder& folder, const std::string& name);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False when another process holds it; the caller does not wait.
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace corvalt::platform
