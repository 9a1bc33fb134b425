// Reading a file's ReplayGain frames and the gain the player makes of them.
#include "library/replay_gain.h"

#include "id3/file_tag.h"
#include "id3/id3v2_text.h"
#include "id3/replay_gain_frames.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace corvalt {

namespace {

const QLatin1String kGainFrame(id3v2::kTrackGainFrame);
const QLatin1String kPeakFrame(id3v2::kTrackPeakFrame);

// The whole of `text` as a finite number, "+" allowed: from_chars reads the
// same in every locale, where strtod would take "," in some.
std::optional<double> number_of(const QString& text) {
    std::string bytes = text.toStdString();
    if (!bytes.empty() && bytes.front() == '+') {
        bytes.erase(0, 1);
        if (!bytes.empty() && bytes.front() == '-') {
            return std::nullopt;
        }
    }
    double value = 0;
    const char* end = bytes.data() + bytes.size();
    const auto [stop, error] = std::from_chars(bytes.data(), end, value);
    if (bytes.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<double> parse_gain_db(const QString& text) {
    QString number = text.trimmed();
    if (number.endsWith(QLatin1String("db"), Qt::CaseInsensitive)) {
        number.chop(2);
        number = number.trimmed();
    }
    return number_of(number);
}

std::optional<double> parse_peak(const QString& text) {
    const auto value = number_of(text.trimmed());
    return value && *value > 0 ? value : std::nullopt;
}

ReplayGain replay_gain_of(const id3v2::Tag& tag) {
    ReplayGain values;
    for (const id3v2::Frame& frame : tag.frames) {
        const auto text = id3v2::user_text_of(frame);
        if (!text) {
            continue;
        }
        const QString description = text->description.trimmed();
        if (!values.gain_db && description.compare(kGainFrame, Qt::CaseInsensitive) == 0) {
            values.gain_db = parse_gain_db(text->value);
        } else if (!values.peak && description.compare(kPeakFrame, Qt::CaseInsensitive) == 0) {
            values.peak = parse_peak(text->value);
        }
    }
    return values;
}

ReplayGain read_replay_gain(const std::filesystem::path& file) {
    const auto tag = id3v2::read_file_tag(file);
    return tag ? replay_gain_of(*tag) : ReplayGain{};
}

double playback_gain(const ReplayGain& values) {
    if (!values.gain_db) {
        return 1;
    }
    const double gain = std::pow(10.0, std::min(*values.gain_db, kMostBoostDb) / 20);
    return values.peak ? std::min(gain, 1 / *values.peak) : gain;
}

}  // namespace corvalt
