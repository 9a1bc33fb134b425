// Names the site behind an address for the log.
#include "download/run/site_name.h"

#include "tools/youtube_address.h"

#include <QUrl>

namespace corvalt {

namespace {

QString host_of(const QString& address) {
    return QUrl::fromUserInput(address.trimmed()).host();
}

}  // namespace

QString site_name(const QString& address) {
    if (tools::is_youtube_address(address)) {
        return QStringLiteral("YouTube");
    }
    return host_of(address);
}

QString entry_site_name(const QString& entry_address, const QString& address) {
    // A YouTube listing may give a bare video id, which has no host of its own.
    const QUrl entry(entry_address.trimmed());
    const bool web =
        entry.scheme() == QLatin1String("http") || entry.scheme() == QLatin1String("https");
    return web && !entry.host().isEmpty() ? site_name(entry_address) : site_name(address);
}

}  // namespace corvalt
