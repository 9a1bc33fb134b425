#include "coverart/cover_scan.h"

#include "platform/staging.h"

#include <cctype>

namespace corvalt::coverart {

namespace fs = std::filesystem;

bool has_mp3_name(const fs::path& path) {
    const std::string& name = path.native();
    static constexpr char kSuffix[] = ".mp3";
    constexpr size_t kLength = sizeof(kSuffix) - 1;
    if (name.size() < kLength) {
        return false;
    }
    for (size_t i = 0; i < kLength; ++i) {
        const auto c = static_cast<unsigned char>(name[name.size() - kLength + i]);
        if (std::tolower(c) != kSuffix[i]) {
            return false;
        }
    }
    return true;
}

namespace {

void walk(const fs::path& folder, std::vector<fs::path>& found) {
    std::error_code error;
    std::vector<fs::path> subfolders;
    // Increment with an error code: a folder that fails half-way is passed over
    // from there on instead of ending the walk with an exception.
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const fs::path path = folder / entry.path().filename();
        std::error_code status_error;
        // symlink_status: a link to a folder is neither entered nor tagged.
        const fs::file_status status = entry.symlink_status(status_error);
        if (!status_error && fs::is_directory(status)) {
            if (path.filename() != platform::kStagingFolderName) {
                subfolders.push_back(path);
            }
        } else if (!status_error && fs::is_symlink(status) &&
                   fs::is_directory(entry.status(status_error))) {
            continue;
        } else if (has_mp3_name(path.filename())) {
            found.push_back(path);
        }
    }
    for (const fs::path& subfolder : subfolders) {
        walk(subfolder, found);
    }
}

}  // namespace

std::vector<fs::path> collect_mp3_files(const fs::path& root) {
    std::vector<fs::path> found;
    walk(root, found);
    return found;
}

}  // namespace corvalt::coverart
