// A file system of its own in an image file or memory, mounted for one test (root only).
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <initializer_list>
#include <optional>

namespace corvalt::test {

// Runs a command to its end (at most `timeout_ms`); why not, when it did not
// end with one of `good` exit codes.
std::optional<QString> run_tool(const QString& program, const QStringList& arguments,
                                std::initializer_list<int> good = {0}, int timeout_ms = 60000);

// An image file made into a file system and mounted through a loop device,
// unmounted and let go with the object. Each step says why it failed, so a
// test can skip where loop devices cannot be made.
class LoopDisk {
public:
    LoopDisk() = default;
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    // A new ext4 of `megabytes` in `image`, mounted at `point` with `options`.
    std::optional<QString> make_ext4(const std::filesystem::path& image,
                                     const std::filesystem::path& point, int megabytes,
                                     const QString& options = {});
    // A new exFAT, mounted through FUSE as a desktop mounts a USB drive.
    std::optional<QString> make_exfat(const std::filesystem::path& image,
                                      const std::filesystem::path& point, int megabytes);
    // An ext4 image that exists already.
    std::optional<QString> mount_ext4(const std::filesystem::path& image,
                                      const std::filesystem::path& point,
                                      const QString& options = {});
    // A tmpfs of `size` (as mount takes it: "200k", "1m").
    std::optional<QString> make_tmpfs(const std::filesystem::path& point, const QString& size);
    // Mounts the file system again with `options` ("size=64k", "ro").
    std::optional<QString> remount(const QString& options);
    std::optional<QString> unmount();

private:
    std::optional<QString> sized_image(const std::filesystem::path& image, int megabytes);

    std::filesystem::path point_;
    QString loop_;  // a loop device of our own, when not mount's
    bool mounted_ = false;
};

}  // namespace corvalt::test
