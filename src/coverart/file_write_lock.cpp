// Keeps two tagging jobs of this process from writing one file at once.
#include "coverart/file_write_lock.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace corvalt::coverart {

namespace fs = std::filesystem;

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable released;
    std::set<fs::path> held;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// canonical() fails for a path that does not exist; the absolute, normalised path then serves as
// the key, without resolving links.
fs::path key_for(const fs::path& file) {
    std::error_code error;
    fs::path resolved = fs::canonical(file, error);
    return error ? fs::absolute(file, error).lexically_normal() : resolved;
}

}  // namespace

FileWriteLock::FileWriteLock(const fs::path& file) : key_(key_for(file)) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    // The condition is tested again after each wake-up, since the file released may be a different
    // one.
    r.released.wait(lock, [&] { return !r.held.contains(key_); });
    r.held.insert(key_);
}

FileWriteLock::~FileWriteLock() {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        // Uses the stored key, because resolving the path again could give another result once the
        // file has been replaced.
        r.held.erase(key_);
    }
    // Waiters for all files share one condition variable; waking only one could pick a thread that
    // waits for another file.
    r.released.notify_all();
}

}  // namespace corvalt::coverart
