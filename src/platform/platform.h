#pragma once

#include "platform/browser.h"
#include "platform/desktop_bus.h"
#include "platform/dialogs.h"
#include "platform/media_remote.h"
#include "platform/music_stream.h"
#include "platform/ytdlp_process.h"

#include <memory>

namespace corvalt::platform {

// The outside parts the application object talks to. The program uses the real
// ones; a test swaps in a replacement only where a real part cannot serve.
struct Platform {
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Browser> browser;
    std::unique_ptr<MusicStream> music;
    std::unique_ptr<YtdlpRunner> ytdlp;
    // May be empty: the desktop is then told nothing.
    std::unique_ptr<DesktopBus> desktop;
    // May be empty: the desktop's media controls then do not see the player.
    std::unique_ptr<MediaRemote> media;

    static Platform system();
};

}  // namespace corvalt::platform
