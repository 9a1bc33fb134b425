#include "platform/music_stream.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

namespace corvalt::platform {

SdlMusicStream::~SdlMusicStream() {
    if (output_open_) {
        release();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SdlMusicStream::open_output() {
    if (output_open_) {
        return true;
    }
    // SDL would otherwise turn SIGINT and SIGTERM into events that nobody reads,
    // and the program could no longer be ended by a signal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        open_error_ = error_ = QString::fromUtf8(SDL_GetError());
        return false;
    }
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0) {
        open_error_ = error_ = QString::fromUtf8(Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    output_open_ = true;
    return true;
}

bool SdlMusicStream::load(const std::filesystem::path& file) {
    release();
    if (!output_open_) {
        error_ = open_error_;
        return false;
    }
    music_ = Mix_LoadMUS(file.c_str());
    if (music_ == nullptr) {
        error_ = QString::fromUtf8(Mix_GetError());
        return false;
    }
    return true;
}

bool SdlMusicStream::play_once() {
    if (music_ == nullptr) {
        error_ = output_open_ ? QStringLiteral("No music loaded") : open_error_;
        return false;
    }
    if (Mix_PlayMusic(music_, 1) != 0) {
        error_ = QString::fromUtf8(Mix_GetError());
        release();  // a file that cannot start is not kept
        return false;
    }
    return true;
}

void SdlMusicStream::pause() {
    if (output_open_) {
        Mix_PauseMusic();
    }
}

void SdlMusicStream::resume() {
    if (output_open_) {
        Mix_ResumeMusic();
    }
}

void SdlMusicStream::halt() {
    if (output_open_) {
        Mix_HaltMusic();
    }
    release();
}

bool SdlMusicStream::is_playing() const {
    return output_open_ && Mix_PlayingMusic() != 0;
}

void SdlMusicStream::set_volume(double linear) {
    if (!output_open_) {
        return;
    }
    const double clamped = std::clamp(linear, 0.0, 1.0);
    Mix_VolumeMusic(static_cast<int>(std::lround(clamped * MIX_MAX_VOLUME)));
}

QString SdlMusicStream::error_text() const {
    return error_;
}

void SdlMusicStream::release() {
    if (music_ != nullptr) {
        // Freeing the music that plays halts it first.
        Mix_FreeMusic(music_);
        music_ = nullptr;
    }
}

}  // namespace corvalt::platform
