#pragma once

#include "platform/private_folder.h"
#include "tools/tool_settings.h"

#include <QString>
#include <filesystem>
#include <functional>

namespace corvalt::platform {
class HttpsFetch;
}

namespace corvalt::tools {

// What an install tells the people waiting for it.
struct InstallEvents {
    // A newer release was found and is on its way in.
    std::function<void()> installing;
    // What is happening now ("Getting yt-dlp 2026.12.10 (34 MB)..."): shown to a
    // run that waits for it.
    std::function<void(const QString& line)> status;
    std::function<void(double fraction)> progress;
    // Always shown: a refused file, a source or key set from outside.
    std::function<void(const QString& line)> notice;
};

struct InstallOutcome {
    enum Result { Installed, Current, Failed };
    // Why a failed install failed, as far as the log tells the kinds apart.
    enum Cause { Other, NoConnection, TooSlow, BadSignature };
    Result result = Failed;
    QString text;  // the version now in place, or why nothing was installed
    Cause cause = Other;
};

// The files of our own tools.
inline std::filesystem::path ytdlp_path(const ToolSettings& s) {
    return s.folder / "yt-dlp";
}
inline std::filesystem::path deno_path(const ToolSettings& s) {
    return s.folder / "deno";
}

// The tool folder, opened from the data home down: each of its folders must be
// a real folder that only this user can change. With `create`, the missing
// ones are made so, and the tool folder itself readable by the owner alone.
// Nothing, with the reason in `error`, when that cannot be.
platform::PrivateFolder open_tool_folder(const ToolSettings& settings, bool create, QString* error);

}  // namespace corvalt::tools
