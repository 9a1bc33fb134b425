// The gates that let a download child start one entry at a time.
#include "download/ytdlp/entry_gates.h"

#include "platform/fs_path.h"
#include "platform/random_name.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <atomic>

namespace corvalt {

namespace fs = std::filesystem;

namespace {

constexpr int kPollMs = 50;
// The child writes its line the moment it has printed that the entry is done,
// which is when the run opens the gate; one that has not come by then is gone.
constexpr std::chrono::seconds kArrival{30};

}  // namespace

EntryGates::EntryGates(fs::path staging, int count) : staging_(std::move(staging)), count_(count) {
    static std::atomic<unsigned> children{0};
    // Another copy of the program may run a child in the same folder.
    prefix_ = QStringLiteral("corvalt-gate-%1-%2-%3-")
                  .arg(QCoreApplication::applicationPid())
                  .arg(children++)
                  .arg(QString::fromStdString(platform::random_name_part(8)));
}

EntryGates::~EntryGates() {
    std::error_code error;
    for (int index = -1; index < count_; ++index) {
        fs::remove(path(index), error);
    }
}

QString EntryGates::name(int index) const {
    return prefix_ + (index < 0 ? QStringLiteral("end") : QString::number(index));
}

fs::path EntryGates::path(int index) const {
    return staging_ / platform::to_fs_path(name(index));
}

bool EntryGates::close(int index) {
    std::error_code error;
    fs::create_directories(staging_, error);
    return ::mkfifo(path(index).c_str(), 0600) == 0;
}

bool EntryGates::open(int index, const std::function<bool()>& keep_waiting) {
    const fs::path gate = path(index);
    // Not blocking: the child may still be on its way to the gate.
    const int fd = ::open(gate.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A file in its place (the pipe was removed before the child came to it)
    // held nothing: the child has gone on unheld.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        ::close(fd);
        std::error_code error;
        fs::remove(gate, error);
        return false;
    }
    // The child's line, up to its end: closing before then would break its write.
    bool arrived = false;
    const auto until = std::chrono::steady_clock::now() + kArrival;
    while (!arrived && keep_waiting() && std::chrono::steady_clock::now() < until) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, kPollMs) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            arrived = buffer[got - 1] == '\n';
        } else if (got == 0 && (wait.revents & POLLHUP)) {
            arrived = true;  // written and closed
        }
    }
    ::close(fd);
    std::error_code error;
    fs::remove(gate, error);
    return arrived;
}

}  // namespace corvalt
