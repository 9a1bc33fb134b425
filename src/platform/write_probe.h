// Whether a folder takes a new file, tried with a file that is gone again at once.
#pragma once

#include <filesystem>

namespace corvalt::platform {

// Creates a hidden file of one byte in `folder` under a name of its own
// (exclusively, never through a link), then removes it. 0 when that worked,
// else the errno of the step that failed (EACCES, EROFS, ENOSPC, ...).
int write_probe_error(const std::filesystem::path& folder);

}  // namespace corvalt::platform
