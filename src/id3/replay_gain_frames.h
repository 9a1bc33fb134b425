// The TXXX descriptions under which a file's ReplayGain values are stored.
#pragma once

namespace corvalt::id3v2 {

// As the program and other taggers write them; readers take them in any case.
inline constexpr char kTrackGainFrame[] = "REPLAYGAIN_TRACK_GAIN";
inline constexpr char kTrackPeakFrame[] = "REPLAYGAIN_TRACK_PEAK";

}  // namespace corvalt::id3v2
