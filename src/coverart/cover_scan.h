#pragma once

#include <filesystem>
#include <vector>

namespace corvalt::coverart {

// Whether the name ends in ".mp3" in any letter case, as the MP3 list sees it.
bool has_mp3_name(const std::filesystem::path& path);

// Every file below `root` whose name ends in ".mp3", hidden folders included.
// A folder's own files come before those of its subfolders, each in the order
// the file system lists them. Symbolic links to folders are not entered, folders
// that cannot be listed are passed over, and download staging folders, whose
// files are still being written, are left alone.
std::vector<std::filesystem::path> collect_mp3_files(const std::filesystem::path& root);

}  // namespace corvalt::coverart
