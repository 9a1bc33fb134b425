#pragma once

#include "platform/folder_lock.h"
#include "platform/private_folder.h"

#include <QString>
#include <filesystem>
#include <memory>
#include <string>

namespace corvalt {

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else
// ~/.cache; empty when neither can be told.
std::filesystem::path user_cache_folder(const char* xdg_cache_home, const char* home);

// A download run's own folder, private to the user, for what its yt-dlp
// children write before the program moves it into the channel folder: their
// downloads and conversions, the gates and the entry list. It lives below
// <cache>/corvalt/runs with the tool folder's ownership rules, is held for the
// run's life, and goes with this object; a folder that a killed run left is
// removed when the next run makes its own.
class RunStaging {
public:
    // None, with the reason in `error`, when the folder cannot be made safely.
    static std::unique_ptr<RunStaging> create(const std::filesystem::path& cache_folder,
                                              QString* error);
    ~RunStaging();
    RunStaging(const RunStaging&) = delete;
    RunStaging& operator=(const RunStaging&) = delete;

    const platform::PrivateFolder& folder() const { return folder_; }
    const std::filesystem::path& path() const { return folder_.path(); }
    // The user's cache folder it lives in: what a message about its disk
    // names, since the run's own folder is gone by the time the user reads it.
    std::filesystem::path disk_folder() const;

private:
    RunStaging(platform::PrivateFolder runs, platform::PrivateFolder folder, std::string name,
               platform::FolderLock in_use);

    platform::PrivateFolder runs_;
    platform::PrivateFolder folder_;
    std::string name_;
    platform::FolderLock in_use_;  // tells other runs this folder is not left over
};

}  // namespace corvalt
