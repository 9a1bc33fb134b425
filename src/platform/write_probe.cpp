// Tries whether a folder takes a new file.
#include "platform/write_probe.h"

#include "platform/random_name.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace corvalt::platform {

namespace {

constexpr int kNameTries = 8;

}  // namespace

int write_probe_error(const std::filesystem::path& folder) {
    for (int tried = 0; tried < kNameTries; ++tried) {
        const std::filesystem::path probe = folder / (".corvalt-probe-" + random_name_part(10));
        const int fd =
            ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;  // a name that is taken says nothing about the folder
            }
            return errno;
        }
        // An empty file takes no space: a full disk shows only once a byte goes in.
        const char byte = 0;
        int error = ::write(fd, &byte, 1) == 1 ? 0 : errno;
        if (::close(fd) != 0 && error == 0) {
            error = errno;
        }
        ::unlink(probe.c_str());
        return error;
    }
    return EEXIST;
}

}  // namespace corvalt::platform
