#pragma once

#include "download/plan/video_tag.h"

#include <QString>
#include <filesystem>
#include <optional>
#include <vector>

namespace corvalt {

// An MP3 file directly in the channel folder, with what its tag says.
struct FolderFile {
    QString name;
    std::optional<VideoTag> tag;
};

// The MP3 files directly in `folder`, regular files only; none when it cannot
// be read.
std::vector<FolderFile> read_folder_files(const std::filesystem::path& folder);

}  // namespace corvalt
