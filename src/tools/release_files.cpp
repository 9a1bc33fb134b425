// The addresses of a tool's release files.
#include "tools/release_files.h"

#include <QRegularExpression>

namespace corvalt::tools {

namespace {

// Builds the download addresses of a release from a base address, and reads what comes back: a
// redirect, a sums file, a printed version. It works on text alone, and text that does not have
// the expected form gives nothing instead of a guess. The three version readers share
// whole_version, which trims the text, matches the caller's pattern and parses its first capture,
// so a pattern must hold the version in group 1 and be anchored at both ends.
std::optional<QVersionNumber> whole_version(const QString& text, const QRegularExpression& form) {
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return QVersionNumber::fromString(match.captured(1));
}

}  // namespace

QUrl latest_asset_url(const QUrl& base, const QString& asset) {
    QUrl url = base;
    // Only the path changes; scheme, host and port stay those of `base`. The path of `base` must
    // not end in a slash, or the result has two in a row.
    url.setPath(base.path() + QStringLiteral("/latest/download/") + asset);
    return url;
}

QUrl tagged_file_url(const QUrl& base, const QString& tag, const QString& file) {
    QUrl url = base;
    url.setPath(base.path() + QStringLiteral("/download/") + tag + QLatin1Char('/') + file);
    return url;
}

std::optional<QString> tag_from_redirect(const QUrl& base, const QString& asset,
                                         const QUrl& location) {
    // port() is -1 when an address names none, so an explicit ":443" does not equal a base without
    // a port.
    if (location.scheme() != base.scheme() || location.host() != base.host() ||
        location.port() != base.port()) {
        return std::nullopt;
    }
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    const QString prefix = base.path() + QStringLiteral("/download/");
    const QString suffix = QLatin1Char('/') + asset;
    const QString path = location.path();
    if (!path.startsWith(prefix) || !path.endsWith(suffix)) {
        return std::nullopt;
    }
    const QString tag = path.mid(prefix.size(), path.size() - prefix.size() - suffix.size());
    // The pattern allows dots inside a tag, so two in a row need a test of their own: "1..2"
    // passes the pattern and is refused here.
    if (!plain.match(tag).hasMatch() || tag.contains(QStringLiteral(".."))) {
        return std::nullopt;
    }
    return tag;
}

std::optional<QByteArray> sha256_for(const QByteArray& sums, const QString& file_name,
                                     QString* why) {
    // After the 64 hex digits come a space and then a second space or "*", sha256sum's mark for
    // text or binary mode. The mark is not part of the name.
    static const QRegularExpression line(QStringLiteral("^([0-9A-Fa-f]{64}) [ *](.+)$"));
    std::optional<QByteArray> found;
    for (const QString& text : QString::fromUtf8(sums).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text.trimmed());
        const QString name = match.captured(2);
        if (!match.hasMatch()) {
            continue;
        }
        // One such line ends the search, even when a good line was found before it.
        if (name.endsWith(QLatin1Char('/') + file_name)) {
            *why = QStringLiteral("a line names %1 inside a folder (%2)").arg(file_name, name);
            return std::nullopt;
        }
        // A second line is refused even if it gives the same checksum, so the answer never depends
        // on the order of the lines.
        if (name == file_name) {
            if (found) {
                *why = QStringLiteral("more than one line names %1").arg(file_name);
                return std::nullopt;
            }
            // Lower case, because the installers compare this byte for byte with the output of
            // toHex().
            found = match.captured(1).toLower().toLatin1();
        }
    }
    if (!found) {
        *why = QStringLiteral("no line names %1").arg(file_name);
    }
    return found;
}

std::optional<QVersionNumber> ytdlp_version(const QByteArray& output) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}\\.\\d{1,2}\\.\\d{1,2}(\\.\\d+)?)$"));
    return whole_version(QString::fromUtf8(output).section(QLatin1Char('\n'), 0, 0), form);
}

std::optional<QVersionNumber> deno_version(const QByteArray& output) {
    // What follows the number must start with a space, so "deno 2.3.0-rc.1" gives nothing.
    static const QRegularExpression form(QStringLiteral("^deno (\\d+\\.\\d+\\.\\d+)( .*)?$"));
    return whole_version(QString::fromUtf8(output).section(QLatin1Char('\n'), 0, 0), form);
}

std::optional<QVersionNumber> tag_version(const QString& tag) {
    // Takes two to four numbers: "v2.5" becomes 2.5, while "5" and "v2.5.6-rc1" give nothing.
    static const QRegularExpression form(QStringLiteral("^v?(\\d+(\\.\\d+){1,3})$"));
    return whole_version(tag, form);
}

}  // namespace corvalt::tools
