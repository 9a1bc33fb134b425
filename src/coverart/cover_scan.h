#pragma once

#include <filesystem>
#include <vector>

namespace corvalt::coverart {

// Every file below `root` whose name ends in ".mp3" in any letter case, the
// same files the MP3 list shows, hidden folders included (named pipes, sockets
// and devices are no files).
// A folder's own files come before those of its subfolders, each in the order
// the file system lists them. Symbolic links to folders are not entered, folders
// that cannot be listed are passed over, and download staging folders, whose
// files are still being written, are left alone.
std::vector<std::filesystem::path> collect_mp3_files(const std::filesystem::path& root);

}  // namespace corvalt::coverart
