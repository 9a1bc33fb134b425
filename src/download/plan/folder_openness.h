// Whether other users can put files into the channel folder.
#pragma once

#include <filesystem>

namespace corvalt {

// True when `folder` belongs to another user, or others than its owner's own
// group can write into it: files in it may then be theirs. A sticky folder
// still lets them add files, so it counts too. On drives whose owners and
// modes are made up by the mount (FAT, exFAT, NTFS, SMB, FUSE) the bits tell
// nothing of who else can write, and no file there is another user's: false.
bool others_can_write(const std::filesystem::path& folder);

}  // namespace corvalt
