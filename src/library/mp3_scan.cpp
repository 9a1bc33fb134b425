// Finds and sorts the MP3 files below the library's folder.
#include "library/mp3_scan.h"

#include "platform/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace corvalt::library {
namespace {

constexpr std::string_view kStaging = platform::kStagingFolderName;

// One directory stream; closing it closes its descriptor.
class OpenFolder {
public:
    explicit OpenFolder(int fd) : stream_(fd >= 0 ? ::fdopendir(fd) : nullptr) {
        if (fd >= 0 && stream_ == nullptr) {
            ::close(fd);
        }
    }
    ~OpenFolder() {
        if (stream_ != nullptr) {
            ::closedir(stream_);
        }
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool is_open() const { return stream_ != nullptr; }
    int fd() const { return ::dirfd(stream_); }
    dirent* next() { return ::readdir(stream_); }

private:
    DIR* stream_;
};

enum class Kind { Folder, LinkedFolder, File, Other };

// What an entry of this mode is: named pipes, sockets and devices are no files.
Kind kind_of_mode(mode_t mode, bool linked) {
    if (S_ISDIR(mode)) {
        return linked ? Kind::LinkedFolder : Kind::Folder;
    }
    return S_ISREG(mode) ? Kind::File : Kind::Other;
}

// Most file systems say what an entry is in the listing itself; only links
// (and entries of file systems that do not say) cost a stat.
Kind kind_of(int folder_fd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR:
            return Kind::Folder;
        case DT_REG:
            return Kind::File;
        case DT_FIFO:
        case DT_SOCK:
        case DT_CHR:
        case DT_BLK:
            return Kind::Other;
        default:
            break;
    }
    struct stat info {};
    if (entry.d_type != DT_LNK) {  // the listing did not say
        if (::fstatat(folder_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return Kind::File;
        }
        if (!S_ISLNK(info.st_mode)) {
            return kind_of_mode(info.st_mode, false);
        }
    }
    // A link counts as what it leads to; one that leads nowhere is still listed,
    // so that it can be deleted.
    if (::fstatat(folder_fd, entry.d_name, &info, 0) != 0) {
        return Kind::File;
    }
    return kind_of_mode(info.st_mode, true);
}

class Walk {
public:
    explicit Walk(std::vector<std::string>& found) : found_(found) {}

    // `path` holds the folder's path followed by a separator; it is extended in
    // place for each entry and restored before returning.
    void folder(int fd, std::string& path) {
        OpenFolder folder(fd);
        if (!folder.is_open()) {
            return;
        }
        const std::size_t length = path.size();
        std::vector<std::string> subfolders;
        while (const dirent* entry = folder.next()) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") {
                continue;
            }
            switch (kind_of(folder.fd(), *entry)) {
                case Kind::Folder:
                    if (name != kStaging) {
                        subfolders.emplace_back(name);
                    }
                    break;
                case Kind::LinkedFolder:
                case Kind::Other:
                    break;
                case Kind::File:
                    if (is_mp3_name(name)) {
                        path.append(name);
                        found_.push_back(path);
                        path.resize(length);
                    }
                    break;
            }
        }
        for (const std::string& name : subfolders) {
            // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered.
            const int child = ::openat(folder.fd(), name.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                continue;  // unreadable: passed over with everything below it
            }
            path.append(name);
            path.push_back('/');
            this->folder(child, path);
            path.resize(length);
        }
    }

private:
    std::vector<std::string>& found_;
};

}  // namespace

bool is_mp3_name(std::string_view name) {
    // Only ASCII letters lower-case to 'm' and 'p', so the last four bytes decide.
    if (name.size() < 4) {
        return false;
    }
    const std::string_view end = name.substr(name.size() - 4);
    return end[0] == '.' && (end[1] == 'm' || end[1] == 'M') && (end[2] == 'p' || end[2] == 'P') &&
           end[3] == '3';
}

namespace {

// The folder's text with a separator at its end, the start of every full path.
std::string folder_prefix(const std::filesystem::path& folder) {
    std::string path = folder.native();
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    return path;
}

}  // namespace

std::vector<std::string> find_mp3_files(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::string path = folder_prefix(folder);
    if (path.empty()) {
        return found;
    }
    // The folder itself may be a link to a folder: it is the one link followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return found;
    }
    Walk(found).folder(fd, path);
    return found;
}

Mp3Listing scan_mp3_folder(const std::filesystem::path& folder) {
    Mp3Listing listing;
    listing.caption_offset = folder_prefix(folder).size();
    listing.paths = find_mp3_files(folder);
    // std::string compares bytes as unsigned char: code-point order for UTF-8.
    std::sort(listing.paths.begin(), listing.paths.end());
    return listing;
}

}  // namespace corvalt::library
