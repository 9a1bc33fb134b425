#pragma once

#include "download/ytdlp/progress_report.h"

#include <QString>
#include <optional>

namespace corvalt {

// Reads a percentage text such as " 42.5%" as a fraction (0.425), without
// clamping. A text that is no number (a placeholder such as "N/A") gives none.
std::optional<double> parse_percent(const QString& text);

// The progress value that a report moves the bar to: its percentage while the
// status is "downloading" ("0%" when it carries none); none for any other report.
std::optional<double> progress_value(const ProgressReport& report);

}  // namespace corvalt
