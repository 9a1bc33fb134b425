// Whether other users can put files into the channel folder.
#pragma once

#include <filesystem>

namespace corvalt {

// True when `folder` belongs to another user, or others than its owner's own
// group can write into it: files in it may then be theirs. A sticky folder
// still lets them add files, so it counts too.
bool others_can_write(const std::filesystem::path& folder);

}  // namespace corvalt
