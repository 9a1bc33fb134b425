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

// The primary key that signs yt-dlp's releases. The program gets the key
// itself from where yt-dlp publishes it and takes it only with this
// fingerprint.
inline QString ytdlp_key_fingerprint() {
    return QStringLiteral("AC0CBBE6848D6A873464AF4E57CF65933B5A7581");
}

// Everything the tools subsystem takes from outside, read once at start.
struct ToolSettings {
    // $XDG_DATA_HOME (or ~/.local/share), from which down every folder of the
    // tool folder must be one that only this user can change.
    std::filesystem::path data_home;
    std::filesystem::path folder;  // our own tools: data_home/corvalt/tools
    QString folder_refused;        // why there is no tool folder at all
    ReleaseSource ytdlp_releases;
    ReleaseSource deno_releases;
    // yt-dlp's repository, whose top holds its release key as public.key.
    ReleaseSource ytdlp_repository;
    // CORVALT_YTDLP_KEY: a file with the one key to take instead (tests, mirrors).
    QString ytdlp_key_file;
    // How long a sums file, a signature or the key may take, and the span over
    // which a tool must arrive at kMinToolRate at least.
    int deadline_ms = 60000;
    QString explicit_ytdlp;  // CORVALT_YTDLP: the user manages their own
    QString ytdlp_asset;     // the release asset for this machine
    QString deno_asset;
    QString machine_refused;  // no official build for this machine
};

// The slowest a tool may arrive, in bytes a second, averaged over any deadline_ms.
constexpr qint64 kMinToolRate = 20 * 1024;

// Why nothing can be fetched from `source` on this machine (no official build
// for it, or an address refused); empty when it can.
inline QString source_refusal(const ToolSettings& settings, const ReleaseSource& source) {
    return !settings.machine_refused.isEmpty() ? settings.machine_refused : source.refused;
}

ToolSettings settings_from_environment();

// $XDG_DATA_HOME, else ~/.local/share. A relative XDG_DATA_HOME is ignored, as
// the XDG rules ask; a HOME that is not an absolute path gives nothing.
std::filesystem::path data_home_path(const char* xdg_data_home, const char* home);

// The release source named by `value` of `variable`, or the official one when
// it is unset. Only HTTPS, or plain HTTP on a loopback host, is accepted.
ReleaseSource release_source(const char* variable, const char* value, const QString& official);

}  // namespace corvalt::tools
