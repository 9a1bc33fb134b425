// Reads back what SDL's disk audio driver played.
#include "player_disk_output.h"

#include "support/wait.h"

#include <QFile>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvalt::test {

namespace {

// Turns the raw file that SDL's disk audio driver writes into letters a test can compare. The
// file's size serves as the clock: a position is taken from end(), moved past the audio already in
// flight, and the size is polled until the wanted range has been written. hear() then does the
// analysis for listen(), wait_for() and since(), sorting each 1024-frame window by loudness and
// pitch. The object holds only the path and the format, so each call reads the file afresh.
constexpr qint64 kWindowFrames = 1024;
constexpr qint64 kSampleBytes = 2;
// The library mixes 2048 frames ahead; a few buffers cover what is in flight
// between the mixer, the driver and the file's own buffering.
constexpr qint64 kInFlightFrames = 3 * 2048;
// RMS with full scale as 1. A sine of amplitude 0.1 has an RMS of about 0.07, well above this.
constexpr double kSilenceRms = 0.01;
constexpr double kLowHighHz = 1000;

}  // namespace

int DiskOutput::Heard::count(char kind) const {
    int n = 0;
    for (char c : windows) {
        n += c == kind ? 1 : 0;
    }
    return n;
}

DiskOutput::DiskOutput(std::filesystem::path file, int rate, int channels)
    : file_(std::move(file)), rate_(rate), channels_(channels) {}

qint64 DiskOutput::end() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(file_, error);
    // A file that does not exist yet counts as empty, so polling can start before the driver has
    // created it.
    return error ? 0 : static_cast<qint64>(size);
}

int DiskOutput::windows_per_second() const {
    return static_cast<int>(rate_ / kWindowFrames);
}

qint64 DiskOutput::skip_in_flight(qint64 from) const {
    const qint64 frame_bytes = kSampleBytes * channels_;
    // Start on a frame boundary: the file may end inside a frame.
    return (from / frame_bytes + (from % frame_bytes != 0 ? 1 : 0)) * frame_bytes +
           kInFlightFrames * frame_bytes;
}

bool DiskOutput::wait_for_bytes(qint64 bytes) const {
    const qint64 frames = (bytes - end()) / (kSampleBytes * channels_);
    // Five seconds plus three times the playing time of the missing frames: 44100 frames at 44100
    // Hz allow 8000 ms.
    const int budget_ms = 5000 + static_cast<int>(frames * 3000 / rate_);
    return wait_until([&] { return end() >= bytes; }, budget_ms);
}

DiskOutput::Heard DiskOutput::listen(double seconds) const {
    const qint64 from = skip_in_flight(end());
    const qint64 to = from + static_cast<qint64>(seconds * rate_) * kSampleBytes * channels_;
    if (!wait_for_bytes(to)) {
        return {};
    }
    return hear(from, to);
}

bool DiskOutput::wait_for(char kind, int timeout_ms) const {
    const qint64 window_bytes = kWindowFrames * kSampleBytes * channels_;
    qint64 from = skip_in_flight(end());
    bool heard = false;
    wait_until(
        [&] {
            // One poll may find several new windows, so it goes through them in order and stops at
            // the first match.
            while (!heard && end() >= from + window_bytes) {
                heard = hear(from, from + window_bytes).windows == std::string(1, kind);
                from += window_bytes;
            }
            return heard;
        },
        timeout_ms);
    return heard;
}

DiskOutput::Heard DiskOutput::since(qint64 from) const {
    return hear(from, end());
}

DiskOutput::Heard DiskOutput::hear(qint64 from, qint64 to) const {
    QFile file(QString::fromStdString(file_.string()));
    if (to <= from || !file.open(QIODevice::ReadOnly) || !file.seek(from)) {
        return {};
    }
    const QByteArray bytes = file.read(to - from);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(bytes.size()) / kSampleBytes);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * kSampleBytes);

    Heard heard;
    double total_square = 0;
    std::size_t total_frames = 0;
    const auto frames = samples.size() / static_cast<std::size_t>(channels_);
    // A last part shorter than a window is dropped: 8820 frames give 8 windows and leave 628
    // unheard.
    for (std::size_t start = 0; start + kWindowFrames <= frames; start += kWindowFrames) {
        double square = 0;
        int crossings = 0;
        int last_sign = 0;
        for (std::size_t i = start; i < start + kWindowFrames; ++i) {
            // The left channel tells it all: the test files are mono.
            const double value = samples[i * static_cast<std::size_t>(channels_)] / 32768.0;
            square += value * value;
            const int sign = value > 0 ? 1 : (value < 0 ? -1 : 0);
            // Zero samples keep the last sign, so +, 0, - counts as one crossing.
            if (sign != 0) {
                crossings += last_sign != 0 && sign != last_sign ? 1 : 0;
                last_sign = sign;
            }
        }
        total_square += square;
        total_frames += kWindowFrames;
        const double rms = std::sqrt(square / kWindowFrames);
        // A cycle crosses zero twice: 46 crossings at 44100 Hz give about 991 Hz.
        const double hz = crossings / 2.0 * rate_ / kWindowFrames;
        heard.windows += rms < kSilenceRms ? kSilence : (hz < kLowHighHz ? kLow : kHigh);
    }
    heard.rms = total_frames == 0 ? 0 : std::sqrt(total_square / total_frames);
    return heard;
}

}  // namespace corvalt::test
