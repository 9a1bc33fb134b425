// The check that a converted MP3 reached the disk whole before it counts as
// downloaded: a cut-off file is otherwise never fetched again.
#include "download/landing/mp3_wholeness.h"

#include "id3/id3v2_reader.h"
#include "id3/mpeg_frame.h"
#include "id3/vbr_header.h"

#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvalt {

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr double kDurationSlack = 1.0;

// Reads the file in large chunks for a walk from frame to frame.
class Reader {
public:
    Reader(int fd, long long size) : fd_(fd), size_(size) {}
    long long size() const { return size_; }
    // The `count` bytes at `at`; false when the file ends first.
    bool bytes(long long at, size_t count, unsigned char* out) {
        if (at < 0 || at + static_cast<long long>(count) > size_) {
            return false;
        }
        if (at < start_ ||
            at + static_cast<long long>(count) > start_ + static_cast<long long>(held_)) {
            buffer_.resize(kChunk);
            const ssize_t got = ::pread(fd_, buffer_.data(), kChunk, at);
            if (got < static_cast<ssize_t>(count)) {
                return false;
            }
            start_ = at;
            held_ = static_cast<size_t>(got);
        }
        for (size_t i = 0; i < count; ++i) {
            out[i] = buffer_[static_cast<size_t>(at - start_) + i];
        }
        return true;
    }

private:
    int fd_;
    long long size_;
    std::vector<unsigned char> buffer_;
    long long start_ = 0;
    size_t held_ = 0;
};

// The counts of the Xing or Info header in the frame at `at`, where it has one.
std::optional<id3v2::XingCounts> xing_of(Reader& reader, long long at,
                                         const id3v2::MpegFrameHeader& frame) {
    unsigned char header[id3v2::kXingBytes];
    const int offset = id3v2::xing_offset(frame);
    if (offset == 0 || !reader.bytes(at + offset, sizeof header, header)) {
        return std::nullopt;
    }
    return id3v2::xing_counts(header);
}

QString seconds_text(double seconds) {
    return QString::number(seconds, 'f', 1);
}

}  // namespace

std::optional<QString> mp3_wholeness_fault(int fd, std::optional<double> expected_seconds,
                                           Mp3Audio* measured) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return QStringLiteral("cannot be read");
    }
    Reader reader(fd, info.st_size);
    long long at = id3v2::tag_extent(fd).end;
    // ID3v2 padding past the tag's stated size.
    for (unsigned char byte = 0; at < reader.size() && reader.bytes(at, 1, &byte) && byte == 0;) {
        ++at;
    }
    const long long first = at;
    long long frames = 0;
    double seconds = 0;
    std::optional<id3v2::XingCounts> xing;
    long long xing_length = 0;
    long long end = reader.size();
    unsigned char v1[3];
    if (end - 128 >= first && reader.bytes(end - 128, 3, v1) && v1[0] == 'T' && v1[1] == 'A' &&
        v1[2] == 'G') {
        end -= 128;
    }
    while (at < end) {
        std::array<unsigned char, 4> header{};
        if (!reader.bytes(at, 4, header.data()) || at + 4 > end) {
            return QStringLiteral("is cut off: %1 bytes after its last whole frame").arg(end - at);
        }
        const auto frame = id3v2::mpeg_frame_header(header);
        if (!frame) {
            return frames == 0 ? QStringLiteral("holds no MPEG audio")
                               : QStringLiteral("is damaged at byte %1").arg(at);
        }
        if (at + frame->length > end) {
            return QStringLiteral("is cut off: its last frame lacks %1 bytes")
                .arg(at + frame->length - end);
        }
        if (frames == 0 && (xing = xing_of(reader, at, *frame))) {
            xing_length = frame->length;
        } else {
            seconds += static_cast<double>(frame->samples) / frame->sample_rate;
        }
        ++frames;
        at += frame->length;
    }
    if (frames == 0 || (xing && frames == 1)) {
        return QStringLiteral("holds no MPEG audio");
    }
    if (xing) {
        // Encoders count the Info frame itself in the bytes, not in the frames;
        // either way is taken.
        const long long audio_frames = frames - 1;
        const long long bytes = end - first;
        if (xing->frames && *xing->frames != audio_frames && *xing->frames != frames) {
            return QStringLiteral("is cut off: its header counts %1 frames, the file holds %2")
                .arg(*xing->frames)
                .arg(audio_frames);
        }
        if (xing->bytes && *xing->bytes != bytes && *xing->bytes != bytes - xing_length) {
            return QStringLiteral("is cut off: its header counts %1 bytes, the file holds %2")
                .arg(*xing->bytes)
                .arg(bytes);
        }
    }
    if (expected_seconds && *expected_seconds > 0 &&
        std::fabs(seconds - *expected_seconds) > kDurationSlack) {
        const QString text = seconds < *expected_seconds
                                 ? QStringLiteral("is cut off: it lasts %1 s of the video's %2 s")
                                 : QStringLiteral("lasts %1 s, the video %2 s");
        return text.arg(seconds_text(seconds), seconds_text(*expected_seconds));
    }
    if (measured) {
        *measured = {end - first, seconds};
    }
    return std::nullopt;
}

}  // namespace corvalt
