#pragma once

#include <filesystem>

namespace corvalt::platform {

// An advisory lock on a file, held for the object's life and let go by the
// kernel when the process dies, so a killed holder never blocks the next one.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& lock_file);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False when another process holds it; the caller does not wait.
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace corvalt::platform
