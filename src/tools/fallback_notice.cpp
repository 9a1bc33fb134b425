// Words for a run that does without one of our own tools.
#include "tools/fallback_notice.h"

#include "tools/cookie_ytdlp.h"

namespace corvalt::tools {

namespace {

// What went wrong with `tools` ("yt-dlp", "yt-dlp and deno"), in the user's terms.
QString trouble(const QString& tools, const InstallOutcome& outcome) {
    switch (outcome.cause) {
        case InstallOutcome::BadSignature:
            return QStringLiteral(
                       "Corvalt refused its own %1: the download failed its signature check")
                .arg(tools);
        case InstallOutcome::NoConnection:
            return QStringLiteral("Corvalt could not fetch its own %1 (no network)").arg(tools);
        case InstallOutcome::TooSlow:
            return QStringLiteral(
                       "Corvalt could not fetch its own %1 (the connection was too slow)")
                .arg(tools);
        case InstallOutcome::Other:
            break;
    }
    return QStringLiteral("Corvalt could not fetch its own %1 (%2)").arg(tools, outcome.text);
}

QString instead_of_ytdlp(const FallbackState& state) {
    if (!state.path_ytdlp_found) {
        return QStringLiteral(
            "there is no yt-dlp on PATH either, so no download can start until "
            "it can.");
    }
    if (state.path_ytdlp_version) {
        return QStringLiteral("it uses the yt-dlp on PATH, %1, until it can.")
            .arg(release_name(*state.path_ytdlp_version));
    }
    return QStringLiteral("it uses the yt-dlp on PATH until it can.");
}

bool alike(const InstallOutcome& a, const InstallOutcome& b) {
    return a.cause == b.cause && (a.cause != InstallOutcome::Other || a.text == b.text);
}

}  // namespace

QStringList fallback_lines(const FallbackState& state) {
    const QString deno_instead = QStringLiteral("yt-dlp goes on without it until it can.");
    if (state.without_ytdlp && state.without_deno && alike(state.ytdlp, state.deno)) {
        return {trouble(QStringLiteral("yt-dlp and deno"), state.ytdlp) + QStringLiteral("; ") +
                instead_of_ytdlp(state)};
    }
    QStringList lines;
    if (state.without_ytdlp) {
        lines << trouble(QStringLiteral("yt-dlp"), state.ytdlp) + QStringLiteral("; ") +
                     instead_of_ytdlp(state);
    }
    if (state.without_deno) {
        lines << trouble(QStringLiteral("deno"), state.deno) + QStringLiteral("; ") + deno_instead;
    }
    return lines;
}

}  // namespace corvalt::tools
