// Tells whether an address leads yt-dlp to YouTube.
#include "tools/youtube_address.h"

#include <QUrl>

namespace corvalt::tools {

bool is_youtube_address(const QString& address) {
    const QString host = QUrl::fromUserInput(address.trimmed()).host().toLower();
    for (const char* domain : {"youtube.com", "youtu.be", "youtube-nocookie.com"}) {
        const QString name = QString::fromLatin1(domain);
        if (host == name || host.endsWith(QLatin1Char('.') + name)) {
            return true;
        }
    }
    return false;
}

}  // namespace corvalt::tools
