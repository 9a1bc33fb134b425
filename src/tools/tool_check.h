#pragma once

#include "tools/tool_install.h"

#include <QDateTime>

namespace corvalt::tools {

struct CheckReport {
    bool ran = false;  // false: another copy of the program is checking right now
    InstallOutcome ytdlp;
    InstallOutcome deno;
};

// Whether a check at start is due: our yt-dlp or deno is missing, or the last
// check that reached the release server is a day old (or in the future, after
// a clock change).
bool check_is_due(const ToolSettings& settings, const QDateTime& now);

// Brings both tools up to date, one program at a time per tool folder, and
// remembers when it reached the server. Leftovers of a check that was killed
// go first.
CheckReport run_check(const ToolSettings& settings, platform::HttpsFetch& fetch,
                      const InstallEvents& events, const QDateTime& now);

}  // namespace corvalt::tools
