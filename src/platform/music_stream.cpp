#include "platform/music_stream.h"

#include <SDL.h>
#include <SDL_mixer.h>

namespace corvalt::platform {

SdlMusicStream::~SdlMusicStream() {
    if (output_open_) {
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
        error_ = QString::fromUtf8(SDL_GetError());
        return false;
    }
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0) {
        error_ = QString::fromUtf8(Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    output_open_ = true;
    return true;
}

QString SdlMusicStream::error_text() const {
    return error_;
}

}  // namespace corvalt::platform
