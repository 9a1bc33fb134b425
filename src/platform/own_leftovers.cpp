// Tells the program's own hidden names apart and clears what killed runs left under them.
#include "platform/own_leftovers.h"

#include "platform/folder_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace corvalt::platform {

namespace {

// The probe's last part as created, and as a file system that composes
// letters may list it.
constexpr std::string_view kProbeEndings[] = {"-xe\xCC\x81", "-x\xC3\xA9"};

bool random_part(std::string_view text) {
    return text.size() == kLeftoverRandomLength &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

bool after_prefix(std::string_view name, std::string_view prefix, std::string_view* rest) {
    if (name.substr(0, prefix.size()) != prefix) {
        return false;
    }
    *rest = name.substr(prefix.size());
    return true;
}

// Removes `name` once it is known to be a regular file of ours that nobody
// holds. The checks go through a descriptor opened without following a link
// and without waiting on a pipe, so what is judged is what is there.
bool remove_if_left_over(int folder_fd, const std::string& name) {
    const int fd =
        ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat opened {};
    bool ours = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                opened.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Still the file that was opened: not swapped for another meanwhile.
    struct stat named {};
    ours = ours && ::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    // Removed while the lock is held, so that no run takes it up in the meantime.
    const bool removed = ours && ::unlinkat(folder_fd, name.c_str(), 0) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

bool is_own_leftover_name(std::string_view name) {
    std::string_view rest;
    if (after_prefix(name, kMoveCopyPrefix, &rest)) {
        return random_part(rest);
    }
    if (!after_prefix(name, kNameProbePrefix, &rest) || rest.size() <= kLeftoverRandomLength) {
        return false;
    }
    const std::string_view ending = rest.substr(kLeftoverRandomLength);
    return random_part(rest.substr(0, kLeftoverRandomLength)) &&
           std::find(std::begin(kProbeEndings), std::end(kProbeEndings), ending) !=
               std::end(kProbeEndings);
}

void mark_in_use(int fd) {
    // Where the file system keeps no locks the file goes unguarded: what a
    // clearing run could then cost is a failed move, never a wrong file.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
    }
}

int remove_own_leftovers(int folder_fd) {
    int removed = 0;
    for (const std::string& name : folder_names(folder_fd)) {
        if (is_own_leftover_name(name) && remove_if_left_over(folder_fd, name)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace corvalt::platform
