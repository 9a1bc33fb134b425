// Which yt-dlp a run may give a browser's cookies: only one that keeps each cookie to its own host.
#pragma once

#include "tools/ytdlp_choice.h"

#include <QString>
#include <QVersionNumber>
#include <optional>

namespace corvalt::tools {

// The first release that no longer sends a cookie on to another host after a
// redirect; older ones may hand a site's sign-in to whatever it redirects to.
inline QVersionNumber first_host_bound_cookies() {
    return QVersionNumber(2023, 7, 6);
}

// As yt-dlp names its releases: "2023.07.06", a nightly's fourth part as it is.
QString release_name(const QVersionNumber& version);

bool keeps_cookies_to_their_host(const QVersionNumber& version);

// Why a run must not give a browser's cookies to the yt-dlp of `origin`, whose
// `version` is none when it did not say, and the fix; nothing when it may.
// `repair` says what the program does about its own copy, if anything.
std::optional<QString> browser_cookies_refusal(YtdlpChoice::Origin origin,
                                               const std::optional<QVersionNumber>& version,
                                               const QString& repair);

}  // namespace corvalt::tools
