// The private folder of one download run, and the clearing of those that runs
// killed before their end left behind.
#include "download/run/run_staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace corvalt {

namespace {

const std::string kRunPrefix = "run-";
const std::string kInUse = "in-use";
// Held while a run makes its folder or clears old ones, so that no run takes
// another's folder for left over before that one holds its lock.
const std::string kRunsLock = ".lock";
constexpr int kNameTries = 100;

// A lock on `name` in `folder`, or -1; with `wait`, blocks until it is free.
int lock_file(int folder_fd, const std::string& name, bool wait) {
    const int fd =
        ::openat(folder_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the run folders that no live run holds.
void clear_left_over(const platform::PrivateFolder& runs) {
    for (const std::string& name : runs.names()) {
        if (name.rfind(kRunPrefix, 0) != 0) {
            continue;
        }
        const int folder_fd =
            ::openat(runs.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int in_use = -1;
        if (folder_fd >= 0) {
            in_use = lock_file(folder_fd, kInUse, false);
            ::close(folder_fd);
            if (in_use < 0 && errno == EWOULDBLOCK) {
                continue;  // a run of another copy of the program
            }
        }
        runs.remove(name);
        if (in_use >= 0) {
            ::close(in_use);
        }
    }
}

QString random_part() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString part;
    for (int i = 0; i < 8; ++i) {
        part += QLatin1Char(kLetters[QRandomGenerator::system()->bounded(36)]);
    }
    return part;
}

}  // namespace

std::filesystem::path user_cache_folder(const char* xdg_cache_home, const char* home) {
    if (xdg_cache_home && *xdg_cache_home && std::filesystem::path(xdg_cache_home).is_absolute()) {
        return std::filesystem::path(xdg_cache_home).lexically_normal();
    }
    if (!home || !*home || !std::filesystem::path(home).is_absolute()) {
        return {};
    }
    return (std::filesystem::path(home) / ".cache").lexically_normal();
}

std::unique_ptr<RunStaging> RunStaging::create(const std::filesystem::path& cache_folder,
                                               QString* error) {
    if (cache_folder.empty()) {
        *error = QStringLiteral("HOME is not an absolute path, so Corvalt has no cache folder");
        return nullptr;
    }
    platform::PrivateFolder runs =
        platform::PrivateFolder::open(cache_folder, {"corvalt", "runs"}, true, error);
    if (!runs.valid()) {
        return nullptr;
    }
    const int runs_lock = lock_file(runs.fd(), kRunsLock, true);
    if (runs_lock < 0) {
        *error = QStringLiteral("cannot lock %1: %2")
                     .arg(QString::fromStdString(runs.path_of(kRunsLock).string()),
                          QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    clear_left_over(runs);
    std::unique_ptr<RunStaging> made;
    for (int attempt = 0; attempt < kNameTries && !made; ++attempt) {
        const std::string name = kRunPrefix + random_part().toStdString();
        if (::mkdirat(runs.fd(), name.c_str(), S_IRWXU) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            *error = QStringLiteral("cannot make a folder in %1: %2")
                         .arg(QString::fromStdString(runs.path().string()),
                              QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        platform::PrivateFolder folder =
            platform::PrivateFolder::open(runs.path(), {name}, false, error);
        const int in_use = folder.valid() ? lock_file(folder.fd(), kInUse, false) : -1;
        if (in_use < 0) {
            if (error->isEmpty()) {
                *error = QStringLiteral("cannot lock %1")
                             .arg(QString::fromStdString(runs.path_of(name).string()));
            }
            runs.remove(name);
            break;
        }
        made.reset(new RunStaging(std::move(runs), std::move(folder), name, in_use));
    }
    ::close(runs_lock);
    return made;
}

RunStaging::RunStaging(platform::PrivateFolder runs, platform::PrivateFolder folder,
                       std::string name, int in_use)
    : runs_(std::move(runs)), folder_(std::move(folder)), name_(std::move(name)), in_use_(in_use) {}

RunStaging::~RunStaging() {
    runs_.remove(name_);
    ::close(in_use_);
}

}  // namespace corvalt
