// Sorts yt-dlp's error messages into the kinds the run acts on.
#include "download/ytdlp/failure_kind.h"

#include <array>
#include <utility>

namespace corvalt {

namespace {

struct Sign {
    const char16_t* words;
    FailureKind kind;
};

// First match wins: "Sign in to confirm you're not a bot" must not read as an
// age check, and "try again later" must not read as a removed video. What yt-dlp
// says of a browser's cookies comes first: those messages quote paths.
constexpr std::array kSigns{
    Sign{u"cookies database", FailureKind::CookiesUnreadable},
    Sign{u"cookies.sqlite", FailureKind::CookiesUnreadable},
    Sign{u"file is not a database", FailureKind::CookiesUnreadable},
    Sign{u"database is locked", FailureKind::CookiesUnreadable},
    Sign{u"database disk image is malformed", FailureKind::CookiesUnreadable},
    Sign{u"no such table", FailureKind::CookiesUnreadable},
    Sign{u"from keyring", FailureKind::CookieKeyring},
    Sign{u"secretstorage not available", FailureKind::CookieKeyring},
    Sign{u"kwallet-query", FailureKind::CookieKeyring},
    Sign{u"NetworkWallet", FailureKind::CookieKeyring},
    Sign{u"cookies: no key found", FailureKind::CookieKeyring},
    Sign{u"could not be decrypted", FailureKind::CookiesUndecrypted},
    Sign{u"failed to decrypt cookie", FailureKind::CookiesUndecrypted},
    Sign{u"cookies are no longer valid", FailureKind::CookiesRotated},
    Sign{u"not a bot", FailureKind::BotCheck},
    Sign{u"HTTP Error 429", FailureKind::RateLimit},
    Sign{u"Too Many Requests", FailureKind::RateLimit},
    Sign{u"rate-limited", FailureKind::RateLimit},
    Sign{u"rate limited", FailureKind::RateLimit},
    Sign{u"try again later", FailureKind::RateLimit},
    Sign{u"No supported JavaScript runtime", FailureKind::NoJsRuntime},
    Sign{u"challenge solving failed", FailureKind::NoJsRuntime},
    Sign{u"Signature solving failed", FailureKind::NoJsRuntime},
    Sign{u"nsig extraction failed", FailureKind::StaleYtdlp},
    Sign{u"Signature extraction failed", FailureKind::StaleYtdlp},
    Sign{u"Unable to extract", FailureKind::StaleYtdlp},
    Sign{u"Requested format is not available", FailureKind::StaleYtdlp},
    Sign{u"Only images are available", FailureKind::StaleYtdlp},
    Sign{u"older than 90 days", FailureKind::StaleYtdlp},
    Sign{u"no such option", FailureKind::StaleYtdlp},
    Sign{u"Private video", FailureKind::VideoOnly},
    Sign{u"video is private", FailureKind::VideoOnly},
    Sign{u"has been removed", FailureKind::VideoOnly},
    Sign{u"no longer available", FailureKind::VideoOnly},
    Sign{u"Video unavailable", FailureKind::VideoOnly},
    Sign{u"age-restricted", FailureKind::VideoOnly},
    Sign{u"confirm your age", FailureKind::VideoOnly},
    Sign{u"members-only", FailureKind::VideoOnly},
    Sign{u"Join this channel", FailureKind::VideoOnly},
    Sign{u"in your country", FailureKind::VideoOnly},
    // The network, last: a message that names the server's answer is about the
    // video, not the way to it. Python's own words, which both versions quote.
    Sign{u"Name or service not known", FailureKind::Network},
    Sign{u"Temporary failure in name resolution", FailureKind::Network},
    Sign{u"No address associated with hostname", FailureKind::Network},
    Sign{u"getaddrinfo failed", FailureKind::Network},
    Sign{u"Connection refused", FailureKind::Network},
    Sign{u"Connection reset", FailureKind::Network},
    Sign{u"Connection aborted", FailureKind::Network},
    Sign{u"Remote end closed connection", FailureKind::Network},
    Sign{u"Connection timed out", FailureKind::Network},
    Sign{u"timed out", FailureKind::Network},
    Sign{u"Network is unreachable", FailureKind::Network},
    Sign{u"No route to host", FailureKind::Network},
    Sign{u"EOF occurred in violation of protocol", FailureKind::Network},
    Sign{u"UNEXPECTED_EOF_WHILE_READING", FailureKind::Network},
    Sign{u"TLS/SSL connection has been closed", FailureKind::Network},
};

}  // namespace

FailureKind classify_failure(const QString& message) {
    for (const Sign& sign : kSigns) {
        if (message.contains(QString::fromUtf16(sign.words), Qt::CaseInsensitive)) {
            return sign.kind;
        }
    }
    return FailureKind::Other;
}

}  // namespace corvalt
