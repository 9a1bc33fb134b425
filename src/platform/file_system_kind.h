// Which file systems keep to the names that Windows allows, by their kind.
#pragma once

#include <filesystem>

namespace corvalt::platform {

// What the kind of a file system, as statfs() gives it in f_type, tells of the
// names it takes.
enum class NameRules {
    Posix,    // ext2/3/4, XFS, btrfs, tmpfs: case kept, unless a folder folds it
    Windows,  // FAT, exFAT, NTFS and SMB shares
    Fuse,     // any FUSE file system: exFAT, NTFS or another, statfs() cannot tell
    Unknown,  // a kind this list does not know
};
NameRules name_rules_of_kind(unsigned long f_type);

// Whether the file system that holds `path`, or would hold it (that of its
// nearest parent that exists), keeps to the names that Windows allows: FAT,
// exFAT, NTFS and SMB shares, and any FUSE file system, since exFAT and NTFS
// drives are often mounted through FUSE and statfs() cannot tell those apart.
// Such a file system refuses `\ : * ? " < > |` and control characters in a
// name and drops its trailing dots and spaces.
bool keeps_windows_names(const std::filesystem::path& path);

}  // namespace corvalt::platform
