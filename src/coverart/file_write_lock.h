#pragma once

#include <filesystem>

namespace corvalt::coverart {

// Holds one file for writing within this process: a second holder of the same
// file waits until the first lets go. Tagging jobs run on their own threads and
// may overlap, and each file is rewritten whole, so two of them on one file at
// once would lose one job's tag. The file is known by its resolved path, so two
// names for it (a symbolic link, say) share one lock.
class FileWriteLock {
public:
    explicit FileWriteLock(const std::filesystem::path& file);
    ~FileWriteLock();
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;

private:
    std::filesystem::path key_;
};

}  // namespace corvalt::coverart
