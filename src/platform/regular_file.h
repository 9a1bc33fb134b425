// Opening the regular files that the player and the tagger read, never so that
// opening can wait, and a descriptor that closes itself.
#pragma once

#include <sys/stat.h>
#include <filesystem>

namespace corvalt::platform {

// Closes a descriptor on every path out of a scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1);
    void release() { fd_ = -1; }

private:
    int fd_;
};

// Opens `path` read-only when it is a regular file or a link to one, and never
// in a way that can wait (a named pipe would, until someone writes to it) or
// that touches a device. Gives the descriptor and its fstat in `info`, or -1
// with `error` set: an errno value, or 0 when the path names something other
// than a regular file, whose kind info.st_mode then holds.
int open_regular_file(const std::filesystem::path& path, struct stat& info, int& error);

// Opens `name` in the folder open at `folder_fd` read-only when it is itself a
// regular file: a link is never followed, so that what another user links into
// a folder they can write cannot pass for a file there. Gives the descriptor
// and its fstat in `info`, or -1 with `error` as open_regular_file() gives it;
// for a link, info.st_mode says S_IFLNK.
int open_regular_file_at(int folder_fd, const char* name, struct stat& info, int& error);

}  // namespace corvalt::platform
