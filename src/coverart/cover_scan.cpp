// Finds every MP3 below the cover-art job's folder.
#include "coverart/cover_scan.h"

#include "library/mp3_scan.h"

namespace corvalt::coverart {

std::vector<std::filesystem::path> collect_mp3_files(const std::filesystem::path& root) {
    // The MP3 list's own walk, so that the job tags exactly the files the list shows.
    const std::vector<std::string> found = library::find_mp3_files(root);
    return std::vector<std::filesystem::path>(found.begin(), found.end());
}

}  // namespace corvalt::coverart
