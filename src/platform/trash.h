#pragma once

#include <filesystem>

namespace corvalt::platform {

// How a file left its folder.
enum class Removal {
    Trashed,      // in the desktop's trash, from where it can be put back
    Deleted,      // gone for good: its drive has no trash that can be used
    DeletedLink,  // a link that led nowhere, which no trash takes
};

// Moves `file` to the freedesktop trash (QFile::moveToTrash): the home trash
// for a file on the home drive, the drive's own trash for one elsewhere. Where
// the drive has no trash that can be used, the file is deleted instead. A link
// is moved or deleted itself, never what it leads to. Throws std::system_error
// when the file can be neither trashed nor deleted (it is gone, it is a folder,
// its folder cannot be written).
Removal trash_or_delete(const std::filesystem::path& file);

}  // namespace corvalt::platform
