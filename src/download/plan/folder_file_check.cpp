// Tells from a file's status, tag and first frame whether it is whole enough to
// count as a video, so that a re-run of a large channel reads no audio.
#include "download/plan/folder_file_check.h"

#include "id3/id3v2_reader.h"
#include "id3/mpeg_frame.h"
#include "id3/vbr_header.h"
#include "platform/regular_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <QLocale>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvalt {

namespace {

// One read covers the program's own tag and its first frame.
constexpr long long kHeadBytes = 16 * 1024;
// After the tag: the first frame's header and the Xing, Info or VBRI header in it.
constexpr long long kAfterTag = 4096;
// A tag larger than this is no tag the look reads (see id3v2::kMostFileTagBytes).
constexpr long long kMostTagBytes = 64LL << 20;
constexpr double kLengthSlack = 1.0;  // seconds
// Tags in a row before the audio, as some taggers leave them; more is no MP3.
constexpr int kMostTags = 4;

// The file's first bytes, read again further when a large tag needs it.
class Head {
public:
    Head(int fd, long long size) : fd_(fd), size_(size) { extend_to(kHeadBytes); }
    long long size() const { return size_; }
    // Reads up to byte `end` (the file's end at most); false when it could not.
    bool extend_to(long long end) {
        end = std::min(end, size_);
        if (end <= static_cast<long long>(bytes_.size())) {
            return true;
        }
        std::string more(static_cast<size_t>(end), '\0');
        const ssize_t got = ::pread(fd_, more.data(), more.size(), 0);
        if (got < 0) {
            return false;
        }
        more.resize(static_cast<size_t>(got));
        bytes_ = std::move(more);
        return static_cast<long long>(bytes_.size()) == end;
    }
    long long held() const { return static_cast<long long>(bytes_.size()); }
    std::string_view view(long long at, long long count) const {
        if (at >= held()) {
            return {};
        }
        return std::string_view(bytes_).substr(static_cast<size_t>(at), static_cast<size_t>(count));
    }
    unsigned char at(long long index) const {
        return static_cast<unsigned char>(bytes_[static_cast<size_t>(index)]);
    }

private:
    int fd_;
    long long size_;
    std::string bytes_;
};

// What the first frame's Xing, Info or VBRI header counts of the audio.
struct Counts {
    std::optional<long long> frames;
    std::optional<long long> bytes;
    bool constant = false;  // "Info": every frame of one bit rate
};
Counts counts_of(const Head& head, long long first, const id3v2::MpegFrameHeader& frame) {
    const auto bytes = [&head](long long at, int count) {
        const std::string_view view = head.view(at, count);
        return std::span(reinterpret_cast<const unsigned char*>(view.data()), view.size());
    };
    std::optional<id3v2::XingCounts> found;
    if (const int offset = id3v2::xing_offset(frame); offset > 0) {
        found = id3v2::xing_counts(bytes(first + offset, id3v2::kXingBytes));
    }
    if (!found) {
        found = id3v2::vbri_counts(bytes(first + id3v2::kVbriOffset, id3v2::kVbriBytes));
    }
    Counts counts;
    if (found) {
        counts.frames = found->frames;
        counts.bytes = found->bytes;
        counts.constant = found->constant;
    }
    return counts;
}

QString seconds_text(double seconds) {
    return QString::number(seconds, 'f', 1);
}

// "is cut off (1.0 of 2.0 s)", in bytes where the length is not known.
QString cut_off(long long present, long long expected, std::optional<double> seconds) {
    if (seconds && *seconds > 0 && expected > 0) {
        const double share = static_cast<double>(present) / static_cast<double>(expected);
        return QStringLiteral("is cut off (%1 of %2 s)")
            .arg(seconds_text(*seconds * share), seconds_text(*seconds));
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("is cut off (%1 of %2 bytes of audio)")
        .arg(english.toString(present), english.toString(expected));
}

// Where the audio begins after the tags that open the file, and the first
// tag's frames; nothing when the tags do not fit in the file.
struct Tags {
    long long end = 0;
    std::optional<id3v2::Tag> first;
};
std::optional<Tags> tags_of(Head& head) {
    Tags tags;
    for (int count = 0;; ++count) {
        const auto header = id3v2::parse_header(head.view(tags.end, 10));
        if (!header) {
            return tags;
        }
        if (header->size > kMostTagBytes || count == kMostTags) {
            return std::nullopt;
        }
        long long end = tags.end + 10 + header->size;
        if (!head.extend_to(end + 10 + kAfterTag) || end > head.size()) {
            return std::nullopt;
        }
        if (header->announces_footer() && head.view(end, 3) == "3DI") {
            end += 10;
        }
        if (tags.end == 0) {
            try {
                tags.first = id3v2::read_tag(head.view(0, 10 + header->size));
            } catch (const id3v2::TagError&) {
                // Unreadable frames name no video; the audio may still be whole.
            }
        }
        tags.end = end;
    }
}

std::optional<QString> audio_fault(Head& head, const std::optional<Tags>& tags,
                                   const std::optional<VideoTag>& video) {
    static const QString no_audio = QStringLiteral("holds no MPEG audio");
    if (!tags) {
        return no_audio;
    }
    long long first = tags->end;
    // Padding written past the tag's stated size.
    while (first < head.held() && head.at(first) == 0) {
        ++first;
    }
    if (first >= head.held() && first < head.size()) {
        head.extend_to(first + kAfterTag);
        while (first < head.held() && head.at(first) == 0) {
            ++first;
        }
    }
    const std::string_view bytes = head.view(first, 4);
    if (bytes.size() < 4) {
        return no_audio;
    }
    std::array<unsigned char, 4> header_bytes{};
    std::memcpy(header_bytes.data(), bytes.data(), 4);
    const auto frame = id3v2::mpeg_frame_header(header_bytes);
    if (!frame || frame->length < 4) {
        return no_audio;
    }
    const long long present = head.size() - first;
    const Counts counts = counts_of(head, first, *frame);
    const std::optional<double> counted_seconds =
        counts.frames ? std::optional(static_cast<double>(*counts.frames) * frame->samples /
                                      frame->sample_rate)
                      : std::nullopt;
    const std::optional<double> recorded_seconds =
        video && video->length_ms ? std::optional(*video->length_ms / 1000.0) : std::nullopt;
    const std::optional<double> seconds = recorded_seconds ? recorded_seconds : counted_seconds;

    // The least the audio can be, by the program's tag and by the first
    // frame's header, which may count its own frame or not; each tells the
    // length of what it counts.
    struct Bound {
        std::optional<long long> bytes;
        std::optional<double> seconds;
    };
    Bound by_header{std::nullopt, counted_seconds};
    if (counts.bytes) {
        by_header.bytes = *counts.bytes - frame->length;
    } else if (counts.frames && counts.constant) {
        const int padding = (header_bytes[2] >> 1) & 1;
        const long long unpadded = frame->length - padding * (frame->samples == 384 ? 4 : 1);
        by_header.bytes = *counts.frames * unpadded;
    }
    const Bound bounds[] = {
        {video ? video->audio_bytes : std::nullopt, seconds},
        by_header,
        {frame->length, seconds},
    };
    for (const Bound& bound : bounds) {
        if (bound.bytes && present < *bound.bytes) {
            return cut_off(present, *bound.bytes, bound.seconds);
        }
    }
    if (recorded_seconds && counted_seconds &&
        *counted_seconds + kLengthSlack < *recorded_seconds) {
        return QStringLiteral("is cut off (%1 of %2 s)")
            .arg(seconds_text(*counted_seconds), seconds_text(*recorded_seconds));
    }
    return std::nullopt;
}

}  // namespace

FolderFileLook look_at_folder_file(int folder_fd, const char* name) {
    struct stat info {};
    int error = 0;
    const platform::Fd fd(platform::open_regular_file_at(folder_fd, name, info, error));
    if (fd.get() < 0) {
        if (error != 0) {
            return {std::nullopt, QStringLiteral("cannot be read (%1)")
                                      .arg(QString::fromLocal8Bit(std::strerror(error)))};
        }
        return {std::nullopt, S_ISLNK(info.st_mode) ? QStringLiteral("is a link")
                                                    : QStringLiteral("is not a regular file")};
    }
    if (info.st_uid != ::geteuid()) {
        return {std::nullopt, QStringLiteral("belongs to another user")};
    }
    if (info.st_size == 0) {
        return {std::nullopt, QStringLiteral("is empty")};
    }
    Head head(fd.get(), info.st_size);
    const std::optional<Tags> tags = tags_of(head);
    FolderFileLook look;
    if (tags && tags->first) {
        look.tag = video_tag_of(*tags->first);
    }
    look.fault = audio_fault(head, tags, look.tag);
    return look;
}

}  // namespace corvalt
