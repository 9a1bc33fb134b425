// Lists an open folder through a descriptor of its own.
#include "platform/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>

namespace corvalt::platform {

std::vector<std::string> folder_names(int folder_fd) {
    std::vector<std::string> found;
    // A stream of its own: closing it must not close the caller's descriptor.
    const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) {
            ::close(fd);
        }
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            found.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace corvalt::platform
