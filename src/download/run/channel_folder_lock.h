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
// device and inode, so that every path to the folder meets the same lock and
// the folder's own file system needs no lock support; the kernel lets it go
// when its holder dies.
class ChannelFolderLock {
public:
    // The lock of `folder`, which exists; nothing when another run holds it,
    // or it cannot be had, with the line for the run's end in `why`.
    static std::unique_ptr<ChannelFolderLock> take(const std::filesystem::path& cache_folder,
                                                   const std::filesystem::path& folder,
                                                   QString* why);

private:
    explicit ChannelFolderLock(platform::FolderLock lock) : lock_(std::move(lock)) {}

    platform::FolderLock lock_;
};

}  // namespace corvalt
