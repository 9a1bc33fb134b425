// One MPEG audio frame header read by the standard's layout.
#include "id3/mpeg_frame.h"

namespace corvalt::id3v2 {

namespace {

// Kilobits per second by bit-rate index 1 to 14 (0 is "free", 15 is invalid).
constexpr std::array<std::array<int, 15>, 5> kBitRates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1, layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1, layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1, layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2/2.5, layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},  // MPEG 2/2.5, II and III
}};

constexpr std::array<int, 3> kMpeg1Rates = {44100, 48000, 32000};

}  // namespace

std::optional<MpegFrameHeader> mpeg_frame_header(const std::array<unsigned char, 4>& h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const unsigned version = (h[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const unsigned layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I
    const unsigned rate_index = h[2] >> 4;
    const unsigned sampling_index = (h[2] >> 2) & 3;
    if (version == 1 || layer == 0 || rate_index == 0 || rate_index == 15 || sampling_index == 3) {
        return std::nullopt;
    }
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? static_cast<int>(3 - layer) : (layer == 3 ? 3 : 4);
    const int bit_rate = kBitRates[static_cast<size_t>(table)][rate_index] * 1000;
    const int sampling = kMpeg1Rates[sampling_index] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
    const int padding = (h[2] >> 1) & 1;
    const bool mono = (h[3] >> 6) == 3;
    MpegFrameHeader header;
    header.sample_rate = sampling;
    if (layer == 3) {
        header.samples = 384;
        header.length = (12 * bit_rate / sampling + padding) * 4;
    } else if (layer == 2 || mpeg1) {
        header.samples = 1152;
        header.length = 144 * bit_rate / sampling + padding;
    } else {
        header.samples = 576;
        header.length = 72 * bit_rate / sampling + padding;
    }
    if (layer == 1) {
        header.side_info = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    }
    return header;
}

}  // namespace corvalt::id3v2
