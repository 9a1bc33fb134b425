// A folder only this user can change, used through its descriptor.
#include "platform/private_folder.h"

#include "platform/folder_names.h"
#include "platform/random_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace corvalt::platform {

namespace {

constexpr int kNameTries = 100;

QString shown(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

QString errno_text() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Why the folder open at `fd` may not hold programs that we run; empty when it may.
QString unsafe_folder(int fd, const std::filesystem::path& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return QStringLiteral("cannot read %1: %2").arg(shown(path), errno_text());
    }
    if (info.st_uid != ::geteuid()) {
        return QStringLiteral("%1 belongs to another user").arg(shown(path));
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral(
                   "%1 can be changed by other users; Corvalt keeps its files only where you "
                   "alone can write (give others no write access to it in its Properties)")
            .arg(shown(path));
    }
    return QString();
}

// Opens the folder `name` in `parent` (AT_FDCWD: an absolute path), never
// through a link.
int open_folder_at(int parent, const std::string& name) {
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

QString open_failure(const std::filesystem::path& path) {
    if (errno == ELOOP || errno == ENOTDIR) {
        return QStringLiteral("%1 is not a real folder (a link or a file)").arg(shown(path));
    }
    return QStringLiteral("cannot open %1: %2").arg(shown(path), errno_text());
}

// Makes `path` and its missing parents, readable by this user alone.
void make_folders(const std::filesystem::path& path) {
    if (path.empty() || ::access(path.c_str(), F_OK) == 0) {
        return;
    }
    make_folders(path.parent_path());
    ::mkdir(path.c_str(), S_IRWXU);
}

bool remove_at(int parent, const char* name) {
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno != EISDIR && errno != EPERM) {
        return false;
    }
    const int fd = open_folder_at(parent, name);
    if (fd < 0) {
        return false;
    }
    bool all = true;
    for (const std::string& inside : folder_names(fd)) {
        all = remove_at(fd, inside.c_str()) && all;
    }
    ::close(fd);
    return all && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

PrivateFolder::~PrivateFolder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

PrivateFolder PrivateFolder::open(const std::filesystem::path& top,
                                  const std::vector<std::string>& below, bool create,
                                  QString* error) {
    PrivateFolder folder;
    if (!top.is_absolute()) {
        *error = QStringLiteral("%1 is not an absolute path").arg(shown(top));
        return folder;
    }
    if (create) {
        make_folders(top);
    }
    std::filesystem::path path = top;
    int fd = open_folder_at(AT_FDCWD, top.string());
    if (fd < 0) {
        *error = open_failure(path);
        return folder;
    }
    for (size_t i = 0;; ++i) {
        // Checked as found: a folder that others could change may already
        // hold what they put there, so tightening it now would not help.
        if (const QString why = unsafe_folder(fd, path); !why.isEmpty()) {
            ::close(fd);
            *error = why;
            return folder;
        }
        if (i == below.size()) {
            break;
        }
        path /= below[i];
        if (create) {
            ::mkdirat(fd, below[i].c_str(), S_IRWXU);
        }
        const int next = open_folder_at(fd, below[i]);
        ::close(fd);
        if (next < 0) {
            *error = open_failure(path);
            return folder;
        }
        fd = next;
    }
    // Programs we run live in the last one: nobody else may even list it.
    if (create && ::fchmod(fd, S_IRWXU) != 0) {
        ::close(fd);
        *error = QStringLiteral("cannot make %1 private: %2").arg(shown(path), errno_text());
        return folder;
    }
    folder.fd_ = fd;
    folder.path_ = path;
    return folder;
}

int PrivateFolder::open_file(const std::string& name, int flags, mode_t mode) const {
    return ::openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int PrivateFolder::create_unique(const std::string& stem, std::string* name) const {
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string candidate = stem + ".part-" + random_name_part(6);
        const int fd = open_file(candidate, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

bool PrivateFolder::remove(const std::string& name) const {
    return remove_at(fd_, name.c_str());
}

bool remove_in_folder(int folder_fd, const std::string& name) {
    return remove_at(folder_fd, name.c_str());
}

bool PrivateFolder::rename(const std::string& from, const std::string& to) const {
    return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool PrivateFolder::link(const std::string& from, const std::string& to) const {
    return ::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) == 0;
}

bool PrivateFolder::exists(const std::string& name) const {
    struct stat info {};
    return ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> PrivateFolder::names() const {
    return folder_names(fd_);
}

void PrivateFolder::sync() const {
    ::fsync(fd_);
}

}  // namespace corvalt::platform
