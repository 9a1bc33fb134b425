#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace corvalt::test {

// Entries that are no regular files, under any name: a named pipe and a bound
// Unix socket. Both return false when the file system cannot hold them.
bool make_named_pipe(const std::filesystem::path& path);
bool make_socket(const std::filesystem::path& path);

// Keeps a test that opens a named pipe from hanging: from `after_ms` on, as long
// as it lives, it keeps opening the pipe for writing (when the path is a pipe),
// which lets a reader blocked in open() go on. rescued() then tells that the
// code under test had been waiting.
class PipeRescue {
public:
    explicit PipeRescue(std::filesystem::path pipe, int after_ms = 2000);
    ~PipeRescue();
    PipeRescue(const PipeRescue&) = delete;
    PipeRescue& operator=(const PipeRescue&) = delete;

    // Stops the rescue; true when it had to open the pipe.
    bool rescued();

private:
    std::filesystem::path pipe_;
    int after_ms_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

}  // namespace corvalt::test
