#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

namespace corvalt::platform {

// How one yt-dlp child ended.
struct YtdlpExit {
    bool started = false;  // false: the program could not be run at all
    int exit_code = -1;    // -1 when it did not exit by itself (a signal ended it)
    QString start_error;   // why it could not be run, when it was not started
    QString last_error;    // its last "ERROR: " line on standard error, without that prefix
    // Its first "WARNING: " lines on standard error, whole, for a caller that
    // reads only the standard output.
    QStringList warnings;
};

// Which of a child's output streams its next() hands on as lines.
enum class ChildOutput {
    // Standard output; standard error goes on to the program's own.
    StandardOutput,
    // Both, as one stream in the order the child wrote them, so that an error
    // line stands where it happened among the child's records.
    Merged,
};

// What a child's output gives next (see YtdlpChild::next()).
struct ChildRead {
    enum class Kind {
        Line,  // one line of its output, in `line`, without the line break
        Tick,  // a wait for output is over; `quiet` is how long the child has said nothing
        End,   // the child has ended and every line of it is read; exit() tells how
    };
    Kind kind = Kind::End;
    QByteArray line;
    std::chrono::milliseconds quiet{0};
};

// One yt-dlp child, started before the moment its output is needed, so that its
// start-up overlaps other work.
class YtdlpChild {
public:
    // A child that is still running is stopped, with everything it started: a
    // caller that has heard enough lets the child go.
    virtual ~YtdlpChild() = default;

    // The child's output (see ChildOutput) one piece at a time, what it wrote
    // first first: each line, a Tick after every wait of up to `wait` for more
    // (its silence counts from the last call that handed out a line returning
    // for more), and End once it has ended, at once for a child that could not
    // be run. A child that runs no real program may never tick.
    virtual ChildRead next(std::chrono::milliseconds wait) = 0;
    // How the child ended, once next() has given End.
    virtual YtdlpExit exit() const = 0;
};

// A child whose standard input stays open until the run has something for it,
// so that it can start before its input is known.
class YtdlpFedChild : public YtdlpChild {
public:
    // Hands `input` to the child's standard input and closes it; the writing
    // goes on while next() waits. False when the child is no longer running, and so
    // will never read it. Called at most once, before next().
    virtual bool feed(const QByteArray& input) = 0;
};

// Which yt-dlp to run and the arguments that go before every run's own.
struct YtdlpCommand {
    QString program = QStringLiteral("yt-dlp");
    QStringList leading_arguments;
};

// Runs yt-dlp as a child process, one per stage of a download run. The
// interface lets the run be driven by something else where the real program
// cannot reach a case.
class YtdlpRunner {
public:
    using CommandSource = std::function<YtdlpCommand()>;

    virtual ~YtdlpRunner() = default;

    // Where each later start() learns which yt-dlp to run; without one it runs
    // `yt-dlp` from PATH. A runner that runs no real program ignores it.
    virtual void set_command_source(CommandSource source) { (void)source; }

    // Starts `yt-dlp` with `arguments` (never through a shell) in `working_dir`
    // (empty: the program's own). A child that could not be run says so in its
    // exit().
    virtual std::unique_ptr<YtdlpChild> start(const QStringList& arguments,
                                              const QString& working_dir,
                                              ChildOutput output = ChildOutput::StandardOutput) = 0;

    // Starts a child as start() does (output merged), whose input comes later
    // through feed(); none from a runner that cannot feed a child.
    virtual std::unique_ptr<YtdlpFedChild> start_fed(const QStringList& arguments,
                                                     const QString& working_dir) {
        (void)arguments;
        (void)working_dir;
        return nullptr;
    }
};

// The real runner: the yt-dlp its command source names, else `yt-dlp` on PATH.
// The source is asked at every start, on the thread that starts the child.
class YtdlpProcess final : public YtdlpRunner {
public:
    void set_command_source(CommandSource source) override { source_ = std::move(source); }
    std::unique_ptr<YtdlpChild> start(const QStringList& arguments, const QString& working_dir,
                                      ChildOutput output) override;
    std::unique_ptr<YtdlpFedChild> start_fed(const QStringList& arguments,
                                             const QString& working_dir) override;

private:
    CommandSource source_;
};

}  // namespace corvalt::platform
