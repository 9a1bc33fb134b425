#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvalt::library {

// The MP3 files below one folder, as the file system names them: full paths as
// bytes (names need not be valid UTF-8), sorted by plain byte order, which for
// UTF-8 is code-point order.
struct Mp3Listing {
    std::vector<std::string> paths;
    // Every path begins with the listed folder's text and a separator; the
    // caption is what follows.
    std::size_t caption_offset = 0;

    std::string_view caption(std::size_t row) const {
        return std::string_view(paths[row]).substr(caption_offset);
    }
};

// Whether a file of this name is listed: it ends in ".mp3" in any letter case
// (a file named just ".mp3" included).
bool is_mp3_name(std::string_view name);

// Walks `folder` and every folder below it, hidden ones included. Links to
// folders are not entered, folders that cannot be read are passed over with
// what lies below them, and the download staging folder is never entered.
// Regular files count, and links to them; so do links that lead nowhere, which
// can still be deleted. Named pipes, sockets and devices are no MP3 files,
// whatever their names, and neither are links to them. Each full path begins
// with the text of `folder` exactly as given.
Mp3Listing scan_mp3_folder(const std::filesystem::path& folder);

// The same walk, unsorted: a folder's own files come before those of its
// subfolders, each in the order the file system lists them.
std::vector<std::string> find_mp3_files(const std::filesystem::path& folder);

}  // namespace corvalt::library
