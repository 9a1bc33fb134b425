// The player on the desktop's media controls: what they may ask of the window,
// and what they are shown of the player.
#include "platform/media_remote.h"
#include "shell/app.h"

#include <QMainWindow>
#include <QSlider>
#include <cmath>

void YouTubeDownloaderApp::start_media_remote() {
    if (!platform_.media) {
        return;
    }
    corvalt::platform::MediaRequests requests;
    requests.raise = [this] {
        root->setWindowState(root->windowState() & ~Qt::WindowMinimized);
        root->show();
        root->raise();
        root->activateWindow();
    };
    // As the window's close button does.
    requests.quit = [this] { root->close(); };
    requests.play_pause = [this] { toggle_play_pause(); };
    requests.play = [this] { toggle_play_pause(); };
    requests.pause = [this] { toggle_play_pause(); };
    requests.stop = [this] { stop_mp3(); };
    // Through the slider, which then sets the volume as a hand on it would.
    requests.set_volume = [this](double value) {
        vol_slider->setValue(static_cast<int>(std::lround(value * vol_slider->maximum())));
    };
    requests.position_us = [this] {
        return static_cast<qint64>(std::llround(platform_.music->position_seconds() * 1e6));
    };
    if (platform_.media->start(std::move(requests))) {
        publish_player_state();
    }
}

void YouTubeDownloaderApp::publish_player_state() {
    if (!platform_.media || vol_slider == nullptr) {
        return;
    }
    using corvalt::platform::PlaybackStatus;
    corvalt::platform::MediaState state;
    state.status = !playing_file ? PlaybackStatus::Stopped
                   : paused      ? PlaybackStatus::Paused
                                 : PlaybackStatus::Playing;
    if (playing_file) {
        state.track = playing_track_;
    }
    state.volume = static_cast<double>(vol_slider->value()) / vol_slider->maximum();
    platform_.media->publish(state);
}
