#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>

namespace corvalt::test {

// Audio made and measured by FFmpeg itself, apart from the program's own run
// of it, so that what the program reports can be held against it.

// Encodes `seconds` of an FFmpeg lavfi source (e.g. "sine=frequency=1000") into
// `file`, with `output_options` before the name (codec, filters). The reason
// when FFmpeg is missing or fails.
std::optional<QString> make_audio(const std::filesystem::path& file, const QString& source,
                                  double seconds, const QStringList& output_options);

// What FFmpeg's own loudness meter says of `file`, in a run of its own: the
// integrated loudness (LUFS) and the true peak (dBTP).
struct MeasuredLoudness {
    double integrated = 0;
    double true_peak = 0;
};
std::optional<MeasuredLoudness> measure_loudness(const std::filesystem::path& file);

}  // namespace corvalt::test
