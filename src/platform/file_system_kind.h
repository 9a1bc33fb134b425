// Which file systems keep to the names that Windows allows.
#pragma once

#include <filesystem>

namespace corvalt::platform {

// Whether the file system that holds `path`, or would hold it (that of its
// nearest parent that exists), keeps to the names that Windows allows: FAT,
// exFAT, NTFS and SMB shares, and any FUSE file system, since exFAT and NTFS
// drives are often mounted through FUSE and statfs() cannot tell those apart.
// Such a file system refuses `\ : * ? " < > |` and control characters in a
// name and drops its trailing dots and spaces.
bool keeps_windows_names(const std::filesystem::path& path);

}  // namespace corvalt::platform
