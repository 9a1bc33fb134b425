// Reads the counts of the Xing, Info and VBRI headers by their published layouts.
#include "id3/vbr_header.h"

#include <cstring>

namespace corvalt::id3v2 {

namespace {

uint32_t big_endian(const unsigned char* b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

bool named(std::span<const unsigned char> bytes, const char* name) {
    return std::memcmp(bytes.data(), name, 4) == 0;
}

}  // namespace

std::optional<XingCounts> xing_counts(std::span<const unsigned char> bytes) {
    if (bytes.size() < static_cast<size_t>(kXingBytes) ||
        (!named(bytes, "Xing") && !named(bytes, "Info"))) {
        return std::nullopt;
    }
    XingCounts counts;
    counts.constant = named(bytes, "Info");
    const uint32_t flags = big_endian(bytes.data() + 4);
    size_t next = 8;
    if (flags & 1) {
        counts.frames = big_endian(bytes.data() + next);
        next += 4;
    }
    if (flags & 2) {
        counts.bytes = big_endian(bytes.data() + next);
    }
    return counts;
}

std::optional<XingCounts> vbri_counts(std::span<const unsigned char> bytes) {
    if (bytes.size() < static_cast<size_t>(kVbriBytes) || !named(bytes, "VBRI")) {
        return std::nullopt;
    }
    XingCounts counts;
    counts.bytes = big_endian(bytes.data() + 10);
    counts.frames = big_endian(bytes.data() + 14);
    return counts;
}

}  // namespace corvalt::id3v2
