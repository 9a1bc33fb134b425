#pragma once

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
    Result result = Failed;
    QString text;  // the version now in place, or why nothing was installed
};

// The files of our own tools.
inline std::filesystem::path ytdlp_path(const ToolSettings& s) {
    return s.folder / "yt-dlp";
}
inline std::filesystem::path deno_path(const ToolSettings& s) {
    return s.folder / "deno";
}

// Creates the tool folder, readable by the owner alone; the reason when it cannot.
QString prepare_tool_folder(const std::filesystem::path& folder);

// Brings our yt-dlp up to the newest release: the tag from the release
// address, the sums file checked against the trusted key, the asset against
// the sums, a --version run of it, and only then into place, the old copy kept
// as "yt-dlp.previous". A file that fails a check is deleted and named.
InstallOutcome install_ytdlp(const ToolSettings& settings, platform::HttpsFetch& fetch,
                             const InstallEvents& events);
// Likewise for deno, whose releases publish a sha256sum file beside each
// archive (and no signature): its HTTPS address is the trust there.
InstallOutcome install_deno(const ToolSettings& settings, platform::HttpsFetch& fetch,
                            const InstallEvents& events);

}  // namespace corvalt::tools
