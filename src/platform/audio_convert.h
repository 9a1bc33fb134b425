#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>

// FFmpeg run as a child to turn a download into an MP3 at 192 kbit/s without
// any tag, measuring its loudness (EBU R 128) in the same decode.
namespace corvalt::platform {

struct Loudness {
    double integrated_lufs = 0;
    double true_peak_dbtp = 0;  // -infinity for silence
};

// The two FFmpeg children of one pass. The encoder decodes the first audio
// stream of `input` once and encodes it once, into `output` and, the same
// frames, into a pipe to the meter, which decodes the MP3 as it comes and
// measures it: the loudness is that of the MP3 as players decode it (the
// encoder alone changes it by a few tenths of a dB), at the cost of an MP3
// decode, which runs beside the encoder. `input` and `output` are absolute;
// each is handed over with the file: prefix, so that a name that begins with
// "-" or a protocol ("http:...") stays a local file.
struct ConversionCommands {
    QStringList encoder;
    QStringList meter;
};
ConversionCommands conversion_commands(const std::filesystem::path& input,
                                       const std::filesystem::path& output);

// What FFmpeg's log (standard error, one line at a time, as those arguments
// have it write) says: the loudness meter's last summary, which is that of the
// whole file (FFmpeg can tear down a first filter graph before any audio went
// through, and that one sums up nothing), and its error lines.
class FfmpegLog {
public:
    void take(const QByteArray& line);
    std::optional<Loudness> loudness() const { return loudness_; }
    // The first and the last error FFmpeg named, "; " between; empty when none.
    QString reason() const;

private:
    enum class Section { None, Integrated, TruePeak, Other };
    bool in_summary_ = false;
    Section section_ = Section::None;
    std::optional<double> integrated_;
    std::optional<double> peak_;
    std::optional<Loudness> loudness_;
    QString first_error_;
    QString last_error_;
};

struct Conversion {
    enum class Outcome { Converted, Stopped, Failed };
    Outcome outcome = Outcome::Failed;
    Loudness loudness;  // when converted
    QString reason;     // when failed: FFmpeg's, or why it could not run
    bool ran = true;    // false when FFmpeg could not be run at all
};

// Converts `input` into `output` (replaced if it exists). `stop_requested` is
// asked every tenth of a second; once it says so, both children are killed. A stopped
// or failed conversion leaves no `output` behind. Paths must be UTF-8, as the
// names the program gives its staged files are. Blocks: for a worker thread.
Conversion convert_to_mp3(const std::filesystem::path& input, const std::filesystem::path& output,
                          const std::function<bool()>& stop_requested);

}  // namespace corvalt::platform
