#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvalt::platform {

// How one yt-dlp child ended.
struct YtdlpExit {
    bool started = false;  // false: the program could not be run at all
    int exit_code = -1;    // -1 when it did not exit by itself (a signal ended it)
    QString start_error;   // why it could not be run, when it was not started
    QString last_error;    // its last "ERROR: " line on standard error, without that prefix
};

// Runs yt-dlp as a child process, one call per stage of a download run. The
// interface lets the run be driven by something else where the real program
// cannot reach a case.
class YtdlpRunner {
public:
    using LineHandler = std::function<void(const QByteArray& line)>;

    virtual ~YtdlpRunner() = default;

    // Runs `yt-dlp` with `arguments` (never through a shell) in `working_dir`
    // (empty: the program's own) and hands every line of its standard output,
    // without the line break, to `on_line` as it arrives. Returns once the child
    // has ended. When `on_line` throws, the child and everything it started are
    // stopped before the exception passes on.
    virtual YtdlpExit run(const QStringList& arguments, const QString& working_dir,
                          const LineHandler& on_line) = 0;
};

// The real runner: `yt-dlp` found on PATH.
class YtdlpProcess final : public YtdlpRunner {
public:
    YtdlpExit run(const QStringList& arguments, const QString& working_dir,
                  const LineHandler& on_line) override;
};

}  // namespace corvalt::platform
