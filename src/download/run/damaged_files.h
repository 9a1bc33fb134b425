// What a run does with the damaged files that stood for videos it downloads.
#pragma once

#include "download/plan/folder_files.h"

#include <QString>
#include <filesystem>
#include <functional>
#include <vector>

namespace corvalt {

// For each of `damaged` (indices into `files`, all in `folder`): the program's
// own file goes to the desktop's trash, so that its video lands under its name
// again; any other stays as it is. Each is named in one line through `log`.
void settle_damaged_files(const std::filesystem::path& folder, const std::vector<FolderFile>& files,
                          const std::vector<int>& damaged,
                          const std::function<void(const QString&)>& log);

}  // namespace corvalt
