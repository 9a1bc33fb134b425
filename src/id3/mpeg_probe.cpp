// Finds where a file's MPEG audio begins, within the bounds a player searches.
#include "id3/mpeg_probe.h"

#include "id3/id3v2_reader.h"

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace corvalt::id3v2 {

namespace {

// The longest MPEG audio frame (MPEG 2.5 layer II at 160 kbit/s and 8 kHz) and
// the header of the one after it.
constexpr long long kMostFrameBytes = 2881 + 4;

std::vector<unsigned char> read_at(int fd, long long at, long long count) {
    std::vector<unsigned char> bytes(static_cast<size_t>(std::max(0LL, count)));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got,
                                  static_cast<off_t>(at + static_cast<long long>(got)));
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::array<unsigned char, 4> four_at(const std::vector<unsigned char>& bytes, size_t at) {
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

// Version, layer and sampling rate: what every frame of one stream shares.
bool same_stream(const std::array<unsigned char, 4>& a, const std::array<unsigned char, 4>& b) {
    return (a[1] & 0x1E) == (b[1] & 0x1E) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

std::optional<XingCounts> xing_of(int fd, long long frame, const MpegFrameHeader& header) {
    const int offset = xing_offset(header);
    return offset == 0 ? std::nullopt : xing_counts(read_at(fd, frame + offset, kXingBytes));
}

// Where the audio ends: before an ID3v1 tag, where the file has one.
long long audio_end(int fd, long long from, long long size) {
    if (size - 128 < from) {
        return size;
    }
    const auto mark = read_at(fd, size - 128, 3);
    return mark.size() == 3 && std::memcmp(mark.data(), "TAG", 3) == 0 ? size - 128 : size;
}

// Whole frames from `at` to `end`, counted until `enough`.
long long frames_from(int fd, long long at, long long end, long long enough) {
    long long count = 0;
    while (count < enough && at + 4 <= end) {
        const auto bytes = read_at(fd, at, 4);
        const auto header = bytes.size() == 4 ? mpeg_frame_header(four_at(bytes, 0)) : std::nullopt;
        if (!header || at + header->length > end) {
            break;
        }
        at += header->length;
        ++count;
    }
    return count;
}

struct Search {
    std::optional<MpegAudio> audio;
    bool partial_frame = false;  // a header was found whose frame the file's end cuts
};

Search search(int fd, long long from, long long size) {
    long long at = std::min(from, size);
    for (long long next = tag_extent(fd, at).end; next > at && next <= size;
         next = tag_extent(fd, at).end) {
        at = next;
    }
    const long long end = audio_end(fd, at, size);
    const auto bytes = read_at(fd, at, std::min(end - at, kMpegSearchBytes + kMostFrameBytes));
    const long long held = static_cast<long long>(bytes.size());
    Search found;
    for (long long i = 0; i < std::min(held, kMpegSearchBytes) && i + 4 <= held; ++i) {
        if (bytes[static_cast<size_t>(i)] != 0xFF) {
            continue;
        }
        const auto first = four_at(bytes, static_cast<size_t>(i));
        const auto header = mpeg_frame_header(first);
        if (!header) {
            continue;
        }
        const long long next = i + header->length;
        const bool ends_file = at + next == end;
        const bool followed = next + 4 <= held &&
                              same_stream(first, four_at(bytes, static_cast<size_t>(next))) &&
                              mpeg_frame_header(four_at(bytes, static_cast<size_t>(next)));
        if (ends_file || followed) {
            found.audio = MpegAudio{at + i, *header, xing_of(fd, at + i, *header)};
            return found;
        }
        found.partial_frame = found.partial_frame || at + next > end;
    }
    return found;
}

}  // namespace

std::optional<MpegAudio> find_mpeg_audio(int fd, long long from, long long size) {
    return search(fd, from, size).audio;
}

std::optional<MpegAudioFault> mpeg_audio_fault(int fd, long long from, long long size) {
    const Search found = search(fd, from, size);
    if (!found.audio) {
        return found.partial_frame ? MpegAudioFault::CutOff : MpegAudioFault::NoAudio;
    }
    const MpegAudio& audio = *found.audio;
    if (!audio.xing) {
        return std::nullopt;
    }
    // Encoders count the Xing frame in the bytes or leave it out, and leave it
    // out of the frames or count it: either way is taken.
    const long long end = audio_end(fd, audio.first_frame, size);
    const long long held = end - audio.first_frame;
    const long long own = audio.header.length;
    if (audio.xing->bytes && held + own < *audio.xing->bytes) {
        return MpegAudioFault::CutOff;
    }
    const long long stated = audio.xing->frames.value_or(0);
    const long long after =
        frames_from(fd, audio.first_frame + own, end, std::max<long long>(stated, 1));
    if (after + 1 < stated) {
        return MpegAudioFault::CutOff;
    }
    if (after == 0) {
        return MpegAudioFault::NoAudio;
    }
    return std::nullopt;
}

}  // namespace corvalt::id3v2
