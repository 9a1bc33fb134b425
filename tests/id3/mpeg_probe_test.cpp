// Where the search for a file's MPEG audio finds it, and what it makes of a
// file whose audio is missing or cut off.
#include "id3/mpeg_probe.h"
#include "coverart/mp3_fixture.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using corvalt::id3v2::MpegAudioFault;
using namespace corvalt::test;

std::string big_endian(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// An Info frame, 417 bytes like the fixture's frames, stating the counts given.
std::string info_frame(std::optional<uint32_t> frames, std::optional<uint32_t> bytes) {
    std::string frame = mpeg_frames(1);
    std::string fields = "Info" + big_endian((frames ? 1 : 0) | (bytes ? 2 : 0));
    if (frames) {
        fields += big_endian(*frames);
    }
    if (bytes) {
        fields += big_endian(*bytes);
    }
    frame.replace(4 + 32, fields.size(), fields);  // after stereo layer III side information
    return frame;
}

std::string id3_tag(size_t body) {
    return "ID3" + std::string("\4\0\0", 3) + size_field(body, true) + std::string(body, '\0');
}

struct ProbeCase {
    const char* name;
    std::string bytes;
    long long first_frame;  // -1: none found
    std::optional<MpegAudioFault> fault;
};

TEST(MpegProbe, FindsAudioWherePlayersDoAndTellsMissingFromCutOff) {
    constexpr uint32_t kFrame = 417;
    const std::string junk(1000, 'j');
    const ProbeCase cases[] = {
        {"plain frames", mpeg_frames(12), 0, std::nullopt},
        {"junk before them", junk + mpeg_frames(12), 1000, std::nullopt},
        {"more junk than a player searches", std::string(70000, '\0') + mpeg_frames(12), -1,
         MpegAudioFault::NoAudio},
        {"a large second tag before them", id3_tag(100000) + mpeg_frames(12), 100010, std::nullopt},
        {"a single whole frame", mpeg_frames(1), 0, std::nullopt},
        {"half a frame", mpeg_frames(1).substr(0, 200), -1, MpegAudioFault::CutOff},
        {"a header followed by no other", mpeg_frames(1) + std::string(3000, '\0'), -1,
         MpegAudioFault::NoAudio},
        {"counts as stated", info_frame(5, 6 * kFrame) + mpeg_frames(5), 0, std::nullopt},
        {"fewer bytes than stated", info_frame(20, 21 * kFrame) + mpeg_frames(5), 0,
         MpegAudioFault::CutOff},
        {"fewer frames than stated", info_frame(20, std::nullopt) + mpeg_frames(5), 0,
         MpegAudioFault::CutOff},
        {"an Info frame alone, counting none", info_frame(0, kFrame), 0, MpegAudioFault::NoAudio},
        {"an Info frame alone, counting more", info_frame(116, 73350), 0, MpegAudioFault::CutOff},
    };
    TempTree tree;
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = tree.file("probe.mp3", c.bytes);
        const int fd = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const auto size = static_cast<long long>(c.bytes.size());

        const auto audio = corvalt::id3v2::find_mpeg_audio(fd, 0, size);
        EXPECT_EQ(audio ? audio->first_frame : -1, c.first_frame);
        EXPECT_EQ(corvalt::id3v2::mpeg_audio_fault(fd, 0, size), c.fault);
        ::close(fd);
    }
}

}  // namespace
