#pragma once

#include <QString>

namespace corvalt {

// What kind of trouble one of yt-dlp's error messages is, as far as the user can
// do something about it. The site's wording changes between versions, so the
// match is loose: a few telling words each.
enum class FailureKind {
    Other,        // nothing we recognise: the entry's own reason says it all
    VideoOnly,    // private, removed, age-restricted, members-only, not in this country
    BotCheck,     // the site wants proof that a person is asking
    RateLimit,    // the site answers too many requests with a refusal for a while
    NoJsRuntime,  // yt-dlp found no JavaScript runtime to solve the player's challenges
    StaleYtdlp,   // yt-dlp no longer understands the site
    // The chosen browser's cookies:
    CookiesUnreadable,   // its cookie database is locked, damaged or gone
    CookieKeyring,       // the desktop's keyring gave no key for them
    CookiesUndecrypted,  // they could not be decrypted
    CookiesRotated,      // the site no longer takes them: the browser has renewed them
    // The way to the site: a name that does not resolve, a connection refused,
    // reset or timed out, no route, a TLS handshake cut off.
    Network,
};

FailureKind classify_failure(const QString& message);

inline bool is_cookie_trouble(FailureKind kind) {
    return kind == FailureKind::CookiesUnreadable || kind == FailureKind::CookieKeyring ||
           kind == FailureKind::CookiesUndecrypted || kind == FailureKind::CookiesRotated;
}

// Bot checks and rate limits pass with time: the run waits them out.
inline bool is_request_limit(FailureKind kind) {
    return kind == FailureKind::BotCheck || kind == FailureKind::RateLimit;
}

}  // namespace corvalt
