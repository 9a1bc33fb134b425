// What the run says and does about failures it can repair itself.
#include "download/report/failure_notes.h"

#include <algorithm>

namespace corvalt {

namespace {

bool is_repairable(FailureKind kind) {
    return kind == FailureKind::StaleYtdlp || kind == FailureKind::NoJsRuntime;
}

}  // namespace

void FailureNotes::note(const QString& reason) {
    const FailureKind kind = classify_failure(reason);
    // The run waits the network out, and says so when it gives up.
    if (kind == FailureKind::Other || kind == FailureKind::VideoOnly ||
        kind == FailureKind::Network) {
        return;
    }
    if (std::find(kinds_.begin(), kinds_.end(), kind) == kinds_.end()) {
        kinds_.push_back(kind);
    }
}

QStringList FailureNotes::fix_lines(const RepairTools& repair, const QString& browser) const {
    // Without a key nothing can be decrypted: the keyring's line says it all.
    const bool no_key =
        std::find(kinds_.begin(), kinds_.end(), FailureKind::CookieKeyring) != kinds_.end();
    QStringList lines;
    for (const FailureKind kind : kinds_) {
        if (no_key && kind == FailureKind::CookiesUndecrypted) {
            continue;
        }
        const QString what = is_repairable(kind) && repair ? repair(kind) : QString();
        lines << fix_line(kind, what, browser);
    }
    return lines;
}

namespace {

QString cookie_fix_line(FailureKind kind, const QString& browser) {
    QString line;
    switch (kind) {
        case FailureKind::CookiesUnreadable:
            line = QStringLiteral(
                "%1's cookies could not be read: its cookie database is locked, damaged or "
                "missing. Fix: close %1 and start the download again, or choose another profile "
                "under Browser cookies.");
            break;
        case FailureKind::CookieKeyring:
            line = QStringLiteral(
                "%1's cookies could not be read: the desktop's keyring gave no key for them. "
                "Fix: unlock the keyring and start the download again, or choose another "
                "browser under Browser cookies.");
            break;
        case FailureKind::CookiesUndecrypted:
            line = QStringLiteral(
                "%1's cookies could not be decrypted. Fix: sign in to YouTube again in %1 and "
                "close it, or choose another browser under Browser cookies.");
            break;
        case FailureKind::CookiesRotated:
        default:
            line = QStringLiteral(
                "YouTube no longer accepts %1's cookies: the browser has renewed them. Fix: "
                "sign in to YouTube again in %1, close it, then start the download again.");
            break;
    }
    line = line.arg(browser.isEmpty() ? QStringLiteral("the browser") : browser);
    line[0] = line[0].toUpper();
    return line;
}

}  // namespace

QString fix_line(FailureKind kind, const QString& repair, const QString& browser) {
    const QString done = repair.isEmpty() ? QStringLiteral("update it") : repair;
    switch (kind) {
        case FailureKind::BotCheck:
            return QStringLiteral(
                "YouTube asks for proof that a person is downloading (bot check). Fix: wait a "
                "while, download fewer videos at a time, or choose a signed-in browser under "
                "Browser cookies.");
        case FailureKind::RateLimit:
            return QStringLiteral(
                "YouTube is limiting requests from this computer (rate limit). Fix: wait, up "
                "to an hour, then start the download again.");
        case FailureKind::NoJsRuntime:
            return QStringLiteral(
                       "yt-dlp found no working JavaScript runtime for YouTube's "
                       "player. Fix: %1.")
                .arg(repair.isEmpty() ? QStringLiteral("install deno 2.3.0 or later") : repair);
        case FailureKind::StaleYtdlp:
            return QStringLiteral("This yt-dlp is too old for YouTube. Fix: %1.").arg(done);
        case FailureKind::CookiesUnreadable:
        case FailureKind::CookieKeyring:
        case FailureKind::CookiesUndecrypted:
        case FailureKind::CookiesRotated:
            return cookie_fix_line(kind, browser);
        case FailureKind::VideoOnly:
        case FailureKind::Network:
        case FailureKind::Other:
            break;
    }
    return QString();
}

}  // namespace corvalt
