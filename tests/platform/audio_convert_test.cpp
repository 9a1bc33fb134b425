// The one FFmpeg pass that makes an MP3 and measures its loudness: what it
// makes of real sources, what FFmpeg's log says, failures, and a stop.
#include "platform/audio_convert.h"
#include "support/ffmpeg_audio.h"
#include "support/temp_tree.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <cmath>
#include <fstream>

namespace corvalt::test {
namespace {

namespace fs = std::filesystem;
using platform::Conversion;
using platform::convert_to_mp3;
using platform::FfmpegLog;

FfmpegLog log_of(const QString& name) {
    QFile file(QStringLiteral(CORVALT_TEST_DATA_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    FfmpegLog log;
    for (const QByteArray& line : file.readAll().split('\n')) {
        log.take(line);
    }
    return log;
}

TEST(FfmpegLogTest, ReadsTheSummaryOfARealMeter) {
    const FfmpegLog log = log_of(q("ffmpeg_meter_log.txt"));
    ASSERT_TRUE(log.loudness());
    EXPECT_DOUBLE_EQ(log.loudness()->integrated_lufs, -33.4);
    EXPECT_DOUBLE_EQ(log.loudness()->true_peak_dbtp, -30.3);
    EXPECT_EQ(log.reason(), QString());
}

TEST(FfmpegLogTest, NamesTheFirstAndTheLastError) {
    const FfmpegLog log = log_of(q("ffmpeg_encoder_failure_log.txt"));
    EXPECT_FALSE(log.loudness());
    EXPECT_EQ(log.reason(), q("moov atom not found; file:/tmp/i25x/trunc.m4a: Invalid data "
                              "found when processing input"));
}

// Lines of other messages never count as the summary's, nor do numbers
// outside the sections they belong to.
TEST(FfmpegLogTest, ReadsOnlyTheSummarysOwnLines) {
    struct Case {
        const char* name;
        std::vector<QByteArray> lines;
        std::optional<std::pair<double, double>> expected;
    };
    const Case cases[] = {
        // FFmpeg can set up a filter graph and tear it down before any audio
        // went through it; its summary comes first and sums up nothing.
        {"the last summary counts",
         {"[Parsed_ebur128_0 @ 0x5] [info] Summary:", "  Integrated loudness:",
          "    I:         -70.0 LUFS", "  True peak:", "    Peak:       -inf dBFS",
          "[info] Stream mapping:", "[Parsed_ebur128_0 @ 0x7] [info] Summary:",
          "  Integrated loudness:", "    I:         -12.5 LUFS",
          "  True peak:", "    Peak:       -0.7 dBFS"},
         std::pair{-12.5, -0.7}},
        {"silence",
         {"[Parsed_ebur128_1 @ 0x5] [info] Summary:", "  Integrated loudness:",
          "    I:         -70.0 LUFS", "  True peak:", "    Peak:       -inf dBFS"},
         std::pair{-70.0, -INFINITY}},
        {"a warning ends the summary",
         {"[Parsed_ebur128_1 @ 0x5] [info] Summary:", "  Integrated loudness:",
          "    I:         -20.0 LUFS", "[mp3 @ 0x6] [warning] Peak: 1.0 dBFS",
          "  True peak:", "    Peak:       -1.0 dBFS"},
         std::nullopt},
        {"another filter's summary",
         {"[Parsed_other_0 @ 0x5] [info] Summary:", "  Integrated loudness:",
          "    I:         -20.0 LUFS", "  True peak:", "    Peak:       -1.0 dBFS"},
         std::nullopt},
        {"the loudness range's threshold is not the peak",
         {"[Parsed_ebur128_1 @ 0x5] [info] Summary:", "  Integrated loudness:",
          "    I:         -20.0 LUFS", "  Loudness range:", "    Peak:       -9.0 dBFS",
          "  True peak:", "    Peak:        0.4 dBFS"},
         std::pair{-20.0, 0.4}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FfmpegLog log;
        for (const QByteArray& line : row.lines) {
            log.take(line);
        }
        ASSERT_EQ(log.loudness().has_value(), row.expected.has_value());
        if (row.expected) {
            EXPECT_EQ(log.loudness()->integrated_lufs, row.expected->first);
            EXPECT_EQ(log.loudness()->true_peak_dbtp, row.expected->second);
        }
    }
}

class AudioConvertTest : public ::testing::Test {
protected:
    void make(const fs::path& file, const QString& source, double seconds,
              const QStringList& options) {
        if (const auto problem = make_audio(file, source, seconds, options)) {
            GTEST_SKIP() << problem->toStdString();
        }
    }

    std::string head_of(const fs::path& file, size_t size) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes(size, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        bytes.resize(static_cast<size_t>(in.gcount()));
        return bytes;
    }

    std::string tail_of(const fs::path& file, size_t size) {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        const auto length = static_cast<size_t>(in.tellg());
        in.seekg(static_cast<std::streamoff>(length - std::min(length, size)));
        std::string bytes(std::min(length, size), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    // The stream as FFmpeg's prober sees it: "codec,rate,bit rate,channels".
    QString stream_of(const fs::path& file) {
        QProcess probe;
        probe.start(q("ffprobe"),
                    {q("-v"), q("error"), q("-select_streams"), q("a:0"), q("-show_entries"),
                     q("stream=codec_name,sample_rate,bit_rate,channels"), q("-of"), q("csv=p=0"),
                     QString::fromStdString(file.string())});
        probe.waitForFinished(20000);
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    }

    TempTree temp;
};

// A tone at a known level: 1 kHz at a tenth of full scale reads -23 LUFS
// (mono, the K-filter adds nothing at 1 kHz) and a true peak of -20 dBTP; the
// encoder takes a few tenths of a dB off a tone this quiet. FFmpeg's own
// meter, run apart on the MP3 made, agrees within 0.1 dB.
TEST_F(AudioConvertTest, MakesAnUntaggedMp3AndMeasuresItsLoudness) {
    struct Case {
        const char* source_name;
        int rate;
        QStringList options;
    };
    const Case cases[] = {
        {"tone.flac", 44100, {q("-ar"), q("44100"), q("-c:a"), q("flac")}},
        // As YouTube serves most audio: Opus at 48 kHz, in WebM, with a tag of its own.
        {"tone.webm",
         48000,
         {q("-ar"), q("48000"), q("-c:a"), q("libopus"), q("-b:a"), q("160k"), q("-metadata"),
          q("title=Source title")}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.source_name);
        const fs::path source = temp.root() / row.source_name;
        make(source, q("aevalsrc=0.1*sin(2*PI*1000*t):s=%1").arg(row.rate), 5, row.options);
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        const fs::path output = temp.root() / "out.mp3";
        const Conversion result = convert_to_mp3(source, output, {});
        ASSERT_EQ(result.outcome, Conversion::Outcome::Converted) << result.reason.toStdString();
        EXPECT_NEAR(result.loudness.integrated_lufs, -23.0, 0.5);
        EXPECT_NEAR(result.loudness.true_peak_dbtp, -20.0, 0.5);

        // No ID3v2 tag at its start (an MPEG frame's sync begins it), no ID3v1 at its end.
        const std::string head = head_of(output, 2);
        ASSERT_EQ(head.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(head[0]), 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(head[1]) & 0xE0, 0xE0);
        EXPECT_NE(tail_of(output, 128).substr(0, 3), "TAG");
        EXPECT_EQ(stream_of(output), q("mp3,%1,1,192000").arg(row.rate));

        const auto measured = measure_loudness(output);
        ASSERT_TRUE(measured);
        EXPECT_NEAR(result.loudness.integrated_lufs, measured->integrated, 0.1 + 1e-9);
        EXPECT_NEAR(result.loudness.true_peak_dbtp, measured->true_peak, 0.1 + 1e-9);
    }
}

// Names that FFmpeg would otherwise read as an option or as an address.
TEST_F(AudioConvertTest, NamesThatLookLikeOptionsOrAddressesStayFiles) {
    const fs::path folder = temp.folder("-y");
    const fs::path source = folder / "http:source.flac";
    make(source, q("sine=frequency=500"), 1, {q("-c:a"), q("flac")});
    if (IsSkipped()) {
        return;
    }
    // The encoder's output is named in a list of outputs, where "|", "[", "]"
    // and spaces have meanings of their own.
    const fs::path output = folder / "-out: [1]|b'c\\.mp3";
    const Conversion result = convert_to_mp3(source, output, {});
    EXPECT_EQ(result.outcome, Conversion::Outcome::Converted) << result.reason.toStdString();
    EXPECT_TRUE(fs::is_regular_file(output));
}

TEST_F(AudioConvertTest, AFailureGivesFfmpegsReasonAndLeavesNoOutput) {
    make(temp.root() / "video.mkv", q("testsrc=size=64x64"), 1, {q("-c:v"), q("ffv1")});
    if (IsSkipped()) {
        return;
    }
    struct Case {
        const char* name;
        fs::path input;
        const char* reason_part;
    };
    const Case cases[] = {
        {"missing", temp.root() / "missing.webm", "No such file or directory"},
        {"not audio", temp.file("text.webm", "not audio at all\n"), "Invalid data found"},
        {"no audio stream", temp.root() / "video.mkv", "matches no streams"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path output = temp.root() / "out.mp3";
        const Conversion result = convert_to_mp3(row.input, output, {});
        EXPECT_EQ(result.outcome, Conversion::Outcome::Failed);
        EXPECT_TRUE(result.reason.contains(QString::fromUtf8(row.reason_part)))
            << result.reason.toStdString();
        EXPECT_FALSE(fs::exists(output));
    }
}

// Stopped once the MP3 has grown: FFmpeg is gone and nothing of the MP3 stays.
TEST_F(AudioConvertTest, AStopKillsFfmpegAndRemovesThePartialMp3) {
    const fs::path source = temp.root() / "long.flac";
    make(source, q("sine=frequency=440:sample_rate=44100"), 120, {q("-c:a"), q("flac")});
    if (IsSkipped()) {
        return;
    }
    const fs::path output = temp.root() / "long.mp3";
    bool grown = false;
    const Conversion result = convert_to_mp3(source, output, [&] {
        std::error_code error;
        grown = grown || fs::file_size(output, error) > 64 * 1024;
        return grown;
    });
    EXPECT_TRUE(grown);
    EXPECT_EQ(result.outcome, Conversion::Outcome::Stopped);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(fs::exists(source));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.root())) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"long.flac"});
}

}  // namespace
}  // namespace corvalt::test
