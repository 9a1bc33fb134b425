// The real outside parts the application object is given.
#include "platform/platform.h"

namespace corvalt::platform {

Platform Platform::system() {
    Platform p;
    p.dialogs = std::make_unique<QtDialogs>();
    p.browser = std::make_unique<DesktopBrowser>();
    p.music = std::make_unique<SdlMusicStream>();
    p.ytdlp = std::make_unique<YtdlpProcess>();
    p.desktop = std::make_unique<DesktopBus>();
    p.media = std::make_unique<MediaRemote>();
    return p;
}

}  // namespace corvalt::platform
