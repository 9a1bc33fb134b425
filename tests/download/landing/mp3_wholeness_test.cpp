// The check that a converted MP3 is whole: FFmpeg's own MP3, whole, cut off,
// damaged and of another length than the video's.
#include "download/landing/mp3_wholeness.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QProcess>

namespace {

using corvalt::test::TempTree;
namespace fs = std::filesystem;

// FFmpeg's MP3 of a 2 s tone, 48 kHz mono at 192 kbit/s, whose frames are all
// 576 bytes; the ID3v2 tag before them is `tag_size` bytes.
std::string ffmpeg_mp3(const fs::path& folder, size_t* tag_size) {
    const fs::path file = folder / "tone.mp3";
    const int code = QProcess::execute(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=duration=2:sample_rate=48000"), QStringLiteral("-ac"),
         QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
         QStringLiteral("-b:a"), QStringLiteral("192k"), QStringLiteral("-write_id3v1"),
         QStringLiteral("0"), QString::fromStdString(file.string())});
    EXPECT_EQ(code, 0);
    QFile made(QString::fromStdString(file.string()));
    made.open(QIODevice::ReadOnly);
    const std::string bytes = made.readAll().toStdString();
    *tag_size = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 |
                      (bytes[9] & 0x7f));
    return bytes;
}

TEST(Mp3Wholeness, FramesToTheEndCountsThatAgreeAndTheVideosLength) {
    TempTree tree;
    size_t tag = 0;
    const std::string whole = ffmpeg_mp3(tree.root(), &tag);
    ASSERT_EQ((whole.size() - tag) % 576, 0u) << "not the frames this test is made for";
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<double> seconds;
        std::optional<std::string> fault_start;  // none: whole
    };
    const Case cases[] = {
        {"whole", whole, std::nullopt, std::nullopt},
        {"whole, of the video's length", whole, 2.0, std::nullopt},
        {"whole, with an ID3v1 tag", whole + "TAG" + std::string(125, ' '), std::nullopt,
         std::nullopt},
        {"cut within a frame", whole.substr(0, whole.size() - 100), std::nullopt,
         "is cut off: its last frame lacks 100 bytes"},
        {"cut at a frame's end", whole.substr(0, whole.size() - 576 * 3), std::nullopt,
         "is cut off: its header counts"},
        {"shorter than the video", whole, 5.0, "is cut off: it lasts 2.0 s of the video's 5.0 s"},
        {"longer than the video", whole, 0.5, "lasts 2.0 s, the video 0.5 s"},
        {"junk after the frames", whole + std::string(700, 'j'), std::nullopt,
         "is damaged at byte"},
        {"no audio", whole.substr(0, tag) + std::string(4000, 'x'), std::nullopt,
         "holds no MPEG audio"},
        {"empty", std::string(), std::nullopt, "holds no MPEG audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = tree.file("case.mp3", c.bytes);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const auto fault = corvalt::mp3_wholeness_fault(fd, c.seconds);
        ::close(fd);
        if (!c.fault_start) {
            EXPECT_EQ(fault, std::nullopt) << fault->toStdString();
        } else {
            ASSERT_TRUE(fault);
            EXPECT_TRUE(fault->startsWith(QString::fromStdString(*c.fault_start)))
                << fault->toStdString();
        }
    }
}

}  // namespace
