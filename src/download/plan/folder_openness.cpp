// Tells from a folder's owner and mode bits whether others can write into it.
#include "download/plan/folder_openness.h"

#include <sys/stat.h>
#include <unistd.h>

namespace corvalt {

bool others_can_write(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return false;
    }
    if (info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH) != 0) {
        return true;
    }
    // A group of the user's own (as Debian gives each user) is only them.
    return (info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid();
}

}  // namespace corvalt
