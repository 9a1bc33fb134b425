// One MPEG audio frame header read by the standard's layout.
#pragma once

#include <array>
#include <optional>

namespace corvalt::id3v2 {

// What the four bytes that open an MPEG audio frame say of it.
struct MpegFrameHeader {
    int length = 0;       // the whole frame's bytes, its header counted
    int samples = 0;      // per channel
    int sample_rate = 0;  // in Hz
    // The Layer III side information's size after the header, where a Xing or
    // Info frame puts its name; 0 for layers I and II.
    int side_info = 0;
};

// The header that `bytes` are (MPEG 1, 2 or 2.5, layer I to III, a known bit
// rate and sampling rate); nothing when they are none.
std::optional<MpegFrameHeader> mpeg_frame_header(const std::array<unsigned char, 4>& bytes);

}  // namespace corvalt::id3v2
