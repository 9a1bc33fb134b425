#pragma once

#include "download/plan/video_tag.h"

#include <QString>
#include <filesystem>
#include <optional>
#include <vector>

namespace corvalt {

// An MP3 name directly in the channel folder, with what its tag says, and why
// it cannot count as a video when it cannot (see look_at_folder_file).
struct FolderFile {
    QString name;
    std::optional<VideoTag> tag;
    std::optional<QString> fault = std::nullopt;

    // The program's own file, damaged: its tag names a video.
    bool own_damaged() const { return fault && tag; }
};

// The names ending in ".mp3" directly in `folder`, each looked at cheaply;
// none when the folder cannot be read.
std::vector<FolderFile> read_folder_files(const std::filesystem::path& folder);

}  // namespace corvalt
