// The address whose flat listing gives a channel's videos.
#include "download/plan/videos_address.h"

#include <array>

namespace corvalt {

QString videos_list_address(const QString& address) {
    static const std::array<QString, 4> markers = {QStringLiteral("/channel/"),
                                                   QStringLiteral("/user/"), QStringLiteral("/c/"),
                                                   QStringLiteral("/@")};
    bool is_channel = false;
    for (const QString& marker : markers) {
        is_channel = is_channel || address.contains(marker, Qt::CaseSensitive);
    }
    if (!is_channel) {
        return address;
    }
    QString videos = address;
    while (videos.endsWith(QLatin1Char('/'))) {
        videos.chop(1);
    }
    return videos + QStringLiteral("/videos");
}

}  // namespace corvalt
