#pragma once

#include "download/ytdlp/failure_kind.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace corvalt {

// What the program does about a failure it can repair itself (a stale yt-dlp,
// no working JavaScript runtime), or why it cannot.
using RepairTools = std::function<QString(FailureKind kind)>;

// The kinds of failure one run met, so that the run ends with one line per
// kind that names it and the fix, however many entries failed that way.
class FailureNotes {
public:
    void note(const QString& reason);
    // In the order first met; kinds with nothing to do (this video only, or
    // not recognised) give no line. `repair` is asked once per kind it can help.
    // `browser` names the browser whose cookies the run read, if any.
    QStringList fix_lines(const RepairTools& repair, const QString& browser = QString()) const;

private:
    std::vector<FailureKind> kinds_;
};

// The line for one kind; `repair` says what the program does about it, and
// `browser` is the one whose cookies the run read.
QString fix_line(FailureKind kind, const QString& repair, const QString& browser = QString());

}  // namespace corvalt
