#include "tools/tool_settings.h"

#include "platform/https_fetch.h"

#include <QSysInfo>
#include <cstdlib>

namespace corvalt::tools {

namespace {

const char kYtdlpReleases[] = "https://github.com/yt-dlp/yt-dlp/releases";
const char kDenoReleases[] = "https://github.com/denoland/deno/releases";

}  // namespace

std::filesystem::path tool_folder_path(const char* xdg_data_home, const char* home) {
    std::filesystem::path data;
    if (xdg_data_home && *xdg_data_home && std::filesystem::path(xdg_data_home).is_absolute()) {
        data = xdg_data_home;
    } else {
        data = std::filesystem::path(home ? home : "") / ".local/share";
    }
    return data / "corvalt" / "tools";
}

ReleaseSource release_source(const char* variable, const char* value, const QString& official) {
    if (!value || !*value) {
        return {QUrl(official), QString(), QString()};
    }
    ReleaseSource source{QUrl(QString::fromUtf8(value), QUrl::StrictMode),
                         QString::fromLatin1(variable), QString()};
    if (!platform::is_allowed_address(source.base) || source.base.hasQuery() ||
        source.base.hasFragment()) {
        source.refused = QStringLiteral(
                             "%1 is set to %2, which is not an HTTPS address (plain "
                             "HTTP is taken only on this computer's loopback)")
                             .arg(source.variable, QString::fromUtf8(value));
    }
    // "<base>/latest/..." must stay below the base, whatever its last character.
    QString path = source.base.path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    source.base.setPath(path);
    return source;
}

ToolSettings settings_from_environment(const QString& shipped_key) {
    ToolSettings settings;
    settings.folder = tool_folder_path(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    settings.ytdlp_releases =
        release_source("CORVALT_YTDLP_RELEASES", std::getenv("CORVALT_YTDLP_RELEASES"),
                       QString::fromLatin1(kYtdlpReleases));
    settings.deno_releases =
        release_source("CORVALT_DENO_RELEASES", std::getenv("CORVALT_DENO_RELEASES"),
                       QString::fromLatin1(kDenoReleases));
    const char* key = std::getenv("CORVALT_YTDLP_KEY");
    settings.key_from_environment = key && *key;
    settings.ytdlp_key = settings.key_from_environment ? QString::fromLocal8Bit(key) : shipped_key;
    if (const char* explicit_ytdlp = std::getenv("CORVALT_YTDLP")) {
        settings.explicit_ytdlp = QString::fromLocal8Bit(explicit_ytdlp);
    }
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("x86_64")) {
        settings.ytdlp_asset = QStringLiteral("yt-dlp_linux");
        settings.deno_asset = QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
    } else if (cpu == QLatin1String("arm64")) {
        settings.ytdlp_asset = QStringLiteral("yt-dlp_linux_aarch64");
        settings.deno_asset = QStringLiteral("deno-aarch64-unknown-linux-gnu.zip");
    } else {
        settings.machine_refused =
            QStringLiteral("yt-dlp and deno publish no build for this computer (%1)").arg(cpu);
    }
    return settings;
}

}  // namespace corvalt::tools
