// Reads the channel folder's MP3s, whether each can count, and the videos their tags name.
#include "download/plan/folder_files.h"

#include "download/plan/folder_file_check.h"
#include "platform/fs_path.h"

#include <dirent.h>
#include <cstring>
#include <memory>

namespace corvalt {

std::vector<FolderFile> read_folder_files(const std::filesystem::path& folder) {
    std::vector<FolderFile> files;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) {
        return files;
    }
    const int folder_fd = ::dirfd(listing.get());
    while (const dirent* item = ::readdir(listing.get())) {
        const size_t length = std::strlen(item->d_name);
        if (length < 4 || std::strcmp(item->d_name + length - 4, ".mp3") != 0) {
            continue;
        }
        FolderFileLook look = look_at_folder_file(folder_fd, item->d_name);
        files.push_back({platform::to_display(std::filesystem::path(item->d_name)),
                         std::move(look.tag), std::move(look.fault)});
    }
    return files;
}

}  // namespace corvalt
