// Makes a file name of a title as yt-dlp does.
#include "download/plan/title_file_name.h"

#include <QRegularExpression>

namespace corvalt {

namespace {

// Marks a character that stands in for another, as yt-dlp does, so that a
// run of them collapses and none is left at either end.
constexpr QChar kMark = QChar(u'\x01');

}  // namespace

QChar file_name_look_alike(QChar c) {
    if (c == QLatin1Char('\\')) {
        return QChar(0x29F9);
    }
    if (QStringLiteral("\"*:<>?|").contains(c)) {
        return QChar(c.unicode() + 0xFEE0);
    }
    return c;
}

QString title_file_stem(const QString& title) {
    if (title.isEmpty()) {
        return title;
    }
    static const QRegularExpression time(QStringLiteral("[0-9]+(?::[0-9]+)+"));
    QString text = title;
    QRegularExpressionMatchIterator times = time.globalMatch(title);
    while (times.hasNext()) {
        const QRegularExpressionMatch match = times.next();
        text.replace(match.capturedStart(), match.capturedLength(),
                     match.captured().replace(QLatin1Char(':'), QLatin1Char('_')));
    }
    QString marked;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            marked += kMark;
            marked += QLatin1Char(' ');
        } else if (c == QLatin1Char('/')) {
            marked += QChar(0x29F8);
        } else if (const QChar look_alike = file_name_look_alike(c); look_alike != c) {
            marked += look_alike;
        } else if (c.unicode() < 32 || c.unicode() == 127) {
            continue;
        } else {
            marked += c;
        }
    }
    // A run of line breaks stands as one space; those at either end go, with
    // the spaces, "_" and "-" beside them.
    static const QRegularExpression repeated(QStringLiteral("(\x01 )(?:\x01 )+"));
    static const QRegularExpression ends(
        QStringLiteral("^\x01.(?:\x01.|[ _-])*|(?:\x01.|[ _-])*\x01.$"));
    marked.replace(repeated, QStringLiteral("\\1"));
    marked.replace(ends, QString());
    marked.remove(kMark);
    return marked.isEmpty() ? QStringLiteral("_") : marked;
}

QString fitted_stem(const QString& stem, int max_bytes) {
    QString fitted = stem;
    while (!fitted.isEmpty() && fitted.toUtf8().size() > max_bytes) {
        fitted.chop(fitted.size() >= 2 && fitted.back().isLowSurrogate() ? 2 : 1);
    }
    return fitted;
}

}  // namespace corvalt
