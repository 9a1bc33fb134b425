#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace corvalt::platform {

// How one yt-dlp child ended.
struct YtdlpExit {
    bool started = false;  // false: the program could not be run at all
    int exit_code = -1;    // -1 when it did not exit by itself (a signal ended it)
    QString start_error;   // why it could not be run, when it was not started
    QString last_error;    // its last "ERROR: " line on standard error, without that prefix
};

// Which of a child's output streams its wait() hands on as lines.
enum class ChildOutput {
    // Standard output; standard error goes on to the program's own.
    StandardOutput,
    // Both, as one stream in the order the child wrote them, so that an error
    // line stands where it happened among the child's records.
    Merged,
};

// One yt-dlp child, started before the moment its output is needed, so that its
// start-up overlaps other work.
class YtdlpChild {
public:
    using LineHandler = std::function<void(const QByteArray& line)>;

    // A child that is still running is stopped, with everything it started.
    virtual ~YtdlpChild() = default;

    // Hands every line of the child's output (see ChildOutput), without the line break,
    // to `on_line` (what it wrote before the call first) and returns once the
    // child has ended. When `on_line` throws, the child and everything it
    // started are stopped before the exception passes on. Called at most once.
    virtual YtdlpExit wait(const LineHandler& on_line) = 0;
};

// Runs yt-dlp as a child process, one per stage of a download run. The
// interface lets the run be driven by something else where the real program
// cannot reach a case.
class YtdlpRunner {
public:
    using LineHandler = YtdlpChild::LineHandler;

    virtual ~YtdlpRunner() = default;

    // Starts `yt-dlp` with `arguments` (never through a shell) in `working_dir`
    // (empty: the program's own). A child that could not be run says so in the
    // result of its wait().
    virtual std::unique_ptr<YtdlpChild> start(const QStringList& arguments,
                                              const QString& working_dir,
                                              ChildOutput output = ChildOutput::StandardOutput) = 0;

    // Starts a child and waits for it.
    YtdlpExit run(const QStringList& arguments, const QString& working_dir,
                  const LineHandler& on_line, ChildOutput output = ChildOutput::StandardOutput) {
        return start(arguments, working_dir, output)->wait(on_line);
    }
};

// The real runner: `yt-dlp` found on PATH.
class YtdlpProcess final : public YtdlpRunner {
public:
    std::unique_ptr<YtdlpChild> start(const QStringList& arguments, const QString& working_dir,
                                      ChildOutput output) override;
};

}  // namespace corvalt::platform
