// What a run tells the desktop: its overall progress, how often, and its end.
#include "download/report/desktop_report.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace corvalt {

std::optional<double> overall_progress(int current, int total, double transfer) {
    if (total <= 0) {
        return std::nullopt;
    }
    // Before the first entry's line, and between a retry's lines, `current` may
    // still be 0; a transfer's report may read past 100%.
    const int behind = std::clamp(current - 1, 0, total);
    const double share = std::isfinite(transfer) ? std::clamp(transfer, 0.0, 1.0) : 0.0;
    return std::min(1.0, (behind + share) / total);
}

bool LauncherProgressFilter::should_send(std::optional<double> progress) {
    if (progress.has_value() == sent_.has_value() &&
        (!progress || std::abs(*progress - *sent_) < kStep)) {
        return false;
    }
    sent_ = progress;
    return true;
}

QString run_end_text(int downloaded, int failed) {
    // The program speaks English, and groups its numbers so, whatever the desktop's language.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    if (downloaded == 0 && failed == 0) {
        return QStringLiteral("Nothing new to download");
    }
    QString text = QStringLiteral("%1 downloaded").arg(english.toString(downloaded));
    if (failed > 0) {
        text += QStringLiteral(", %1 failed").arg(english.toString(failed));
    }
    return text;
}

bool notify_at_run_end(bool application_active, bool main_window_active) {
    return !(application_active && main_window_active);
}

}  // namespace corvalt
