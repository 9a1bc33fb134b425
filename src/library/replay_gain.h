#pragma once

#include "id3/id3v2_reader.h"

#include <QString>
#include <filesystem>
#include <optional>

// The loudness that a file's ReplayGain frames give the player: TXXX
// REPLAYGAIN_TRACK_GAIN and REPLAYGAIN_TRACK_PEAK, as the program and other
// taggers write them.
namespace corvalt {

struct ReplayGain {
    std::optional<double> gain_db;  // what brings the track to the reference loudness
    std::optional<double> peak;     // the track's peak, 1 being full scale
    bool operator==(const ReplayGain&) const = default;
};

// "-3.21 dB", "+2 dB", "-3.21dB" or "-3.21", any case and spacing around;
// nothing for any other text.
std::optional<double> parse_gain_db(const QString& text);
// A linear peak ("0.988553"): a number above zero; nothing otherwise.
std::optional<double> parse_peak(const QString& text);

// The track values in `tag`'s TXXX frames, their descriptions in any case.
ReplayGain replay_gain_of(const id3v2::Tag& tag);
// The track values of the ID3v2 tag that begins `file`; none when it has no
// tag, or one that cannot be read.
ReplayGain read_replay_gain(const std::filesystem::path& file);

// The most the player raises a quiet track: more would raise its noise too.
inline constexpr double kMostBoostDb = 12;

// The factor the player applies on top of its volume: 1 without a gain;
// otherwise the gain, at most kMostBoostDb, and never so much that the peak
// (where the file gives one) goes past full scale.
double playback_gain(const ReplayGain& values);

}  // namespace corvalt
