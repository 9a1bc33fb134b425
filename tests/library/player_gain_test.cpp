// The player plays every file at one loudness: a file's ReplayGain on top of
// the slider, as SDL2_mixer gets it and as it is heard, held to the file's
// peak and to +12 dB, and a file without it as before.
#include "id3/id3v2_writer.h"
#include "player_fixture.h"

#include <SDL_mixer.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace corvalt::test {
namespace {

namespace id3v2 = corvalt::id3v2;

id3v2::Frame user_text(const std::string& description, const std::string& value) {
    return {"TXXX", 0, false, -1, "\3" + description + std::string(1, '\0') + value};
}

class PlayerGainTest : public PlayerFixture {
protected:
    // A copy of the quiet tone whose tag gives `gain` and, unless empty, `peak`.
    std::filesystem::path quiet_with(const std::string& name, const std::string& gain,
                                     const std::string& peak = {}) const {
        std::vector<id3v2::Frame> frames{user_text("REPLAYGAIN_TRACK_GAIN", gain)};
        if (!peak.empty()) {
            frames.push_back(user_text("REPLAYGAIN_TRACK_PEAK", peak));
        }
        std::ifstream in(quiet_tone, std::ios::binary);
        std::ostringstream audio;
        audio << in.rdbuf();
        const auto file = temp.root() / name;
        std::ofstream(file, std::ios::binary) << id3v2::render_v24(frames, 64) << audio.str();
        return file;
    }

    // The music volume SDL2_mixer holds, 0 to MIX_MAX_VOLUME (128).
    static int mixer_volume() { return Mix_VolumeMusic(-1); }

    // How loud `file` is heard while it plays, at the slider's place now.
    double heard(const std::filesystem::path& file) {
        app->play_mp3(file);
        EXPECT_TRUE(out->wait_for(DiskOutput::kLow)) << file;
        return out->listen(0.2).rms;
    }
};

// The slider starts at 0.7: 90 of 128 for a file without a gain.
TEST_F(PlayerGainTest, TheMixerVolumeIsTheSliderTimesTheFilesGain) {
    const auto down = quiet_with("down.mp3", "-6.00 dB");
    const auto up = quiet_with("up.mp3", "+9.00 dB", "0.5");
    const double minus_six = std::pow(10.0, -6.0 / 20);

    app->play_mp3(quiet_tone);
    EXPECT_EQ(mixer_volume(), 90);
    app->play_mp3(down);
    EXPECT_EQ(mixer_volume(), std::lround(0.7 * minus_six * 128));
    move_slider(0.5);
    EXPECT_EQ(mixer_volume(), std::lround(0.5 * minus_six * 128));
    // Raised past the mixer's full volume: the rest is applied after the mix.
    app->play_mp3(up);
    EXPECT_EQ(mixer_volume(), 128);
    // A file without a gain plays as it did, whatever played before.
    app->play_mp3(quiet_tone);
    EXPECT_EQ(mixer_volume(), 64);
}

// At full slider the quiet tone is heard at its own level, and each file's
// gain, held to its peak and to +12 dB, changes that; the slider scales all.
TEST_F(PlayerGainTest, TheGainIsHeardHeldToThePeakAndToTwelveDb) {
    struct Case {
        const char* name;
        std::string gain;
        std::string peak;
        double slider;
        double expected_db;
    };
    const Case cases[] = {
        {"minus six", "-6.00 dB", "", 1.0, -6},
        {"held to its peak", "+9.00 dB", "0.5", 1.0, 20 * std::log10(2.0)},
        {"held to twelve", "+20.00 dB", "", 1.0, 12},
        {"held to twelve at half the slider", "+20.00 dB", "0.1", 0.5, 12 + 20 * std::log10(0.5)},
        {"a stray text plays as it is", "very loud", "", 1.0, 0},
    };
    move_slider(1.0);
    const double level = heard(quiet_tone);
    ASSERT_GT(level, 0.05);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto file = quiet_with(std::string(row.name) + ".mp3", row.gain, row.peak);
        move_slider(row.slider);
        const double ratio = heard(file) / level;
        EXPECT_NEAR(ratio, std::pow(10.0, row.expected_db / 20), 0.03 * ratio);
    }
}

}  // namespace
}  // namespace corvalt::test
