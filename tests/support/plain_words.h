// Tells a log line that speaks to a command-line user or a programmer.
#pragma once

#include <QRegularExpression>
#include <QString>

namespace corvalt::test {

// The first part of `line` that only a command-line user or a programmer could
// read: yt-dlp's advice to its own users (options, "yt-dlp -U", "please
// report"), an extractor tag ("[generic] None:"), Python's types, reprs and
// tracebacks. Empty when there is none.
inline QString command_line_part(const QString& line) {
    static const QRegularExpression parts(
        QStringLiteral(R"(yt-dlp -U|please report|--\w|\[\w+(:\w+)?\]|\bNone:|<urlopen|URLError|)"
                       R"(\w+Error\b|\w+Exception\b|Errno|Traceback|caused by|github\.com|_ssl\.c|)"
                       R"('\w+' object)"),
        QRegularExpression::CaseInsensitiveOption);
    return parts.match(line).captured();
}

}  // namespace corvalt::test
