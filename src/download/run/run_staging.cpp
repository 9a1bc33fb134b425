// The private folder of one download run, and the clearing of those that runs
// killed before their end left behind.
#include "download/run/run_staging.h"

#include "platform/random_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <optional>

namespace corvalt {

namespace {

const std::string kRunPrefix = "run-";
const std::string kInUse = "in-use";
// Held while a run makes its folder or clears old ones, so that no run takes
// another's folder for left over before that one holds its lock.
const std::string kRunsLock = ".lock";
constexpr int kNameTries = 100;

// Removes the run folders that no live run holds.
void clear_left_over(const platform::PrivateFolder& runs) {
    for (const std::string& name : runs.names()) {
        if (name.rfind(kRunPrefix, 0) != 0) {
            continue;
        }
        const int folder_fd =
            ::openat(runs.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        std::optional<platform::FolderLock> in_use;
        if (folder_fd >= 0) {
            in_use.emplace(folder_fd, kInUse);
            ::close(folder_fd);
            if (in_use->error() == EWOULDBLOCK) {
                continue;  // a run of another copy of the program
            }
        }
        // Held while it goes, so that no run takes it up in the meantime.
        runs.remove(name);
    }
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
    const platform::FolderLock runs_lock(runs, kRunsLock, platform::FolderLock::Wait::UntilFree);
    if (!runs_lock.held()) {
        *error = QStringLiteral("cannot lock %1: %2")
                     .arg(QString::fromStdString(runs.path_of(kRunsLock).string()),
                          QString::fromLocal8Bit(std::strerror(runs_lock.error())));
        return nullptr;
    }
    clear_left_over(runs);
    std::unique_ptr<RunStaging> made;
    for (int attempt = 0; attempt < kNameTries && !made; ++attempt) {
        const std::string name = kRunPrefix + platform::random_name_part(8);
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
        if (!folder.valid()) {
            runs.remove(name);  // `error` says why
            break;
        }
        platform::FolderLock in_use(folder, kInUse);
        if (!in_use.held()) {
            *error = QStringLiteral("cannot lock %1")
                         .arg(QString::fromStdString(runs.path_of(name).string()));
            runs.remove(name);
            break;
        }
        made.reset(new RunStaging(std::move(runs), std::move(folder), name, std::move(in_use)));
    }
    return made;
}

RunStaging::RunStaging(platform::PrivateFolder runs, platform::PrivateFolder folder,
                       std::string name, platform::FolderLock in_use)
    : runs_(std::move(runs)),
      folder_(std::move(folder)),
      name_(std::move(name)),
      in_use_(std::move(in_use)) {}

std::filesystem::path RunStaging::disk_folder() const {
    return runs_.path().parent_path().parent_path();  // <cache>/corvalt/runs
}

RunStaging::~RunStaging() {
    // Removed while still held; the lock goes after it.
    runs_.remove(name_);
}

}  // namespace corvalt
