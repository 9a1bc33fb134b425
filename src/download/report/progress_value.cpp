// Reads yt-dlp's percentage texts as fractions for the progress bar.
#include "download/report/progress_value.h"

#include <cmath>

namespace corvalt {

std::optional<double> parse_percent(const QString& text) {
    QString number = text;
    number.remove(QLatin1Char('%'));
    bool ok = false;
    const double value = number.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value / 100.0;
}

std::optional<double> progress_value(const ProgressReport& report) {
    if (report.status != QLatin1String("downloading")) {
        return std::nullopt;
    }
    return parse_percent(report.percent.value_or(QStringLiteral("0%")));
}

}  // namespace corvalt
