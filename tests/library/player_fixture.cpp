// The application with the player panel and real files to play.
#include "player_fixture.h"

#include "platform/fs_path.h"
#include "support/wait.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <ostream>

namespace corvalt::test {

namespace {

// Prepares and drives the application for tests that listen to its output. Once per test suite
// FFmpeg renders the MP3 files into a shared temporary directory; if that fails, media_problem
// keeps the reason and SetUp skips the tests with it. For each test SetUp points SDL at an output
// file, builds the application, and hands the format the mixer really opened to DiskOutput. The
// remaining helpers read the panel as one value, build the values to compare it with, and move the
// slider.
QTemporaryDir* media_dir = nullptr;
QString media_problem;  // why the MP3 files could not be made, when they could not

// Makes a mono MP3 from an FFmpeg expression of the time `t`.
bool make_mp3(const std::filesystem::path& file, const QString& expression, double seconds) {
    QProcess ffmpeg;
    // FFmpeg reports errors on stderr; merging the channels lets readAll() below pick them up for
    // the message.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc=%1:s=44100:d=%2").arg(expression).arg(seconds),
         QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
         QStringLiteral("128k"), QString::fromStdString(file.string())});
    // False covers both a failed start and a run over 30 s; in the latter case kill() ends the
    // process.
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
        ffmpeg.kill();
        media_problem = QStringLiteral("FFmpeg could not make a test MP3: ") +
                        QString::fromLocal8Bit(ffmpeg.readAll());
        return false;
    }
    return true;
}

}  // namespace

std::filesystem::path PlayerFixture::tone;
std::filesystem::path PlayerFixture::short_tone;
std::filesystem::path PlayerFixture::silence;
std::filesystem::path PlayerFixture::quiet_tone;

// The files are made in one && chain, which stops at the first failure, so media_problem names
// that one.
void PlayerFixture::SetUpTestSuite() {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        media_problem = QStringLiteral("ffmpeg is not on PATH");
        return;
    }
    media_dir = new QTemporaryDir();
    const std::filesystem::path dir = media_dir->path().toStdString();
    // The tone changes from 500 to 2000 Hz at 0.8 s, when both sines have completed whole cycles
    // (400 and 1600), so the wave does not jump there. The two pitches lie on either side of
    // DiskOutput's 1000 Hz limit.
    tone = dir / "tone.mp3";
    short_tone = dir / "short.mp3";
    silence = dir / "silence.mp3";
    quiet_tone = dir / "quiet.mp3";
    (void)(make_mp3(tone, QStringLiteral("0.5*sin(2*PI*if(lt(t\\,0.8)\\,500\\,2000)*t)"), 2.4) &&
           make_mp3(short_tone, QStringLiteral("0.5*sin(2*PI*500*t)"), 0.5) &&
           make_mp3(silence, QStringLiteral("0"), 1.0) &&
           make_mp3(quiet_tone, QStringLiteral("0.1*sin(2*PI*500*t)"), 2.4));
}

void PlayerFixture::TearDownTestSuite() {
    delete media_dir;
    media_dir = nullptr;
}

void PlayerFixture::SetUp() {
    if (!media_problem.isEmpty()) {
        GTEST_SKIP() << media_problem.toStdString();
    }
    const auto output_file = temp.root() / "output.raw";
    // The test main asks for the dummy driver without overwriting; these win.
    setenv("SDL_AUDIODRIVER", audio_driver.c_str(), 1);
    // Both variables must be set before make_app(), because SDL reads them when it opens the
    // audio.
    setenv("SDL_DISKAUDIOFILE", output_file.c_str(), 1);
    AppFixture::SetUp();
    make_app();
    // With another driver `out` stays null, so such tests can check only the panel and the boxes.
    if (audio_driver != "disk") {
        return;
    }
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    // Zero means that no audio is open. Otherwise this gives the actual rate and channel count, on
    // which DiskOutput's byte positions and pitches depend.
    if (Mix_QuerySpec(&rate, &format, &channels) == 0) {
        GTEST_SKIP() << "SDL's disk audio driver could not be opened: " << SDL_GetError();
    }
    if (format != AUDIO_S16SYS) {
        GTEST_SKIP() << "the audio output is not 16-bit, which the tests read";
    }
    out = std::make_unique<DiskOutput>(output_file, rate, channels);
}

// copy_file throws if the target exists, so a name can be used only once per test.
std::filesystem::path PlayerFixture::tone_named(const std::string& name) const {
    const auto copy = temp.root() / name;
    std::filesystem::copy_file(tone, copy);
    return copy;
}

PlayerFixture::Panel PlayerFixture::panel() const {
    return {app->playing_file, app->paused, app->now_playing_label->text(),
            app->btn_play_pause->text()};
}

// The glyph shows what a press would do: the triangle while paused, the bars while playing. idle()
// has the triangle too, and differs by its caption and empty file.
PlayerFixture::Panel PlayerFixture::holding(const std::filesystem::path& file, bool paused) {
    return {file, paused, QStringLiteral("Playing: ") + platform::to_display(file.filename()),
            paused ? QStringLiteral("\u25B6") : QStringLiteral("\u23F8")};
}

PlayerFixture::Panel PlayerFixture::idle() {
    return {std::nullopt, false, QStringLiteral("Not Playing"), QStringLiteral("\u25B6")};
}

bool PlayerFixture::wait_for_end() const {
    return wait_until([this] { return !music_plays(); }, 10000);
}

void PlayerFixture::move_slider(double fraction) {
    // Rounds because a product can fall just short: with a maximum of 100, 0.29 gives 28.999...,
    // which a bare cast would cut to 28.
    app->vol_slider->setValue(static_cast<int>(std::lround(fraction * app->vol_slider->maximum())));
}

// GoogleTest finds this by its argument's namespace and uses it to print panels when a comparison
// fails.
void PrintTo(const PlayerPanel& panel, std::ostream* os) {
    *os << "{file=" << (panel.playing_file ? panel.playing_file->string() : "(none)")
        << " paused=" << panel.paused << " caption=\"" << panel.caption.toStdString()
        << "\" glyph=\"" << panel.glyph.toStdString() << "\"}";
}

}  // namespace corvalt::test
