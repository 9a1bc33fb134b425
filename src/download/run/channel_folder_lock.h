// Lets one run at a time download into a channel folder.
#pragma once

#include "platform/folder_lock.h"

#include <QString>
#include <filesystem>
#include <memory>

namespace corvalt {

// Held by the run that downloads into a channel folder, for as long as it
// goes: a second run into the same folder, from another window or another
// start of the program, finds it taken and ends before it asks for anything
// more. It is a lock file in <cache>/corvalt/folders named by the folder's
// device and inode, so that every path to the folder meets the same lock
// whatever the folder's file system can lock; and, where that file system
// can, a lock on the folder itself, which the runs of other users meet too.
// The kernel lets both go when their holder dies.
class ChannelFolderLock {
public:
    // The lock of `folder`, which exists; nothing when another run holds it,
    // or it cannot be had, with the line for the run's end in `why`.
    static std::unique_ptr<ChannelFolderLock> take(const std::filesystem::path& cache_folder,
                                                   const std::filesystem::path& folder,
                                                   QString* why);
    ~ChannelFolderLock();
    ChannelFolderLock(const ChannelFolderLock&) = delete;
    ChannelFolderLock& operator=(const ChannelFolderLock&) = delete;

private:
    ChannelFolderLock(platform::FolderLock lock, int folder_fd)
        : lock_(std::move(lock)), folder_fd_(folder_fd) {}

    platform::FolderLock lock_;
    int folder_fd_;  // flock()ed where the file system allows
};

}  // namespace corvalt
