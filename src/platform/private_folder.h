#pragma once

#include <sys/types.h>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

namespace corvalt::platform {

// A folder that only this user can change, held open and used through its
// descriptor: every name in it is opened, made and removed relative to it and
// never through a symbolic link, so nothing it holds leads outside.
class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Opens `top` and then each of `below` inside it. With `create`, the
    // folders that are missing are made, readable by this user alone (`top`
    // with its parents), and the last one is made so in any case. Each must be
    // a real folder, not a link, owned by this user and not writable by group
    // or others; otherwise nothing is opened and `error` says which one fails.
    // With `below` empty, `top` is the folder itself.
    static PrivateFolder open(const std::filesystem::path& top,
                              const std::vector<std::string>& below, bool create, QString* error);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path path_of(const std::string& name) const { return path_ / name; }

    // openat() with O_NOFOLLOW and O_CLOEXEC added: -1 when `name` is a link.
    int open_file(const std::string& name, int flags, mode_t mode = 0600) const;
    // A new file "<stem>.part-XXXXXX" (0600, close-on-exec); its name in `name`.
    int create_unique(const std::string& stem, std::string* name) const;
    // Removes `name`: a link as a link, a folder with all it holds, never
    // following a link inside it. True when it is gone.
    bool remove(const std::string& name) const;
    bool rename(const std::string& from, const std::string& to) const;
    bool link(const std::string& from, const std::string& to) const;
    // Whether `name` exists, as itself (a link counts, wherever it leads).
    bool exists(const std::string& name) const;
    std::vector<std::string> names() const;
    // Syncs the folder's entry list, so that a rename in it survives a power cut.
    void sync() const;

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// Removes `name` in the folder open at `folder_fd` as PrivateFolder::remove() does.
bool remove_in_folder(int folder_fd, const std::string& name);

}  // namespace corvalt::platform
