// Which entries of a listing a run leaves out without asking for them, and the line that names
// them.
#include "download/plan/left_out_entries.h"

#include <QStringList>
#include <numeric>

namespace corvalt {

std::optional<LeftOutKind> left_out_kind(const EntryRecord& entry, bool signed_in) {
    const QString live = entry.live_status.value_or(QString());
    if (live == QLatin1String("is_upcoming")) {
        return LeftOutKind::Upcoming;
    }
    if (live == QLatin1String("is_live")) {
        return LeftOutKind::LiveNow;
    }
    if (signed_in) {
        return std::nullopt;
    }
    const QString availability = entry.availability.value_or(QString());
    if (availability == QLatin1String("subscriber_only")) {
        return LeftOutKind::MembersOnly;
    }
    if (availability == QLatin1String("premium_only")) {
        return LeftOutKind::PremiumOnly;
    }
    if (availability == QLatin1String("needs_auth")) {
        return LeftOutKind::NeedsSignIn;
    }
    return std::nullopt;
}

int LeftOutCount::total() const {
    return std::accumulate(of_kind.begin(), of_kind.end(), 0);
}

namespace {

QString counted(int count, const char* one, const char* many) {
    return count == 1 ? QStringLiteral("1 ") + QString::fromLatin1(one)
                      : QStringLiteral("%1 ").arg(count) + QString::fromLatin1(many);
}

QString listed(const QStringList& parts) {
    if (parts.size() < 2) {
        return parts.join(QString());
    }
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           parts.last();
}

}  // namespace

QString left_out_line(const LeftOutCount& count) {
    const auto of = [&count](LeftOutKind kind) { return count.of_kind[static_cast<int>(kind)]; };
    QStringList parts;
    if (const int n = of(LeftOutKind::MembersOnly)) {
        parts << counted(n, "members-only video", "members-only videos");
    }
    if (const int n = of(LeftOutKind::PremiumOnly)) {
        parts << counted(n, "premium-only video", "premium-only videos");
    }
    if (const int n = of(LeftOutKind::NeedsSignIn)) {
        parts << counted(n, "video that needs signing in", "videos that need signing in");
    }
    const int for_signed_in =
        of(LeftOutKind::MembersOnly) + of(LeftOutKind::PremiumOnly) + of(LeftOutKind::NeedsSignIn);
    if (for_signed_in > 0) {
        parts.last() +=
            QStringLiteral(" (choose a signed-in browser under Browser cookies to get %1)")
                .arg(for_signed_in == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    }
    if (const int n = of(LeftOutKind::Upcoming)) {
        parts << counted(n, "premiere that has not started yet",
                         "premieres that have not started yet");
    }
    if (const int n = of(LeftOutKind::LiveNow)) {
        parts << counted(n, "stream that is live now", "streams that are live now");
    }
    if (parts.isEmpty()) {
        return QString();
    }
    return QStringLiteral("Left out: ") + listed(parts) + QLatin1Char('.');
}

}  // namespace corvalt
