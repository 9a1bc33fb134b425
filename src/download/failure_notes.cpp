#include "download/failure_notes.h"

#include <algorithm>

namespace corvalt {

namespace {

// Gathers the kinds of failure a run meets and turns them into lines of advice. note() classifies
// each reason and keeps its kind once, in the order first met. fix_lines() then walks that list,
// asks the repair function about the kinds this check lets through, and has fix_line() word each
// one.
bool is_repairable(FailureKind kind) {
    return kind == FailureKind::StaleYtdlp || kind == FailureKind::NoJsRuntime;
}

}  // namespace

void FailureNotes::note(const QString& reason) {
    const FailureKind kind = classify_failure(reason);
    if (kind == FailureKind::Other || kind == FailureKind::VideoOnly) {
        return;
    }
    if (std::find(kinds_.begin(), kinds_.end(), kind) == kinds_.end()) {
        kinds_.push_back(kind);
    }
}

QStringList FailureNotes::fix_lines(const RepairTools& repair) const {
    QStringList lines;
    for (const FailureKind kind : kinds_) {
        const QString what = is_repairable(kind) && repair ? repair(kind) : QString();
        lines << fix_line(kind, what);
    }
    return lines;
}

QString fix_line(FailureKind kind, const QString& repair) {
    const QString done = repair.isEmpty() ? QStringLiteral("update it") : repair;
    switch (kind) {
        case FailureKind::BotCheck:
            return QStringLiteral(
                "YouTube asks for proof that a person is downloading (bot check). Fix: wait a "
                "while, download fewer videos at a time, or use the cookies of a browser that "
                "is signed in to YouTube.");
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
        case FailureKind::VideoOnly:
        case FailureKind::Other:
            break;
    }
    return QString();
}

}  // namespace corvalt
