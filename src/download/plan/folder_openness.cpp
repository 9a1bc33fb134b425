// Tells from a folder's owner and mode bits whether others can write into it.
#include "download/plan/folder_openness.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace corvalt {

namespace {

bool owners_made_up_by_mount(const std::filesystem::path& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x4d44UL:      // FAT
        case 0x2011BAB0UL:  // exFAT
        case 0x5346544eUL:  // NTFS
        case 0x7366746eUL:  // NTFS, the kernel's ntfs3
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x65735546UL:  // FUSE, which lets no other user in unless told to
            return true;
        default:
            return false;
    }
}

}  // namespace

bool others_can_write(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || owners_made_up_by_mount(folder)) {
        return false;
    }
    if (info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH) != 0) {
        return true;
    }
    // A group of the user's own (as Debian gives each user) is only them.
    return (info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid();
}

}  // namespace corvalt
