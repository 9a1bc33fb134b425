// The growing pauses after YouTube limits requests.
#include "download/run/request_limit_pause.h"

#include <QLocale>
#include <cmath>

namespace corvalt {

namespace {

constexpr std::chrono::milliseconds kDefaultFirstPause = std::chrono::minutes(5);

}  // namespace

std::chrono::milliseconds first_request_limit_pause() {
    bool ok = false;
    const double seconds = qEnvironmentVariable("CORVALT_RATE_LIMIT_WAIT").trimmed().toDouble(&ok);
    // A day at most, so that doubling it four times stays far from overflow.
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400) {
        return kDefaultFirstPause;
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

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
