// Moves a finished file into a folder without ever replacing what is there.
#include "platform/no_replace_move.h"

#include "platform/random_name.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

namespace corvalt::platform {

namespace {

using Result = NoReplaceMove::Result;

constexpr int kNameTries = 100;
constexpr size_t kCopyChunk = 1 << 20;

NoReplaceMove moved() {
    return {Result::Moved, 0};
}
NoReplaceMove taken() {
    return {Result::NameTaken, EEXIST};
}
NoReplaceMove failed(int error) {
    return {Result::Failed, error};
}

int rename_no_replace(int from_fd, const char* from, int to_fd, const char* to) {
    return static_cast<int>(::syscall(SYS_renameat2, from_fd, from, to_fd, to,
                                      static_cast<unsigned>(RENAME_NOREPLACE)));
}

bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EPERM || error == EMLINK;
}

// The same folder's file system: the rename itself, else a second name and the
// first one's removal, else the name claimed by an empty file of our own that
// the rename then replaces, once it is still ours.
NoReplaceMove rename_within(int from_fd, const std::string& from, int to_fd,
                            const std::string& to) {
    if (rename_no_replace(from_fd, from.c_str(), to_fd, to.c_str()) == 0) {
        return moved();
    }
    if (errno == EEXIST) {
        return taken();
    }
    if (errno == EXDEV || !unsupported(errno)) {
        return failed(errno);
    }
    if (::linkat(from_fd, from.c_str(), to_fd, to.c_str(), 0) == 0) {
        ::unlinkat(from_fd, from.c_str(), 0);
        return moved();
    }
    if (errno == EEXIST) {
        return taken();
    }
    if (!unsupported(errno)) {
        return failed(errno);
    }
    const int claim =
        ::openat(to_fd, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (claim < 0) {
        return errno == EEXIST ? taken() : failed(errno);
    }
    struct stat ours {};
    const bool known = ::fstat(claim, &ours) == 0;
    ::close(claim);
    struct stat now {};
    if (!known || ::fstatat(to_fd, to.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_ino != ours.st_ino || now.st_dev != ours.st_dev || now.st_size != 0) {
        return taken();  // someone else's by now: it stays
    }
    if (::renameat(from_fd, from.c_str(), to_fd, to.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(to_fd, to.c_str(), 0);
        return failed(error);
    }
    return moved();
}

bool copy_all(int in, int out) {
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += put;
        }
    }
}

// A new hidden file in the target folder, opened for us alone to write.
int create_copy(int to_fd, std::string* name) {
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string candidate = ".corvalt-move-" + random_name_part(8);
        const int fd = ::openat(to_fd, candidate.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            *name = candidate;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

NoReplaceMove copy_across(int from_fd, const std::string& from, int to_fd, const std::string& to) {
    const int in = ::openat(from_fd, from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return failed(errno);
    }
    std::string copy;
    const int out = create_copy(to_fd, &copy);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return failed(error);
    }
    bool written = copy_all(in, out);
    int error = written ? 0 : errno;
    ::close(in);
    if (written && ::fsync(out) != 0) {
        written = false;
        error = errno;
    }
    if (::close(out) != 0 && written) {
        written = false;
        error = errno;
    }
    NoReplaceMove result = written ? rename_within(to_fd, copy, to_fd, to) : failed(error);
    if (result.result != Result::Moved) {
        ::unlinkat(to_fd, copy.c_str(), 0);
        return result;
    }
    ::unlinkat(from_fd, from.c_str(), 0);
    return result;
}

}  // namespace

NoReplaceMove move_without_replacing(int from_fd, const std::string& from, int to_fd,
                                     const std::string& to) {
    NoReplaceMove result = rename_within(from_fd, from, to_fd, to);
    if (result.result == Result::Failed && result.error == EXDEV) {
        result = copy_across(from_fd, from, to_fd, to);
    }
    if (result.result == Result::Moved) {
        ::fsync(to_fd);  // the new name survives a power cut
    }
    return result;
}

}  // namespace corvalt::platform
