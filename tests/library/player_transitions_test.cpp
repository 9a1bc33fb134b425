// Every control in every player state: what the panel and its fields show
// afterwards, and what is heard.
#include "player_fixture.h"
#include "support/wait.h"

#include <QLabel>
#include <QPushButton>

namespace corvalt::test {
namespace {

enum class From { Idle, Playing, Paused, Ended, StoppedAfterPause };
enum class Event { PlayTone, PlayOther, PlayShort, PlayPause, Stop, MoveSlider };
enum class Held { None, Tone, Other, Short };

// With `held` at None the test compares against idle() and does not look at `paused`.
struct Transition {
    const char* name;
    From from;
    Event event;
    Held held;
    bool paused;
    char heard;  // what the output carries afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Transition. Failures then name the row instead of dumping its bytes.
void PrintTo(const Transition& row, std::ostream* os) {
    *os << row.name;
}

constexpr char kSilence = DiskOutput::kSilence;
constexpr char kStart = DiskOutput::kLow;   // the tone file's first part, and the short file
constexpr char kLater = DiskOutput::kHigh;  // the tone file past its first part

const Transition kTransitions[] = {
    {"IdlePlayPauseDoesNothing", From::Idle, Event::PlayPause, Held::None, false, kSilence},
    {"IdleStopStillResetsPanel", From::Idle, Event::Stop, Held::None, false, kSilence},
    {"IdlePlayStartsFile", From::Idle, Event::PlayTone, Held::Tone, false, kStart},
    {"IdleSliderPlaysNothing", From::Idle, Event::MoveSlider, Held::None, false, kSilence},
    {"PlayingPlayPausePauses", From::Playing, Event::PlayPause, Held::Tone, true, kSilence},
    {"PlayingSameFileRestartsIt", From::Playing, Event::PlayTone, Held::Tone, false, kStart},
    {"PlayingOtherFileStartsIt", From::Playing, Event::PlayOther, Held::Other, false, kStart},
    {"PlayingStopHalts", From::Playing, Event::Stop, Held::None, false, kSilence},
    {"PlayingSliderKeepsPlace", From::Playing, Event::MoveSlider, Held::Tone, false, kLater},
    {"PausedPlayPauseResumesWhereItWas", From::Paused, Event::PlayPause, Held::Tone, false, kLater},
    {"PausedSameFileStartsOver", From::Paused, Event::PlayTone, Held::Tone, false, kStart},
    {"PausedOtherFileStartsAtOnce", From::Paused, Event::PlayOther, Held::Other, false, kStart},
    {"PausedStopHalts", From::Paused, Event::Stop, Held::None, false, kSilence},
    {"EndedPlayPauseDoesNothing", From::Ended, Event::PlayPause, Held::None, false, kSilence},
    {"EndedRowPlaysItAgain", From::Ended, Event::PlayShort, Held::Short, false, kStart},
    {"EndedStopResetsPanel", From::Ended, Event::Stop, Held::None, false, kSilence},
    {"StoppedAfterPausePlayPauseDoesNothing", From::StoppedAfterPause, Event::PlayPause, Held::None,
     false, kSilence},
};

class PlayerTransitions : public PlayerFixture, public ::testing::WithParamInterface<Transition> {
protected:
    // None gives an empty path; the test asks for a path only when the row holds a file.
    std::filesystem::path file_of(Held held) const {
        switch (held) {
            case Held::Tone:
                return tone;
            case Held::Other:
                return other;
            case Held::Short:
                return short_tone;
            case Held::None:
                break;
        }
        return {};
    }

    void reach(From from) {
        switch (from) {
            case From::Idle:
                return;
            case From::Playing:
                app->play_mp3(tone);
                // Past its start, so that a restart can be told from going on.
                ASSERT_TRUE(out->wait_for(kLater)) << "the tone file is not heard";
                return;
            case From::Paused:
            case From::StoppedAfterPause:
                reach(From::Playing);
                app->btn_play_pause->click();
                if (from == From::StoppedAfterPause) {
                    app->btn_stop_player->click();
                }
                return;
            case From::Ended:
                app->play_mp3(short_tone);
                ASSERT_TRUE(wait_for_end()) << "the short file did not end";
                // The end of a file is shown as a stop is.
                ASSERT_TRUE(wait_until([this] { return panel() == idle(); }))
                    << ::testing::PrintToString(panel());
                return;
        }
    }

    void happen(Event event) {
        switch (event) {
            case Event::PlayTone:
                app->play_mp3(tone);
                return;
            case Event::PlayOther:
                app->play_mp3(other);
                return;
            case Event::PlayShort:
                app->play_mp3(short_tone);
                return;
            case Event::PlayPause:
                app->btn_play_pause->click();
                return;
            case Event::Stop:
                app->btn_stop_player->click();
                return;
            case Event::MoveSlider:
                move_slider(0.5);
                return;
        }
    }

    std::filesystem::path other;
};

TEST_P(PlayerTransitions, PanelAndSound) {
    const Transition& row = GetParam();
    // Created before the state is reached, because the event may play it.
    other = tone_named("other.mp3");
    reach(row.from);
    // A failed ASSERT in reach() leaves only that function, so the test has to stop itself here.
    if (HasFatalFailure()) {
        return;
    }

    happen(row.event);

    const Panel expected = row.held == Held::None ? idle() : holding(file_of(row.held), row.paused);
    EXPECT_EQ(panel(), expected);
    const auto heard = out->listen(0.2);
    // Without this check, an output that delivered no windows would compare equal to an empty
    // expected string.
    ASSERT_FALSE(heard.windows.empty()) << "the output did not go on";
    // Every window must carry the row's character: with four windows, the expected string is that
    // character four times, and one stray window fails the row.
    EXPECT_EQ(heard.windows, std::string(heard.windows.size(), row.heard));
}

// GoogleTest takes the row names as test names, so they must be unique and hold no spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(, PlayerTransitions, ::testing::ValuesIn(kTransitions),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace corvalt::test
