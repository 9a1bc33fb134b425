#pragma once

#include <QString>
#include <optional>

namespace corvalt {

// Which names the file system of the save folder takes.
enum class FolderNames {
    Linux,    // any but "/" and NUL
    Windows,  // FAT, exFAT, NTFS and SMB: none of `\ : * ? " < > |` or control characters
};

// The name of a channel's folder: the uploader if it has one, else the title,
// else "Unknown_Channel"; spaces become "_" and the result is always one safe
// folder name, never a path, of 255 bytes at most. Where the file system keeps
// to Windows names, the characters it refuses become the look-alikes that
// title file names use, control characters go, and so do trailing dots and
// spaces, which it would drop.
QString channel_folder_name(const std::optional<QString>& uploader,
                            const std::optional<QString>& title,
                            FolderNames names = FolderNames::Linux);

}  // namespace corvalt
