// Finds where a file's MPEG audio begins, within the bounds a player searches.
#pragma once

#include "id3/mpeg_frame.h"
#include "id3/vbr_header.h"

#include <optional>

namespace corvalt::id3v2 {

// How far past its tags a file's first MPEG frame may lie. Players give up at
// this much junk; searching further would read a large file of zeros whole.
inline constexpr long long kMpegSearchBytes = 64 * 1024;

struct MpegAudio {
    long long first_frame = 0;  // where the first frame begins
    MpegFrameHeader header;     // of the first frame
    // Where the first frame is a Xing or Info frame: what it says of the rest.
    std::optional<XingCounts> xing;
};

// The first MPEG audio frame of the open file of `size` bytes at or after
// `from` (the first byte after its ID3v2 tag), further ID3v2 tags skipped,
// within kMpegSearchBytes: a frame header whose next frame begins with a header
// of the same version, layer and sampling rate, or whose frame ends the file
// (an ID3v1 tag aside). Reads a little more than kMpegSearchBytes at most.
std::optional<MpegAudio> find_mpeg_audio(int fd, long long from, long long size);

// What keeps a file's audio from being played, judged from its first frames
// and, where it has one, its Xing or Info header.
enum class MpegAudioFault {
    NoAudio,  // no frame within the bounds, or only a Xing/Info frame that counts none
    CutOff,   // the file ends before its first frame does, or before its Xing/Info counts
};
std::optional<MpegAudioFault> mpeg_audio_fault(int fd, long long from, long long size);

}  // namespace corvalt::id3v2
