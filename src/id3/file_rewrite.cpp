// Replaces a file's content through a new file renamed over it, safely on disk first.
#include "id3/file_rewrite.h"

#include "id3/id3v2_reader.h"
#include "platform/random_name.h"
#include "platform/regular_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace corvalt::id3v2 {

namespace fs = std::filesystem;
using platform::Fd;

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw TagError(what);
}

[[noreturn]] void fail_errno(const std::string& what, int error) {
    throw TagError(what + ": " + std::strerror(error));
}

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail_errno("could not write the new file", errno);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// Starts the disk writes of a new file while it is still being written, a
// megabyte at a time, so that the flush before the rename finds most of it on
// its way and waits only for the last part: the copy and the writes overlap.
// Without a flush it keeps a long job from piling up unwritten pages.
class EarlyWriteback {
public:
    explicit EarlyWriteback(int fd) : fd_(fd) {}
    // The new file now holds what it will hold up to `end`.
    void wrote_up_to(long long end) {
        if (end - started_ >= kStep) {
            // Only a hint: the fsync that follows is what makes the file safe.
            ::sync_file_range(fd_, started_, end - started_, SYNC_FILE_RANGE_WRITE);
            started_ = end;
        }
    }
    static constexpr long long kStep = 1 << 20;

private:
    int fd_;
    long long started_ = 0;
};

const char kChanged[] = "it changed while it was tagged, so it is left as it is";

// Copies `length` bytes from `in` at `offset` to `out` at `to`, inside the
// kernel where it can, so the audio never passes through this process.
void copy_range(int in, long long offset, long long length, int out, long long to,
                EarlyWriteback& writeback) {
    off_t in_offset = offset;
    off_t out_offset = to;
    long long left = length;
    bool kernel_copy = true;
    while (left > 0 && kernel_copy) {
        const ssize_t copied =
            ::copy_file_range(in, &in_offset, out, &out_offset,
                              static_cast<size_t>(std::min(left, EarlyWriteback::kStep)), 0);
        if (copied < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                kernel_copy = false;
                break;
            }
            fail_errno("could not copy the audio", errno);
        }
        if (copied == 0) {
            fail(kChanged);
        }
        left -= copied;
        writeback.wrote_up_to(out_offset);
    }
    std::array<char, 1 << 16> buffer{};
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<long long>(left, buffer.size()));
        const ssize_t got = ::pread(in, buffer.data(), want, in_offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail_errno("could not read the audio", errno);
        }
        if (got == 0) {
            fail(kChanged);
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(out, buffer.data() + done, static_cast<size_t>(got - done),
                                         out_offset + done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put < 0) {
                fail_errno("could not write the new file", errno);
            }
            done += put;
        }
        in_offset += got;
        out_offset += got;
        left -= got;
        writeback.wrote_up_to(out_offset);
    }
}

// Copies bytes `offset` to `end` of `in` to `out`, each `shift` bytes further
// on: only where `in` holds data, so that the holes of a sparse file stay holes
// and the new file takes no more of the disk than the old one. A file system
// that cannot tell holes from data gives all of it as data.
void copy_rest(int in, long long offset, long long end, int out, long long shift,
               EarlyWriteback& writeback) {
    long long at = offset;
    while (at < end) {
        off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            break;  // a hole to the end; the size check before the rename sees a shorter file
        }
        if (data < 0) {
            data = at;  // no answer: all of it is data
        }
        if (data >= end) {
            break;
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > end) {
            hole = end;
        }
        copy_range(in, data, hole - data, out, data + shift, writeback);
        at = hole;
    }
    if (::ftruncate(out, end + shift) != 0) {
        fail_errno("could not write the new file", errno);
    }
}

// The name a new file has before it replaces the old one: hidden, and never
// ending in ".mp3", so that no walk or list ever takes it for a finished file.
fs::path temporary_name(const fs::path& target) {
    return target.parent_path() / ("." + target.filename().string() + "." +
                                   platform::random_name_part(8) + ".corvalt-tmp");
}

// A new file beside `target`. Where the file system allows, it has no name
// until it is complete, so a process killed meanwhile leaves nothing behind.
struct NewFile {
    Fd fd;
    bool anonymous = false;
    fs::path name;  // set once the file has a name
};

void create_beside(const fs::path& target, NewFile& file) {
    const fs::path folder = target.parent_path();
    const int anonymous = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (anonymous >= 0) {
        file.fd.reset(anonymous);
        file.anonymous = true;
        return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        fail_errno("could not create a file beside it", errno);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path name = temporary_name(target);
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file.fd.reset(fd);
            file.name = name;
            return;
        }
        if (errno != EEXIST) {
            fail_errno("could not create a file beside it", errno);
        }
    }
    fail("could not find a free name beside it");
}

void give_name(const fs::path& target, NewFile& file) {
    if (!file.anonymous) {
        return;
    }
    const std::string by_fd = "/proc/self/fd/" + std::to_string(file.fd.get());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path name = temporary_name(target);
        if (::linkat(AT_FDCWD, by_fd.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            file.name = name;
            return;
        }
        if (errno != EEXIST) {
            fail_errno("could not name the new file", errno);
        }
    }
    fail("could not find a free name beside it");
}

bool in_my_groups(gid_t group) {
    if (group == ::getegid()) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    if (count <= 0 || ::getgroups(count, groups.data()) != count) {
        return false;
    }
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Why the file must be left as it is although it could be replaced: what its
// owner set on it would not hold for the new file that takes its place.
std::optional<std::string> why_protected(const fs::path& target, const struct stat& info) {
    const bool root = ::geteuid() == 0;
    // Root may write anything: only a file with no write bit at all was meant
    // to stay as it is.
    const bool writable =
        root ? (info.st_mode & 0222) != 0
             : ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES;
    if (!writable) {
        return "it is read-only";
    }
    // The new file is its creator's: anyone but root can give it only their
    // own name and one of their groups.
    if (!root && (info.st_uid != ::geteuid() || !in_my_groups(info.st_gid))) {
        return "it belongs to another user";
    }
    // A new file would take this name only; the others would keep the old bytes.
    if (info.st_nlink > 1) {
        return "it has other names (hard links)";
    }
    return std::nullopt;
}

bool same_content_stamp(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Whether the old file is still what was read from it: the same file under
// its name, of the same size and last written at the same moment.
void check_unchanged(const fs::path& target, int source, const struct stat& info) {
    struct stat now {};
    if (::lstat(target.c_str(), &now) != 0 || !same_file(now, info)) {
        fail("the file was removed or replaced while it was tagged");
    }
    if (::fstat(source, &now) != 0 || !same_content_stamp(now, info)) {
        fail(kChanged);
    }
}

// Puts the new file `fresh` in the old one's place, unless the old one was
// written to since it was read. Where the file system can swap two names at
// once, the old file keeps a name until it is looked at once more after the
// swap: a program that still writes into it meanwhile gets its file back.
void replace_unless_changed(const fs::path& target, int source, const struct stat& info,
                            fs::path& fresh) {
    check_unchanged(target, source, info);
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            fail_errno("could not replace the file", errno);
        }
        if (::rename(fresh.c_str(), target.c_str()) != 0) {
            fail_errno("could not replace the file", errno);
        }
        return;
    }
    // `fresh` names the old file now.
    struct stat old {};
    const bool kept = ::lstat(fresh.c_str(), &old) == 0 && same_file(old, info) &&
                      ::fstat(source, &old) == 0 && same_content_stamp(old, info);
    if (kept) {
        ::unlink(fresh.c_str());
        fresh.clear();
        return;
    }
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        const std::string where = fresh.string();
        fresh.clear();  // it holds what the other program wrote: it is not removed
        fail_errno(std::string(kChanged) + " (as " + where + ")", errno);
    }
    fail(kChanged);
}

}  // namespace

std::string read_exactly(int fd, long long offset, long long size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset) + got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail_errno("could not read the file", errno);
        }
        if (n == 0) {
            fail("the file became shorter while it was read");
        }
        got += static_cast<size_t>(n);
    }
    return bytes;
}

void rewrite_file(const fs::path& target, int source, const struct stat& info,
                  std::string_view head, long long from, bool flush) {
    if (const auto reason = why_protected(target, info)) {
        fail(*reason);
    }
    NewFile fresh;
    create_beside(target, fresh);
    try {
        EarlyWriteback writeback(fresh.fd.get());
        write_all(fresh.fd.get(), head.data(), head.size());
        const long long shift = static_cast<long long>(head.size()) - from;
        copy_rest(source, from, info.st_size, fresh.fd.get(), shift, writeback);
        // The owner first: a change of owner clears the set-user-ID and
        // set-group-ID bits that the mode then sets again.
        if (::fchown(fresh.fd.get(), info.st_uid, info.st_gid) != 0) {
            fail_errno("could not keep the file's owner", errno);
        }
        if (::fchmod(fresh.fd.get(), info.st_mode & 07777) != 0) {
            fail_errno("could not keep the file's permissions", errno);
        }
        if (flush && ::fsync(fresh.fd.get()) != 0) {
            fail_errno("could not flush the new file to disk", errno);
        }
        give_name(target, fresh);
        replace_unless_changed(target, source, info, fresh.name);
    } catch (...) {
        if (!fresh.name.empty()) {
            ::unlink(fresh.name.c_str());
        }
        throw;
    }
}

}  // namespace corvalt::id3v2
