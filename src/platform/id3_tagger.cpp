#include "platform/id3_tagger.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace corvalt::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw TagError(what);
}

[[noreturn]] void fail_errno(const std::string& what, int error) {
    throw TagError(what + ": " + std::strerror(error));
}

// Closes a descriptor on every path out of a scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// Where the audio begins: after an ID3v2 tag that starts the file, else at 0.
// Read from the header bytes themselves, as the standard lays them out, so that
// exactly the old tag is dropped and every later byte is kept.
long long old_tag_end(int fd) {
    std::array<unsigned char, 10> header{};
    const ssize_t got = ::pread(fd, header.data(), header.size(), 0);
    if (got < static_cast<ssize_t>(header.size()) || std::memcmp(header.data(), "ID3", 3) != 0) {
        return 0;
    }
    if (header[3] == 0xFF || header[4] == 0xFF) {
        return 0;
    }
    long long size = 0;
    for (int i = 6; i < 10; ++i) {
        if (header[i] & 0x80) {
            return 0;
        }
        size = (size << 7) | header[i];
    }
    const bool has_footer = header[3] == 4 && (header[5] & 0x10);
    return 10 + size + (has_footer ? 10 : 0);
}

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail_errno("could not write the new file", errno);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// Copies `length` bytes from `in` at `offset` to the end of `out`, inside the
// kernel where it can, so the audio never passes through this process.
void copy_rest(int in, long long offset, long long length, int out) {
    off_t in_offset = offset;
    long long left = length;
    bool kernel_copy = true;
    while (left > 0 && kernel_copy) {
        const ssize_t copied =
            ::copy_file_range(in, &in_offset, out, nullptr, static_cast<size_t>(left), 0);
        if (copied < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                kernel_copy = false;
                break;
            }
            fail_errno("could not copy the audio", errno);
        }
        if (copied == 0) {
            fail("the file became shorter while it was tagged");
        }
        left -= copied;
    }
    std::array<char, 1 << 16> buffer{};
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<long long>(left, buffer.size()));
        const ssize_t got = ::pread(in, buffer.data(), want, in_offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail_errno("could not read the audio", errno);
        }
        if (got == 0) {
            fail("the file became shorter while it was tagged");
        }
        write_all(out, buffer.data(), static_cast<size_t>(got));
        in_offset += got;
        left -= got;
    }
}

std::string random_suffix() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, 'x');
    for (char& c : suffix) {
        c = kDigits[engine() % (sizeof(kDigits) - 1)];
    }
    return suffix;
}

// The name a new file has before it replaces the old one: hidden, and never
// ending in ".mp3", so that no walk or list ever takes it for a finished file.
fs::path temporary_name(const fs::path& target) {
    return target.parent_path() /
           ("." + target.filename().string() + "." + random_suffix() + ".corvalt-tmp");
}

// A new file beside `target`. Where the file system allows, it has no name
// until it is complete, so a process killed meanwhile leaves nothing behind.
struct NewFile {
    Fd fd;
    bool anonymous = false;
    fs::path name;  // set once the file has a name
};

void create_beside(const fs::path& target, NewFile& file) {
    const fs::path folder = target.parent_path();
    const int anonymous = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (anonymous >= 0) {
        file.fd.reset(anonymous);
        file.anonymous = true;
        return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        fail_errno("could not create a file beside it", errno);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path name = temporary_name(target);
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file.fd.reset(fd);
            file.name = name;
            return;
        }
        if (errno != EEXIST) {
            fail_errno("could not create a file beside it", errno);
        }
    }
    fail("could not find a free name beside it");
}

void give_name(const fs::path& target, NewFile& file) {
    if (!file.anonymous) {
        return;
    }
    const std::string by_fd = "/proc/self/fd/" + std::to_string(file.fd.get());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path name = temporary_name(target);
        if (::linkat(AT_FDCWD, by_fd.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            file.name = name;
            return;
        }
        if (errno != EEXIST) {
            fail_errno("could not name the new file", errno);
        }
    }
    fail("could not find a free name beside it");
}

// Whether the file's tag, the bytes before `audio_offset`, equals `rendered`.
bool holds_already(int fd, long long audio_offset, const TagLib::ByteVector& rendered) {
    if (audio_offset != static_cast<long long>(rendered.size())) {
        return false;
    }
    std::vector<char> old(static_cast<size_t>(audio_offset));
    size_t got = 0;
    while (got < old.size()) {
        const ssize_t n = ::pread(fd, old.data() + got, old.size() - got, static_cast<off_t>(got));
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return std::memcmp(old.data(), rendered.data(), old.size()) == 0;
}

}  // namespace

struct Id3File::Impl {
    fs::path target;  // the regular file that is replaced, symbolic links followed
    Fd fd;            // the old file, read-only; its bytes are the source of the new one
    struct stat info {};
    long long audio_offset = 0;
    std::unique_ptr<TagLib::FileStream> stream;
    std::unique_ptr<TagLib::MPEG::File> file;
};

Id3File::Id3File(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Id3File::~Id3File() = default;

std::unique_ptr<Id3File> Id3File::open(const fs::path& path) {
    auto impl = std::make_unique<Impl>();
    std::error_code error;
    impl->target = fs::canonical(path, error);
    if (error) {
        fail("could not open the file: " + error.message());
    }
    // O_NONBLOCK: a named pipe that calls itself .mp3 must not hang the job.
    impl->fd.reset(::open(impl->target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (impl->fd.get() < 0) {
        fail_errno("could not open the file", errno);
    }
    if (::fstat(impl->fd.get(), &impl->info) != 0) {
        fail_errno("could not open the file", errno);
    }
    if (!S_ISREG(impl->info.st_mode)) {
        fail("not a regular file");
    }
    impl->audio_offset = old_tag_end(impl->fd.get());
    if (impl->audio_offset > impl->info.st_size) {
        fail("the ID3v2 tag is longer than the file");
    }

    const int for_taglib = ::fcntl(impl->fd.get(), F_DUPFD_CLOEXEC, 0);
    if (for_taglib < 0) {
        fail_errno("could not open the file", errno);
    }
    impl->stream = std::make_unique<TagLib::FileStream>(for_taglib, true);
    if (!impl->stream->isOpen()) {
        ::close(for_taglib);
        fail("could not open the file");
    }
    impl->file = std::make_unique<TagLib::MPEG::File>(
        impl->stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
    if (!impl->file->isValid()) {
        fail("not an MP3 file");
    }
    const bool tag_at_start = impl->audio_offset > 0;
    if (impl->file->hasID3v2Tag() != tag_at_start ||
        (tag_at_start &&
         static_cast<long long>(impl->file->ID3v2Tag()->header()->completeTagSize()) !=
             impl->audio_offset)) {
        fail("the ID3v2 tag is damaged or does not start the file");
    }
    if (impl->file->firstFrameOffset() < 0) {
        fail("no MP3 audio found");
    }
    return std::unique_ptr<Id3File>(new Id3File(std::move(impl)));
}

void Id3File::add(const PictureFrame& picture) {
    TagLib::ID3v2::Tag* tag = impl_->file->ID3v2Tag(true);
    const TagLib::String description(picture.description, TagLib::String::UTF8);
    // Copy the list: removing frames changes the tag's own list.
    const TagLib::ID3v2::FrameList pictures = tag->frameList("APIC");
    for (TagLib::ID3v2::Frame* frame : pictures) {
        auto* old = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (old && old->description() == description) {
            tag->removeFrame(old, true);
        }
    }
    auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setMimeType(TagLib::String(picture.mime_type, TagLib::String::Latin1));
    frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(picture.picture_type));
    frame->setDescription(description);
    frame->setPicture(TagLib::ByteVector(picture.data.constData(),
                                         static_cast<unsigned int>(picture.data.size())));
    tag->addFrame(frame.release());
}

void Id3File::save(const SaveOptions& options) {
    Impl& d = *impl_;
    TagLib::ID3v2::Tag* tag = d.file->ID3v2Tag(true);
    const TagLib::ByteVector rendered = tag->render(TagLib::ID3v2::v4);
    if (static_cast<long long>(rendered.size()) - 10 > kMaxTagSize) {
        fail("the tag would be larger than an ID3v2 tag can be");
    }

    if (holds_already(d.fd.get(), d.audio_offset, rendered)) {
        return;  // the file has exactly this tag: rewriting it would change nothing
    }

    NewFile fresh;
    create_beside(d.target, fresh);
    try {
        write_all(fresh.fd.get(), rendered.data(), rendered.size());
        copy_rest(d.fd.get(), d.audio_offset, d.info.st_size - d.audio_offset, fresh.fd.get());
        if (::fchmod(fresh.fd.get(), d.info.st_mode & 07777) != 0) {
            fail_errno("could not keep the file's permissions", errno);
        }
        // Only root can give a file away; anyone else writes their own files.
        if (::geteuid() == 0 && ::fchown(fresh.fd.get(), d.info.st_uid, d.info.st_gid) != 0) {
            fail_errno("could not keep the file's owner", errno);
        }
        if (options.flush_to_disk && ::fsync(fresh.fd.get()) != 0) {
            fail_errno("could not flush the new file to disk", errno);
        }
        give_name(d.target, fresh);
        // A file removed or replaced since it was opened is not brought back.
        struct stat now {};
        if (::lstat(d.target.c_str(), &now) != 0 || now.st_ino != d.info.st_ino ||
            now.st_dev != d.info.st_dev) {
            fail("the file was removed or replaced while it was tagged");
        }
        if (::rename(fresh.name.c_str(), d.target.c_str()) != 0) {
            fail_errno("could not replace the file", errno);
        }
    } catch (...) {
        if (!fresh.name.empty()) {
            ::unlink(fresh.name.c_str());
        }
        throw;
    }
}

}  // namespace corvalt::platform
