// Moves a finished file into a folder without ever replacing what is there.
#include "platform/no_replace_move.h"

#include "platform/own_leftovers.h"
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

// Whether a sync that the file system refuses as such (not a failed write) can be let be.
bool sync_unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EROFS;
}

// The errno of a failed sync of the open file or folder `fd`, else 0.
int sync_error(int fd) {
    return ::fsync(fd) == 0 || sync_unsupported(errno) ? 0 : errno;
}

// Puts the file's data on the disk before any name of the folder points at it:
// without it a power cut after the rename can leave the name with no data
// (ext4 with noauto_da_alloc, XFS and btrfs write the rename first).
int sync_file(int folder_fd, const std::string& name) {
    const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int error = sync_error(fd);
    ::close(fd);
    return error;
}

// The same folder's file system: the rename itself, else a second name and the
// first one's removal. Where it has neither (exFAT through FUSE, FAT, some
// network drives), the name is looked up and the rename follows only when
// nothing is there. Claiming the name first with an empty file of our own would
// shut out a file that appears in between, but a kill before the rename over it
// leaves that empty file under the final name, where it would pass for the
// finished one. The lookup's window is one system call wide, and runs of the
// program never land in one folder at once: only another program making that
// very name at that moment could lose its file.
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
    struct stat there {};
    if (::fstatat(to_fd, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        return taken();
    }
    if (errno != ENOENT) {
        return failed(errno);
    }
    if (::renameat(from_fd, from.c_str(), to_fd, to.c_str()) != 0) {
        return failed(errno);
    }
    return moved();
}

// Makes the new name last through a power cut. A folder that cannot be synced
// takes the name back (it is ours, made a moment ago), so that a failed move
// leaves nothing new behind.
NoReplaceMove synced_in_folder(NoReplaceMove result, int to_fd, const std::string& to) {
    if (result.result != Result::Moved) {
        return result;
    }
    if (const int error = sync_error(to_fd)) {
        ::unlinkat(to_fd, to.c_str(), 0);
        return failed(error);
    }
    return result;
}

bool same_drive(int from_fd, int to_fd) {
    struct stat from {};
    struct stat to {};
    return ::fstat(from_fd, &from) != 0 || ::fstat(to_fd, &to) != 0 || from.st_dev == to.st_dev;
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
        const std::string candidate =
            std::string(kMoveCopyPrefix) + random_name_part(kLeftoverRandomLength);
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
    // Held until the copy has its final name: a run that clears what killed
    // runs left in the folder leaves a held copy alone.
    mark_in_use(out);
    const bool written = copy_all(in, out);
    int error = written ? 0 : errno;
    ::close(in);
    if (written) {
        error = sync_error(out);
    }
    NoReplaceMove result = error == 0
                               ? synced_in_folder(rename_within(to_fd, copy, to_fd, to), to_fd, to)
                               : failed(error);
    ::close(out);  // synced before the rename: a late error of the close tells nothing new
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
    if (same_drive(from_fd, to_fd)) {
        if (const int error = sync_file(from_fd, from)) {
            return failed(error);
        }
        const NoReplaceMove result =
            synced_in_folder(rename_within(from_fd, from, to_fd, to), to_fd, to);
        if (result.result != Result::Failed || result.error != EXDEV) {
            return result;
        }
    }
    // Another drive, or another mount of the same one.
    return copy_across(from_fd, from, to_fd, to);
}

}  // namespace corvalt::platform
