// Whether the chosen yt-dlp may be given a browser's cookies.
#include "tools/cookie_ytdlp.h"

namespace corvalt::tools {

// As yt-dlp names its releases: "2023.07.06", a nightly's fourth part as it is.
QString release_name(const QVersionNumber& version) {
    QString name = QString::number(version.majorVersion());
    for (qsizetype i = 1; i < version.segmentCount(); ++i) {
        // Parts 1 and 2 are padded to two digits and later ones are not: 2023.7.6 becomes
        // "2023.07.06", and a fourth part 1234 is added as ".1234". QVersionNumber::toString()
        // would give "2023.7.6", which is not how the releases are named.
        name +=
            QStringLiteral(".%1").arg(version.segmentAt(i), i < 3 ? 2 : 0, 10, QLatin1Char('0'));
    }
    return name;
}

// Compared part by part, so 2023.3.4 fails, 2023.7.6 passes, and 2023.7.6 with a fourth part
// passes too, as the longer number counts as the greater.
bool keeps_cookies_to_their_host(const QVersionNumber& version) {
    return version >= first_host_bound_cookies();
}

std::optional<QString> browser_cookies_refusal(YtdlpChoice::Origin origin,
                                               const std::optional<QVersionNumber>& version,
                                               const QString& repair) {
    // An unknown version is refused just like an old one. The origin and the repair text shape the
    // message but never the decision.
    if (version && keeps_cookies_to_their_host(*version)) {
        return std::nullopt;
    }
    // Written as the end of a clause, since each case below puts its own subject before it, as in
    // "Corvalt's own copy is 2023.03.04".
    const QString which = version ? QStringLiteral("is ") + release_name(*version)
                                  : QStringLiteral("does not say which version it is");
    const QString signed_out =
        QStringLiteral("or choose None under Browser cookies to download signed out");
    QString line =
        QStringLiteral(
            "Browser cookies need yt-dlp %1 or newer (older ones can send a site's cookies on to "
            "another site)")
            .arg(release_name(first_host_bound_cookies()));
    switch (origin) {
        case YtdlpChoice::Origin::Path:
            // The arguments go in with one call, so a percent sign and digit inside `repair` are
            // not taken for a placeholder. `repair` replaces just the first of the three ways out
            // offered here.
            line += QStringLiteral(
                        "; Corvalt's own copy is not installed yet, and the yt-dlp on PATH %1. "
                        "Fix: %2, set CORVALT_YTDLP to a newer yt-dlp, %3")
                        .arg(which,
                             repair.isEmpty()
                                 ? QStringLiteral("connect to the network and start the "
                                                  "download again once Corvalt has its own copy")
                                 : repair,
                             signed_out);
            break;
        case YtdlpChoice::Origin::Ours:
            line += QStringLiteral(", and Corvalt's own copy %1. Fix: %2, %3")
                        .arg(which, repair.isEmpty() ? QStringLiteral("update it") : repair,
                             signed_out);
            break;
        // `repair` is left out here because it concerns Corvalt's own copy, while this yt-dlp was
        // named by the user.
        case YtdlpChoice::Origin::Environment:
            line += QStringLiteral(
                        ", and the yt-dlp that CORVALT_YTDLP names %1. Fix: set CORVALT_YTDLP to "
                        "a newer yt-dlp or unset it to use Corvalt's own copy, %2")
                        .arg(which, signed_out);
            break;
    }
    return line;
}

}  // namespace corvalt::tools
