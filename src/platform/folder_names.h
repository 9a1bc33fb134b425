// The names in an open folder.
#pragma once

#include <string>
#include <vector>

namespace corvalt::platform {

// The names in the folder open at `folder_fd`, "." and ".." left out, in the
// order the file system lists them; none when it cannot be listed. The
// descriptor stays open and is not moved.
std::vector<std::string> folder_names(int folder_fd);

}  // namespace corvalt::platform
