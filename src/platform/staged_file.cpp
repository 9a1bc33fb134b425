#include "platform/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvalt::platform {

namespace {

QString system_error(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

StagedFile::StagedFile(std::filesystem::path final_path) : final_(std::move(final_path)) {
    std::string name = final_.native() + ".part-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error_ =
            system_error("cannot create a file beside ") + QString::fromStdString(final_.native());
        return;
    }
    staged_ = name;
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
        ::unlink(staged_.c_str());
    }
}

bool StagedFile::finish(bool executable) {
    if (!file_.flush() || ::fsync(file_.handle()) != 0) {
        error_ = system_error("cannot write to disk");
        return false;
    }
    if (executable && ::fchmod(file_.handle(), S_IRWXU) != 0) {
        error_ = system_error("cannot make the file executable");
        return false;
    }
    file_.close();
    return true;
}

bool StagedFile::commit(const std::filesystem::path& previous) {
    if (!previous.empty() && ::access(final_.c_str(), F_OK) == 0) {
        // A second name for the working copy first, moved over the old
        // previous one: every step leaves a working file under the final name.
        std::string link_name = previous.native() + ".part-XXXXXX";
        const int fd = ::mkstemp(link_name.data());
        if (fd >= 0) {
            ::close(fd);
            ::unlink(link_name.c_str());
        }
        if (fd < 0 || ::link(final_.c_str(), link_name.c_str()) != 0 ||
            ::rename(link_name.c_str(), previous.c_str()) != 0) {
            error_ = system_error("cannot keep the previous copy");
            ::unlink(link_name.c_str());
            return false;
        }
    }
    if (::rename(staged_.c_str(), final_.c_str()) != 0) {
        error_ = system_error("cannot move the new file into place");
        return false;
    }
    committed_ = true;
    sync_folder(final_.parent_path());
    return true;
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace corvalt::platform
