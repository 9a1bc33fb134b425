// The application's player actions over SDL2_mixer's music stream.
#include "id3/file_tag.h"
#include "id3/id3v2_reader.h"
#include "library/playback_problem.h"
#include "library/replay_gain.h"
#include "library/track_description.h"
#include "platform/fs_path.h"
#include "shell/app.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

namespace {

// Plays one file at a time and keeps the label and the play button in step with the player.
// playing_file and paused are the shared state: play_mp3 sets them once playback has started,
// toggle_play_pause acts on them, and stop_mp3 clears them. play_mp3 stops the file before, loads
// the new one, sets its gain and only then starts it.
const QString kPlayGlyph = QStringLiteral("\u25B6");
const QString kPauseGlyph = QStringLiteral("\u23F8");

}  // namespace

void YouTubeDownloaderApp::play_mp3(const Path& file) {
    auto& music = *platform_.music;
    stop_mp3(false);
    const bool loaded = music.load(file, corvalt::id3v2::audio_start);
    const auto tag = loaded ? corvalt::id3v2::read_file_tag(file) : std::nullopt;
    if (loaded) {
        // Every file at one loudness, where its tag says how.
        music.set_gain(
            corvalt::playback_gain(tag ? corvalt::replay_gain_of(*tag) : corvalt::ReplayGain{}));
    }
    if (!loaded || !music.play_once()) {
        // The decoder's own text is for programmers; the box says what is
        // wrong with the file, found by looking at it.
        qWarning("Playback of %s failed: %s", qUtf8Printable(corvalt::platform::to_display(file)),
                 qUtf8Printable(music.error_text()));
        const QString reason = corvalt::library::playback_problem(file, music.has_output());
        // Nothing is held any more: the panel says so instead of naming the file before.
        stop_mp3();
        platform_.dialogs->show_error(root, QStringLiteral("Playback Error"),
                                      QStringLiteral("Could not play file:\n") + reason);
        return;
    }
    playing_file = file;
    paused = false;
    now_playing_label->setText(QStringLiteral("Playing: ") +
                               corvalt::platform::to_display(file.filename()));
    btn_play_pause->setText(kPauseGlyph);
    playing_track_ = corvalt::library::describe_track(
        file, tag, music.length_seconds(), ++tracks_started_, corvalt::library::art_folder());
    publish_player_state();
}

void YouTubeDownloaderApp::toggle_play_pause() {
    if (!playing_file) {
        return;
    }
    if (paused) {
        platform_.music->resume();
        paused = false;
        btn_play_pause->setText(kPauseGlyph);
    } else {
        platform_.music->pause();
        paused = true;
        btn_play_pause->setText(kPlayGlyph);
    }
    publish_player_state();
}

void YouTubeDownloaderApp::stop_mp3(bool reset_ui) {
    auto& music = *platform_.music;
    if (playing_file || music.is_playing()) {
        music.halt();
        playing_file.reset();
        playing_track_.reset();
        paused = false;
    }
    if (reset_ui) {
        now_playing_label->setText(QStringLiteral("Not Playing"));
        btn_play_pause->setText(kPlayGlyph);
    }
    publish_player_state();
}

void YouTubeDownloaderApp::set_volume(double value) {
    platform_.music->set_volume(value);
    publish_player_state();
}

void YouTubeDownloaderApp::music_stopped() {
    // The news comes of halts too, and may come after the next file started:
    // only a held file that no longer sounds has ended.
    if (playing_file && !platform_.music->is_playing()) {
        stop_mp3();
    }
}
