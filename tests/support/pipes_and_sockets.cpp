// Makes named pipes and Unix sockets for the tests.
#include "support/pipes_and_sockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <cstring>

namespace corvalt::test {

bool make_named_pipe(const std::filesystem::path& path) {
    return ::mkfifo(path.c_str(), 0644) == 0;
}

bool make_socket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    // The socket file stays when the socket is closed.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

PipeRescue::PipeRescue(std::filesystem::path pipe, int after_ms)
    : pipe_(std::move(pipe)), after_ms_(after_ms), thread_([this] {
          std::unique_lock lock(mutex_);
          if (stop_.wait_for(lock, std::chrono::milliseconds(after_ms_),
                             [this] { return stopping_; })) {
              return;
          }
          // A writer's open() without waiting succeeds only while a reader has
          // the pipe open, or waits in open(); try until the test goes on.
          while (
              !stop_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; })) {
              struct stat info {};
              if (::stat(pipe_.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
                  continue;
              }
              const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) {
                  rescued_ = true;
                  ::close(fd);
              }
          }
      }) {}

PipeRescue::~PipeRescue() {
    rescued();
}

bool PipeRescue::rescued() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    return rescued_;
}

}  // namespace corvalt::test
