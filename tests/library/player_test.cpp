// What the player makes heard beyond single transitions: the place in the file,
// the volume, files that cannot play, names outside ASCII, and a missing output.
#include "player_fixture.h"
#include "support/damaged_mp3.h"
#include "support/pipes_and_sockets.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace corvalt::test {
namespace {

constexpr char kSilence = DiskOutput::kSilence;
constexpr char kLow = DiskOutput::kLow;
constexpr char kHigh = DiskOutput::kHigh;

std::string all(const DiskOutput::Heard& heard, char kind) {
    return std::string(heard.windows.size(), kind);
}

using Player = PlayerFixture;

TEST_F(Player, PlaysWhatTheFileHolds) {
    app->play_mp3(silence);
    const auto quiet = out->listen(0.3);
    EXPECT_EQ(quiet.windows, all(quiet, kSilence));
    EXPECT_TRUE(music_plays());

    app->play_mp3(tone);
    const auto loud = out->listen(0.3);
    ASSERT_FALSE(loud.windows.empty());
    EXPECT_EQ(loud.windows, all(loud, kLow));
}

// The tone file holds 0.8 s of its low part and 1.6 s of its high part: played
// through with a pause, exactly that much of each must come out.
TEST_F(Player, PauseHoldsThePlaceAndResumeGoesOnFromIt) {
    const qint64 start = out->end();
    app->play_mp3(tone);
    ASSERT_TRUE(out->wait_for(kHigh));
    app->toggle_play_pause();
    const auto paused = out->listen(0.4);
    EXPECT_EQ(paused.windows, all(paused, kSilence));
    app->toggle_play_pause();
    const auto resumed = out->listen(0.1);
    EXPECT_EQ(resumed.windows, all(resumed, kHigh));
    ASSERT_TRUE(wait_for_end());
    out->listen(0.1);

    const auto heard = out->since(start);
    const int per_second = out->windows_per_second();
    EXPECT_NEAR(heard.count(kLow), 0.8 * per_second, 4) << heard.windows;
    EXPECT_NEAR(heard.count(kHigh), 1.6 * per_second, 4) << heard.windows;
}

TEST_F(Player, VolumeZeroSilencesTheFileWhichGoesOn) {
    const qint64 start = out->end();
    app->play_mp3(tone);
    ASSERT_TRUE(out->wait_for(kHigh));
    move_slider(0);
    const auto muted = out->listen(0.5);
    EXPECT_EQ(muted.windows, all(muted, kSilence));
    EXPECT_TRUE(music_plays());
    move_slider(0.7);
    // Heard again at the point reached, not from the start.
    const auto again = out->listen(0.1);
    EXPECT_EQ(again.windows, all(again, kHigh));
    ASSERT_TRUE(wait_for_end());

    const int per_second = out->windows_per_second();
    EXPECT_LT(out->since(start).count(kHigh), (1.6 - 0.4) * per_second);
}

// Start-up applies what the slider shows (0.7); the volume follows the slider
// in a straight line up to the library's full volume.
TEST_F(Player, VolumeFollowsTheSliderLinearlyFromItsStartValue) {
    app->play_mp3(tone);
    ASSERT_TRUE(out->wait_for(kHigh));
    const double at_start = out->listen(0.2).rms;
    move_slider(1.0);
    const double full = out->listen(0.2).rms;
    move_slider(0.35);
    const double low = out->listen(0.2).rms;

    ASSERT_GT(full, 0.1);
    EXPECT_NEAR(at_start / full, 0.7, 0.03);
    EXPECT_NEAR(low / full, 0.35, 0.03);
}

TEST_F(Player, VolumeSetWhileIdleHoldsForTheNextFile) {
    move_slider(0);
    app->play_mp3(tone);
    const auto muted = out->listen(0.3);
    EXPECT_EQ(muted.windows, all(muted, kSilence));
    EXPECT_TRUE(music_plays());
}

struct Unplayable {
    const char* name;
    void (*make)(const std::filesystem::path&);
};

const Unplayable kUnplayable[] = {
    {"Missing", [](const std::filesystem::path&) {}},
    {"TextFile", [](const std::filesystem::path& path) { std::ofstream(path) << "not audio\n"; }},
    {"Folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
    // Opening a named pipe to read waits for a writer: the player must not.
    {"NamedPipe", [](const std::filesystem::path& path) { ASSERT_TRUE(make_named_pipe(path)); }},
    {"LinkToNamedPipe",
     [](const std::filesystem::path& path) {
         ASSERT_TRUE(make_named_pipe(path.string() + ".pipe"));
         std::filesystem::create_symlink(path.string() + ".pipe", path);
     }},
    {"Socket", [](const std::filesystem::path& path) { ASSERT_TRUE(make_socket(path)); }},
    {"LinkToDevice",
     [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); }},
};

void PrintTo(const Unplayable& row, std::ostream* os) {
    *os << row.name;
}

class PlayerUnplayable : public PlayerFixture, public ::testing::WithParamInterface<Unplayable> {};

// Whatever played before stops; the panel says nothing is held, the box says
// why, and the next good file plays.
TEST_P(PlayerUnplayable, ShowsTheBoxAndTheIdlePanel) {
    const auto bad = temp.root() / "song.mp3";
    GetParam().make(bad);
    app->play_mp3(tone);
    ASSERT_TRUE(out->wait_for(kLow));

    PipeRescue rescue(std::filesystem::path(bad.string() + ".pipe"));
    PipeRescue rescue_direct(bad);
    QElapsedTimer clock;
    clock.start();
    app->play_mp3(bad);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(rescue.rescued() || rescue_direct.rescued()) << "play_mp3 waited in open()";

    ASSERT_EQ(dialogs->boxes.size(), 1u);
    const auto& box = dialogs->boxes.front();
    EXPECT_EQ(box.kind, QStringLiteral("error"));
    EXPECT_EQ(box.title, QStringLiteral("Playback Error"));
    const QString prefix = QStringLiteral("Could not play file:\n");
    EXPECT_TRUE(box.text.startsWith(prefix)) << box.text.toStdString();
    EXPECT_GT(box.text.size(), prefix.size()) << "the library's reason is missing";
    EXPECT_EQ(panel(), idle());
    const auto after = out->listen(0.2);
    EXPECT_EQ(after.windows, all(after, kSilence));
    app->toggle_play_pause();
    EXPECT_EQ(panel(), idle());

    app->play_mp3(tone);
    const auto next = out->listen(0.2);
    EXPECT_EQ(next.windows, all(next, kLow));
    EXPECT_EQ(panel(), holding(tone, false));
}

INSTANTIATE_TEST_SUITE_P(, PlayerUnplayable, ::testing::ValuesIn(kUnplayable),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct DamagedFile {
    const char* name;
    bool plays;  // MPEG audio survives the damage; without any, the box shows
};

void PrintTo(const DamagedFile& row, std::ostream* os) {
    *os << row.name;
}

// The shared files of damaged-mp3 beside the project (its README says what each holds),
// played as the list's play button plays them. SDL2_mixer's own tag reader broke
// on the first two; it now gets each file from the first byte after its tag.
const DamagedFile kDamaged[] = {
    {"title-frame-size-too-large.mp3", true},  // crashed the program
    {"utf16-title-odd-length.mp3", true},      // read past a buffer
    {"footer-flag-without-footer.mp3", true},
    // These hold the first MPEG frame alone, the VBR Info frame, which is no
    // audio: the library finds nothing to play.
    {"v23-extended-header.mp3", false},
    {"v24-extended-header-footer.mp3", false},
    {"latin1-text-marked-utf8.mp3", false},
    {"encrypted-cover-frame.mp3", false},
    {"frames-rendered-differently-each-time.mp3", false},
};

// How many of our descriptors are open on `file`; counting them all would also
// count those of the program's own background work.
int descriptors_on(const std::filesystem::path& file) {
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        count += std::filesystem::read_symlink(fd.path(), error) == file ? 1 : 0;
    }
    return count;
}

class PlayerDamaged : public PlayerFixture, public ::testing::WithParamInterface<DamagedFile> {};

// No crash: a file with audio left plays to its end, one without gives the box;
// either way the next file plays.
TEST_P(PlayerDamaged, PlaysWhatIsLeftOrShowsTheBox) {
    if (const auto missing = damaged_mp3_missing()) {
        GTEST_SKIP() << *missing;
    }
    const auto file = temp.root() / GetParam().name;
    std::filesystem::copy_file(damaged_mp3(GetParam().name), file);

    app->play_mp3(file);

    if (GetParam().plays) {
        EXPECT_TRUE(dialogs->boxes.empty()) << dialogs->boxes.front().text.toStdString();
        EXPECT_EQ(panel(), holding(file, false));
        EXPECT_EQ(descriptors_on(file), 1);  // read as it plays
        EXPECT_TRUE(wait_for_end());
    } else {
        ASSERT_EQ(dialogs->boxes.size(), 1u);
        EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Playback Error"));
        EXPECT_TRUE(dialogs->boxes[0].text.startsWith(QStringLiteral("Could not play file:\n")));
        EXPECT_EQ(panel(), idle());
    }
    app->stop_mp3();
    EXPECT_EQ(descriptors_on(file), 0) << "the file was not closed again";
    app->play_mp3(tone);
    const auto next = out->listen(0.2);
    ASSERT_FALSE(next.windows.empty());
    EXPECT_EQ(next.windows, all(next, kLow));
}

INSTANTIATE_TEST_SUITE_P(, PlayerDamaged, ::testing::ValuesIn(kDamaged),
                         [](const auto& param_info) {
                             std::string name = param_info.param.name;
                             name.resize(name.size() - 4);  // ".mp3"
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Tags may follow each other: the library sees none of them, not the damaged
// one behind an empty first tag, nor the tone file's own.
TEST_F(Player, SkipsEveryTagThatBeginsTheFile) {
    if (const auto missing = damaged_mp3_missing()) {
        GTEST_SKIP() << *missing;
    }
    std::ifstream damaged(damaged_mp3("title-frame-size-too-large.mp3"), std::ios::binary);
    std::string damaged_tag(67, '\0');  // its 10-byte header and 57 bytes of frames
    damaged.read(damaged_tag.data(), static_cast<std::streamsize>(damaged_tag.size()));
    std::ifstream tone_file(tone, std::ios::binary);
    const auto file = temp.root() / "tags.mp3";
    std::ofstream(file, std::ios::binary)
        << std::string("ID3\4\0\0\0\0\0\0", 10) << damaged_tag << tone_file.rdbuf();

    app->play_mp3(file);

    EXPECT_TRUE(dialogs->boxes.empty());
    const auto heard = out->listen(0.3);
    ASSERT_FALSE(heard.windows.empty());
    EXPECT_EQ(heard.windows, all(heard, kLow));
}

struct ForeignName {
    const char* name;
    std::string bytes;
    QString caption;  // empty where no text can show the name byte for byte
};

void PrintTo(const ForeignName& row, std::ostream* os) {
    *os << row.name;
}

class PlayerNames : public PlayerFixture, public ::testing::WithParamInterface<ForeignName> {};

TEST_P(PlayerNames, PlayAndShowInTheCaption) {
    const auto file = tone_named(GetParam().bytes);
    app->play_mp3(file);
    const auto heard = out->listen(0.2);
    ASSERT_FALSE(heard.windows.empty());
    EXPECT_EQ(heard.windows, all(heard, kLow));
    EXPECT_EQ(panel(), holding(file, false));
    if (!GetParam().caption.isEmpty()) {
        EXPECT_EQ(app->now_playing_label->text(), GetParam().caption);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , PlayerNames,
    ::testing::Values(ForeignName{"Utf8", "Ünïcødé 東京 ☃ – song.mp3",
                                  QString::fromUtf8("Playing: Ünïcødé 東京 ☃ – song.mp3")},
                      // Linux names are bytes: this one is no UTF-8, and must still load.
                      ForeignName{"Latin1Bytes", "caf\xe9 song.mp3", QString()}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class PlayerWithoutOutput : public PlayerFixture {
protected:
    PlayerWithoutOutput() { audio_driver = "corvalt-no-such-driver"; }
};

// The program starts without an audio output and says why when asked to play.
TEST_F(PlayerWithoutOutput, PlayReportsWhyThereIsNoSound) {
    EXPECT_EQ(panel(), idle());
    move_slider(0.2);

    app->play_mp3(tone);

    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes.front().title, QStringLiteral("Playback Error"));
    EXPECT_EQ(dialogs->boxes.front().text,
              QStringLiteral("Could not play file:\ntone.mp3 cannot be played: Corvalt found no "
                             "sound output when it started. Connect a sound device, then start "
                             "Corvalt again"));
    EXPECT_EQ(panel(), idle());
    app->toggle_play_pause();
    app->stop_mp3();
    EXPECT_EQ(panel(), idle());
}

}  // namespace
}  // namespace corvalt::test
