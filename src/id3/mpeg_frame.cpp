// One MPEG audio frame header read by the standard's layout.
#include "id3/mpeg_frame.h"

#include <unistd.h>
#include <array>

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

// The length of the frame that the four header bytes describe, 0 when they
// are no valid header.
long long frame_length(const std::array<unsigned char, 4>& h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
        return 0;
    }
    const unsigned version = (h[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const unsigned layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I
    const unsigned rate_index = h[2] >> 4;
    const unsigned sampling_index = (h[2] >> 2) & 3;
    if (version == 1 || layer == 0 || rate_index == 0 || rate_index == 15 || sampling_index == 3) {
        return 0;
    }
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? static_cast<int>(3 - layer) : (layer == 3 ? 3 : 4);
    const long long bit_rate = kBitRates[static_cast<size_t>(table)][rate_index] * 1000LL;
    static constexpr std::array<long long, 3> kMpeg1Rates = {44100, 48000, 32000};
    const long long sampling = kMpeg1Rates[sampling_index] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
    const long long padding = (h[2] >> 1) & 1;
    if (layer == 3) {
        return (12 * bit_rate / sampling + padding) * 4;
    }
    const long long per_slot = layer == 1 && !mpeg1 ? 72 : 144;
    return per_slot * bit_rate / sampling + padding;
}

}  // namespace

bool starts_with_mpeg_frame(int fd, long long from, long long size) {
    std::array<unsigned char, 4> header{};
    if (from + 4 > size || ::pread(fd, header.data(), header.size(), from) != 4) {
        return false;
    }
    const long long length = frame_length(header);
    return length >= 4 && from + length <= size;
}

}  // namespace corvalt::id3v2
