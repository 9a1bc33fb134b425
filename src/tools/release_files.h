#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>
#include <optional>

namespace corvalt::tools {

// "<base>/latest/download/<asset>", whose redirect names the newest tag.
QUrl latest_asset_url(const QUrl& base, const QString& asset);
// "<base>/download/<tag>/<file>".
QUrl tagged_file_url(const QUrl& base, const QString& tag, const QString& file);

// The tag in `location`, the redirect target of latest_asset_url(), when it is
// "<base>/download/<tag>/<asset>" on the same server and the tag is a plain
// name (letters, digits, ".", "-", "_"), so it cannot lead anywhere else.
std::optional<QString> tag_from_redirect(const QUrl& base, const QString& asset,
                                         const QUrl& location);

// The SHA-256 (lower-case hex) that a sums file in sha256sum's format gives for
// `file_name`, on the one line that names it, without a folder; nothing, with
// the reason in `why`, when no line or more than one line names it, or one
// names it inside a folder.
std::optional<QByteArray> sha256_for(const QByteArray& sums, const QString& file_name,
                                     QString* why);

// The version a yt-dlp prints for --version ("2026.12.10", maybe with a fourth
// part), or nothing when the text is no such version.
std::optional<QVersionNumber> ytdlp_version(const QByteArray& output);
// The version in deno's --version ("deno 2.3.0 (stable, ...)").
std::optional<QVersionNumber> deno_version(const QByteArray& output);
// A release tag as a version: "2026.12.10" or "v2.5.6".
std::optional<QVersionNumber> tag_version(const QString& tag);

// The oldest deno that yt-dlp can use to solve YouTube's challenges.
inline QVersionNumber minimum_deno() {
    return QVersionNumber(2, 3, 0);
}

}  // namespace corvalt::tools
