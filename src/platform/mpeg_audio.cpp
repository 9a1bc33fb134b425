// Checks through TagLib that a file holds MPEG audio.
#include "platform/mpeg_audio.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/tiostream.h>

#include <unistd.h>
#include <algorithm>
#include <string>

namespace corvalt::platform {

namespace {

// A read-only view of an open file from one offset on. The tag library is
// never given a name to open: it sees only what the tagger read itself.
class FileSlice final : public TagLib::IOStream {
public:
    FileSlice(int fd, long long from, long long size)
        : fd_(fd), from_(from), length_(static_cast<long>(size - from)) {}

    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override {
        const long want = std::max(0L, std::min(length_ - position_, static_cast<long>(length)));
        TagLib::ByteVector out(static_cast<unsigned int>(want), '\0');
        const ssize_t got = want == 0 ? 0 : ::pread(fd_, out.data(), out.size(), from_ + position_);
        out.resize(got > 0 ? static_cast<unsigned int>(got) : 0);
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
    int fd_;
    long long from_;
    long length_;
    long position_ = 0;
};

}  // namespace

bool holds_mpeg_audio(int fd, long long from, long long end) {
    FileSlice slice(fd, from, end);
    TagLib::MPEG::File file(&slice, TagLib::ID3v2::FrameFactory::instance(), false);
    return file.isValid() && file.firstFrameOffset() >= 0;
}

}  // namespace corvalt::platform
