// Reads the channel folder's MP3s and the videos their tags name.
#include "download/plan/folder_files.h"

#include "platform/fs_path.h"

namespace corvalt {

namespace fs = std::filesystem;

std::vector<FolderFile> read_folder_files(const fs::path& folder) {
    std::vector<FolderFile> files;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        const QString name = platform::to_display(item.path().filename());
        std::error_code type_error;
        // Only regular files: a named pipe called *.mp3 would hold the run at its open.
        if (!name.endsWith(QStringLiteral(".mp3")) || !item.is_regular_file(type_error)) {
            continue;
        }
        files.push_back({name, read_video_tag(item.path())});
    }
    return files;
}

}  // namespace corvalt
