// The Xing, Info and VBRI headers that the first MPEG frame of a file may carry.
#pragma once

#include "id3/mpeg_frame.h"

#include <cstdint>
#include <optional>
#include <span>

namespace corvalt::id3v2 {

// What such a header counts of the stream it opens; encoders count the
// header's own frame in it or leave it out, so each reader allows for both.
struct XingCounts {
    std::optional<uint32_t> frames;
    std::optional<uint32_t> bytes;
    bool constant = false;  // "Info": every frame of one bit rate
};

// A Xing or Info header: kXingBytes, right after the side information.
inline constexpr int kXingBytes = 16;
// Where it begins, from the frame's first byte; 0 for a frame that has none.
inline int xing_offset(const MpegFrameHeader& frame) {
    return frame.side_info == 0 ? 0 : 4 + frame.side_info;
}
// The counts of the Xing or Info header that `bytes` (read at xing_offset())
// begin with; nothing when they begin with none or are too few.
std::optional<XingCounts> xing_counts(std::span<const unsigned char> bytes);

// A VBRI header: kVbriBytes at kVbriOffset, whatever the frame's layout.
inline constexpr int kVbriOffset = 4 + 32;
inline constexpr int kVbriBytes = 18;
std::optional<XingCounts> vbri_counts(std::span<const unsigned char> bytes);

}  // namespace corvalt::id3v2
