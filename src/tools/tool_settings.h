#pragma once

#include <QString>
#include <QUrl>
#include <filesystem>
#include <optional>

namespace corvalt::tools {

// Where a tool's releases come from: a folder with GitHub's release layout
// below it ("latest/download/<asset>" redirects to "download/<tag>/<asset>").
struct ReleaseSource {
    QUrl base;
    QString variable;  // the environment variable that set it; empty: the official address
    QString refused;   // why the variable's value is not used; the source is then unusable
};

// Everything the tools subsystem takes from outside, read once at start.
struct ToolSettings {
    std::filesystem::path folder;  // our own tools
    ReleaseSource ytdlp_releases;
    ReleaseSource deno_releases;
    QString ytdlp_key;  // armoured public key that signs yt-dlp's sums
    bool key_from_environment = false;
    QString explicit_ytdlp;  // CORVALT_YTDLP: the user manages their own
    QString ytdlp_asset;     // the release asset for this machine
    QString deno_asset;
    QString machine_refused;  // no official build for this machine
};

// Why nothing can be fetched from `source` on this machine (no official build
// for it, or an address refused); empty when it can.
inline QString source_refusal(const ToolSettings& settings, const ReleaseSource& source) {
    return !settings.machine_refused.isEmpty() ? settings.machine_refused : source.refused;
}

// `shipped_key` is the release key that comes with the program.
ToolSettings settings_from_environment(const QString& shipped_key);

// $XDG_DATA_HOME/corvalt/tools, else ~/.local/share/corvalt/tools. A relative
// XDG_DATA_HOME is ignored, as the XDG rules ask.
std::filesystem::path tool_folder_path(const char* xdg_data_home, const char* home);

// The release source named by `value` of `variable`, or the official one when
// it is unset. Only HTTPS, or plain HTTP on a loopback host, is accepted.
ReleaseSource release_source(const char* variable, const char* value, const QString& official);

}  // namespace corvalt::tools
