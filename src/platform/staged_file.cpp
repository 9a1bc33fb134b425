// Writes a new file beside its final name and moves it there when complete.
#include "platform/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace corvalt::platform {

namespace {

// Reserves a unique name beside the final one, lets the caller fill that file, and puts it in
// place with a rename. The order is constructor, writes through file(), finish(), then commit();
// failures are told through is_open() or a false result, with the text in error_. Until commit()
// sets committed_, the destructor removes the staged file, so giving up at any step needs no
// clean-up by the caller.
QString system_error(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

StagedFile::StagedFile(const PrivateFolder& folder, std::string final_name)
    : folder_(folder), final_(std::move(final_name)) {
    const int fd = folder_.create_unique(final_, &staged_);
    if (fd < 0) {
        error_ = system_error("cannot create a file beside ") +
                 QString::fromStdString(folder_.path_of(final_).string());
        return;
    }
    // AutoCloseHandle passes the descriptor to file_ only when this succeeds, so the failing
    // branch closes it itself.
    if (!file_.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error_ = file_.errorString();
    }
}

StagedFile::~StagedFile() {
    if (file_.isOpen()) {
        file_.close();
    }
    if (!committed_ && !staged_.empty()) {
        folder_.remove(staged_);
    }
}

bool StagedFile::finish(bool executable) {
    // flush() empties Qt's buffer into the kernel and must come first, as fsync() can only put on
    // disk what the kernel already has.
    if (!file_.flush() || ::fsync(file_.handle()) != 0) {
        error_ = system_error("cannot write to disk");
        return false;
    }
    if (executable && ::fchmod(file_.handle(), S_IRWXU) != 0) {
        error_ = system_error("cannot make the file executable");
        return false;
    }
    // Linux refuses to execute a file that is open for writing, so it has to be closed before a
    // check can run it.
    file_.close();
    return true;
}

bool StagedFile::commit(const std::string& previous) {
    struct stat info {};
    if (!previous.empty() &&
        ::fstatat(folder_.fd(), final_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
        // A second name for the working copy first, moved over the old
        // previous one: every step leaves a working file under the final name.
        std::string link_name;
        // A hard link needs a name that is free, so the file made to find a unique one is removed
        // again before link() uses that name.
        const int fd = folder_.create_unique(previous, &link_name);
        if (fd >= 0) {
            ::close(fd);
            folder_.remove(link_name);
        }
        if (fd < 0 || !folder_.link(final_, link_name) || !folder_.rename(link_name, previous)) {
            error_ = system_error("cannot keep the previous copy");
            folder_.remove(link_name);
            return false;
        }
    }
    if (!folder_.rename(staged_, final_)) {
        error_ = system_error("cannot move the new file into place");
        return false;
    }
    // Set as soon as the rename is done, because the staged name no longer belongs to this object.
    committed_ = true;
    folder_.sync();
    return true;
}

}  // namespace corvalt::platform
