// What the log says when a run must do without one of our own tools.
#pragma once

#include "tools/tool_install.h"

#include <QString>
#include <QStringList>
#include <QVersionNumber>
#include <optional>

namespace corvalt::tools {

// After a check: which of our tools the runs go without, why, and what they use instead.
struct FallbackState {
    // Our yt-dlp is not there for runs (and CORVALT_YTDLP names none), after
    // `ytdlp` failed; what is on PATH instead.
    bool without_ytdlp = false;
    InstallOutcome ytdlp;
    bool path_ytdlp_found = false;
    std::optional<QVersionNumber> path_ytdlp_version;
    // Our deno is not there, after `deno` failed.
    bool without_deno = false;
    InstallOutcome deno;
};

// The lines that say so, one for both tools when they failed alike, e.g.
// "Corvalt could not fetch its own yt-dlp (no network); it uses the yt-dlp on
// PATH, 2023.03.04, until it can." Nothing when the runs have both tools.
QStringList fallback_lines(const FallbackState& state);

}  // namespace corvalt::tools
