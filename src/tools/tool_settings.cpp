// The tools' release addresses and deadlines, from the environment.
#include "tools/tool_settings.h"

#include "platform/https_fetch.h"

#include <QByteArray>
#include <QSysInfo>
#include <cstdlib>

namespace corvalt::tools {

namespace {

// Builds one ToolSettings value from environment variables and the processor type.
// settings_from_environment() hands raw getenv() results, null when unset, to small functions that
// take the value as a parameter, so those functions never read the environment themselves. A value
// that cannot be used does not stop the build: it falls back to a default or leaves its reason in
// one of the refusal texts, which later callers look at.
const char kYtdlpReleases[] = "https://github.com/yt-dlp/yt-dlp/releases";
const char kDenoReleases[] = "https://github.com/denoland/deno/releases";
const char kYtdlpRepository[] = "https://github.com/yt-dlp/yt-dlp";
constexpr int kDefaultDeadlineMs = 60000;

// CORVALT_TOOLS_DEADLINE in seconds, so that tests can give up sooner.
int deadline_from(const char* value) {
    bool number = false;
    const double seconds = QByteArray(value ? value : "").toDouble(&number);
    // Unset, unreadable and out-of-range values give the default: "2.5" becomes 2500 ms, while
    // "0", "3600" and "abc" all become 60000. NaN fails the first comparison and does so too.
    return number && seconds > 0 && seconds < 3600 ? static_cast<int>(seconds * 1000)
                                                   : kDefaultDeadlineMs;
}

}  // namespace

std::filesystem::path data_home_path(const char* xdg_data_home, const char* home) {
    if (xdg_data_home && *xdg_data_home && std::filesystem::path(xdg_data_home).is_absolute()) {
        return std::filesystem::path(xdg_data_home).lexically_normal();
    }
    // The null test comes first because a path cannot be built from a null pointer. An empty HOME
    // counts as relative and gives an empty path too.
    if (!home || !std::filesystem::path(home).is_absolute()) {
        return {};
    }
    return (std::filesystem::path(home) / ".local/share").lexically_normal();
}

ReleaseSource release_source(const char* variable, const char* value, const QString& official) {
    if (!value || !*value) {
        return {QUrl(official), QString(), QString()};
    }
    // StrictMode makes a malformed value an invalid URL instead of repairing it.
    ReleaseSource source{QUrl(QString::fromUtf8(value), QUrl::StrictMode),
                         QString::fromLatin1(variable), QString()};
    // The base stays filled in even when it is refused, so callers must look at `refused` before
    // they use it.
    if (!platform::is_allowed_address(source.base) || source.base.hasQuery() ||
        source.base.hasFragment()) {
        source.refused = QStringLiteral(
                             "%1 is set to %2, which is not an HTTPS address (plain "
                             "HTTP is taken only on this computer's loopback)")
                             .arg(source.variable, QString::fromUtf8(value));
    }
    // "<base>/latest/..." must stay below the base, whatever its last character.
    QString path = source.base.path();
    // A path of "/mirror//" becomes "/mirror", and a bare "/" becomes empty.
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    source.base.setPath(path);
    return source;
}

ToolSettings settings_from_environment() {
    ToolSettings settings;
    settings.data_home = data_home_path(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (settings.data_home.empty()) {
        settings.folder_refused =
            QStringLiteral("HOME is not an absolute path (%1), so Corvalt has no tool folder")
                .arg(QString::fromLocal8Bit(std::getenv("HOME")));
    } else {
        settings.folder = settings.data_home / "corvalt" / "tools";
    }
    settings.ytdlp_releases =
        release_source("CORVALT_YTDLP_RELEASES", std::getenv("CORVALT_YTDLP_RELEASES"),
                       QString::fromLatin1(kYtdlpReleases));
    settings.deno_releases =
        release_source("CORVALT_DENO_RELEASES", std::getenv("CORVALT_DENO_RELEASES"),
                       QString::fromLatin1(kDenoReleases));
    settings.ytdlp_repository =
        release_source("CORVALT_YTDLP_REPOSITORY", std::getenv("CORVALT_YTDLP_REPOSITORY"),
                       QString::fromLatin1(kYtdlpRepository));
    settings.ytdlp_key_file = QString::fromLocal8Bit(std::getenv("CORVALT_YTDLP_KEY"));
    settings.deadline_ms = deadline_from(std::getenv("CORVALT_TOOLS_DEADLINE"));
    // An empty value counts the same as an unset one, since users of this field test it with
    // isEmpty().
    if (const char* explicit_ytdlp = std::getenv("CORVALT_YTDLP")) {
        settings.explicit_ytdlp = QString::fromLocal8Bit(explicit_ytdlp);
    }
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("x86_64")) {
        settings.ytdlp_asset = QStringLiteral("yt-dlp_linux");
        settings.deno_asset = QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
    } else if (cpu == QLatin1String("arm64")) {
        // Qt says "arm64" where the release files say "aarch64".
        settings.ytdlp_asset = QStringLiteral("yt-dlp_linux_aarch64");
        settings.deno_asset = QStringLiteral("deno-aarch64-unknown-linux-gnu.zip");
    } else {
        settings.machine_refused =
            QStringLiteral("yt-dlp and deno publish no build for this computer (%1)").arg(cpu);
    }
    return settings;
}

}  // namespace corvalt::tools
