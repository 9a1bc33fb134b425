// The APIC frame that both of the program's writers put a cover in.
#pragma once

namespace corvalt::id3v2 {

// The same description from the download and from the cover-art job, so that
// a cover from one takes the other's place instead of standing beside it.
inline constexpr char kCoverDescription[] = "Cover";
inline constexpr int kFrontCoverType = 3;  // APIC picture type "Cover (front)"

}  // namespace corvalt::id3v2
