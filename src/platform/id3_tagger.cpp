#include "platform/id3_tagger.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tiostream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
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

// Reads `size` bytes at `offset`, all of them or throws.
std::string read_exactly(int fd, long long offset, long long size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset) + got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail_errno("could not read the file", errno);
        }
        if (n == 0) {
            fail("the file became shorter while it was read");
        }
        got += static_cast<size_t>(n);
    }
    return bytes;
}

// The file as the tag library is to see it: `head` in place of the file's first
// `skip` bytes, the rest read from the descriptor. Nothing is ever written
// through it; the tagger writes a new file of its own.
class SplicedStream final : public TagLib::IOStream {
public:
    SplicedStream(const std::string& head, int fd, long long skip, long long file_size)
        : head_(head.data(), static_cast<unsigned int>(head.size())),
          fd_(fd),
          skip_(skip),
          length_(static_cast<long>(head.size()) + static_cast<long>(file_size - skip)) {}

    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override {
        const long head_size = static_cast<long>(head_.size());
        const long end = std::min(length_, position_ + static_cast<long>(length));
        TagLib::ByteVector out;
        if (position_ < head_size) {
            out = head_.mid(static_cast<unsigned int>(position_),
                            static_cast<unsigned int>(std::min(end, head_size) - position_));
        }
        const long rest_from = std::max(position_, head_size);
        if (end > rest_from) {
            std::string rest(static_cast<size_t>(end - rest_from), '\0');
            const ssize_t got =
                ::pread(fd_, rest.data(), rest.size(), rest_from - head_size + skip_);
            out.append(
                TagLib::ByteVector(rest.data(), got > 0 ? static_cast<unsigned int>(got) : 0));
        }
        position_ += static_cast<long>(out.size());
        return out;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position from) override {
        const long base = from == Beginning ? 0 : from == Current ? position_ : length_;
        position_ = std::max(0L, base + offset);
    }
    long tell() const override { return position_; }
    long length() override { return length_; }
    void truncate(long) override {}

private:
    TagLib::ByteVector head_;
    int fd_;
    long long skip_;
    long length_;
    long position_ = 0;
};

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

// Frames are compared by their ID3v2.4 name, pictures also by their description;
// frames of one key are paired in the order in which they stand.
std::string key_of(const id3v2::Frame& frame, int version) {
    if (frame.id == "APIC") {
        const auto picture = id3v2::picture_of(frame);
        return "APIC " + (picture ? picture->description : std::string("(unreadable)"));
    }
    if (version == 3) {
        // The names the tag library gives them in ID3v2.4.
        if (frame.id == "TYER" || frame.id == "TDAT" || frame.id == "TIME") {
            return "TDRC";
        }
        if (frame.id == "TORY") {
            return "TDOR";
        }
        if (frame.id == "IPLS") {
            return "TIPL";
        }
    }
    return frame.id;
}

using FramesByKey = std::map<std::string, std::vector<const id3v2::Frame*>>;

FramesByKey frames_by_key(const id3v2::Tag& tag) {
    const auto has = [&](const char* id) {
        return std::any_of(tag.frames.begin(), tag.frames.end(),
                           [&](const id3v2::Frame& f) { return f.id == id; });
    };
    FramesByKey keyed;
    for (const id3v2::Frame& frame : tag.frames) {
        // ID3v2.4 joins ID3v2.3's date and time to the year, in one TDRC frame.
        if (tag.header.version == 3 && (frame.id == "TDAT" || frame.id == "TIME") && has("TYER")) {
            continue;
        }
        keyed[key_of(frame, tag.header.version)].push_back(&frame);
    }
    return keyed;
}

bool is_exactly(const id3v2::Frame& frame, const PictureFrame& picture) {
    const auto held = id3v2::picture_of(frame);
    return held && held->mime_type == picture.mime_type && held->type == picture.picture_type &&
           held->description == picture.description &&
           held->data.size() == static_cast<size_t>(picture.data.size()) &&
           std::memcmp(held->data.data(), picture.data.constData(), held->data.size()) == 0;
}

// Whether the tag already holds `picture` as its one picture under its description.
bool holds_only(const id3v2::Tag& tag, const PictureFrame& picture) {
    const auto keyed = frames_by_key(tag);
    const auto same = keyed.find("APIC " + picture.description);
    const bool unreadable_picture =
        std::any_of(tag.frames.begin(), tag.frames.end(),
                    [](const id3v2::Frame& f) { return f.id == "APIC" && f.encrypted; });
    return !unreadable_picture && same != keyed.end() && same->second.size() == 1 &&
           is_exactly(*same->second.front(), picture);
}

// Why the tag library cannot rewrite this tag without damage, if it cannot.
std::optional<std::string> cannot_rewrite(const id3v2::Tag& tag) {
    for (const id3v2::Frame& frame : tag.frames) {
        if (frame.encrypted) {
            return "its tag holds an encrypted " + frame.id +
                   " frame, which cannot be read or rewritten without damaging it";
        }
        if (id3v2::is_text_frame(frame) && id3v2::is_misencoded_utf8(frame)) {
            return "the text of its " + frame.id +
                   " frame is not in the encoding the frame names (UTF-8) and would be lost";
        }
    }
    return std::nullopt;
}

// What the new tag loses of the old one, if anything: every frame but the
// pictures under the added picture's description comes back, its text not
// emptied and other pictures with their bytes, and the added picture is the one
// picture under its description.
std::optional<std::string> loss(const id3v2::Tag* old_tag, const id3v2::Tag& new_tag,
                                const PictureFrame* added) {
    const std::string replaced = added ? "APIC " + added->description : std::string();
    const FramesByKey now = frames_by_key(new_tag);
    if (old_tag) {
        for (const auto& [key, old_frames] : frames_by_key(*old_tag)) {
            if (key == replaced) {
                continue;
            }
            const auto found = now.find(key);
            const size_t kept = found == now.end() ? 0 : found->second.size();
            if (kept < old_frames.size()) {
                return "rewriting its tag as ID3v2.4 would lose its " + old_frames[kept]->id +
                       " frame";
            }
            for (size_t i = 0; i < old_frames.size(); ++i) {
                const id3v2::Frame& before = *old_frames[i];
                const id3v2::Frame& after = *found->second[i];
                if (id3v2::is_text_frame(before) && id3v2::holds_text(before) &&
                    !id3v2::holds_text(after)) {
                    return "rewriting its tag would empty the text of its " + before.id + " frame";
                }
                const auto picture = id3v2::picture_of(before);
                const auto picture_after = id3v2::picture_of(after);
                if (picture && (!picture_after || picture_after->data != picture->data)) {
                    return "rewriting its tag would change its picture \"" + picture->description +
                           "\"";
                }
            }
        }
    }
    if (added) {
        const auto covers = now.find(replaced);
        const size_t count = covers == now.end() ? 0 : covers->second.size();
        if (count != 1) {
            return "rewriting its tag would leave " + std::to_string(count) + " pictures named \"" +
                   added->description + "\"";
        }
        if (!is_exactly(*covers->second.front(), *added)) {
            return "the tag library did not write the new picture as it was given";
        }
    }
    return std::nullopt;
}

}  // namespace

struct Id3File::Impl {
    fs::path target;  // the regular file that is replaced, symbolic links followed
    Fd fd;            // the old file, read-only; its bytes are the source of the new one
    struct stat info {};
    long long audio_offset = 0;  // the first byte after the old tag: from here on all is kept
    std::optional<id3v2::Tag> old_tag;  // as this program reads it; none when the file has none
    std::optional<PictureFrame> added;
    std::unique_ptr<SplicedStream> stream;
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
    const id3v2::Extent extent = id3v2::tag_extent(impl->fd.get());
    if (extent.missing_footer) {
        fail(
            "its ID3v2.4 tag announces a footer that is not there, so where its audio begins "
            "is uncertain");
    }
    impl->audio_offset = extent.end;
    if (impl->audio_offset > impl->info.st_size) {
        fail("the ID3v2 tag is longer than the file");
    }
    std::string head;
    if (impl->audio_offset > 0) {
        impl->old_tag = id3v2::read_tag(read_exactly(impl->fd.get(), 0, impl->audio_offset));
        head = id3v2::plain_layout(*impl->old_tag, impl->old_tag->header.size);
    }

    impl->stream = std::make_unique<SplicedStream>(head, impl->fd.get(), impl->audio_offset,
                                                   impl->info.st_size);
    impl->file = std::make_unique<TagLib::MPEG::File>(
        impl->stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
    if (!impl->file->isValid()) {
        fail("not an MP3 file");
    }
    const bool tag_at_start = !head.empty();
    if (impl->file->hasID3v2Tag() != tag_at_start ||
        (tag_at_start && impl->file->ID3v2Tag()->header()->completeTagSize() != head.size())) {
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
    impl_->added = picture;
}

void Id3File::save(const SaveOptions& options) {
    Impl& d = *impl_;
    const id3v2::Tag* old_tag = d.old_tag ? &*d.old_tag : nullptr;
    const PictureFrame* added = d.added ? &*d.added : nullptr;
    if (old_tag && added && holds_only(*old_tag, *added)) {
        return;  // what the job would write is there already: the file stays as it is
    }
    if (old_tag) {
        if (const auto reason = cannot_rewrite(*old_tag)) {
            fail(*reason);
        }
    }
    TagLib::ID3v2::Tag* tag = d.file->ID3v2Tag(true);
    const TagLib::ByteVector rendered = tag->render(TagLib::ID3v2::v4);
    if (static_cast<long long>(rendered.size()) - 10 > kMaxTagSize) {
        fail("the tag would be larger than an ID3v2 tag can be");
    }
    // The new tag read back as the program reads tags, not as the tag library does.
    id3v2::Tag new_tag;
    try {
        new_tag = id3v2::read_tag(std::string_view(rendered.data(), rendered.size()));
    } catch (const TagError& error) {
        fail(std::string("the tag library wrote a tag that cannot be read back (") + error.what() +
             ")");
    }
    if (const auto reason = loss(old_tag, new_tag, added)) {
        fail(*reason);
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
