// The application's player actions over SDL2_mixer's music stream.
#include "shell/app.h"

#include <QLabel>
#include <QPushButton>

void YouTubeDownloaderApp::play_mp3(const Path& file) {
    (void)file;
}

void YouTubeDownloaderApp::toggle_play_pause() {}

void YouTubeDownloaderApp::stop_mp3(bool reset_ui) {
    if (reset_ui) {
        now_playing_label->setText(QStringLiteral("Not Playing"));
        btn_play_pause->setText(QStringLiteral("\u25B6"));
    }
}

void YouTubeDownloaderApp::set_volume(double value) {
    (void)value;
}
