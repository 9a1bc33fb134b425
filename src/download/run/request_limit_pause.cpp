// The growing pauses after YouTube limits requests.
#include "download/run/request_limit_pause.h"

#include <QLocale>

namespace corvalt {

QString pause_text(std::chrono::milliseconds pause) {
    const auto count = pause.count();
    if (count >= 60000 && count % 60000 == 0) {
        const auto minutes = count / 60000;
        return minutes == 1 ? QStringLiteral("1 minute")
                            : QStringLiteral("%1 minutes").arg(minutes);
    }
    if (count == 1000) {
        return QStringLiteral("1 second");
    }
    // Whole seconds print without a fraction; shorter ones keep what they have.
    return QStringLiteral("%1 seconds").arg(QLocale::c().toString(count / 1000.0, 'g', 12));
}

}  // namespace corvalt
