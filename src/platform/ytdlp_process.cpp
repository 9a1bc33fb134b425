// Runs one yt-dlp child and reads its output line by line.
#include "platform/ytdlp_process.h"

#include "platform/child_setup.h"
#include "platform/output_lines.h"

#include <QProcess>
#include <csignal>
#include <cstdio>

namespace corvalt::platform {

namespace {

// After SIGINT, yt-dlp ends its FFmpeg and itself within a moment; a child
// that takes longer than this is killed.
constexpr int kStopGraceMs = 3000;
constexpr int kPollMs = 100;

const QByteArray kErrorPrefix = QByteArrayLiteral("ERROR: ");
const QByteArray kWarningPrefix = QByteArrayLiteral("WARNING: ");
// Enough for what a listing warns of; a child that warns on and on is not
// kept in memory.
constexpr qsizetype kMaxWarnings = 50;

// Stops the child's whole process group: SIGINT first, SIGKILL if it lingers.
void stop_group(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    const auto group = static_cast<pid_t>(process.processId());
    if (group <= 0) {
        process.kill();
        process.waitForFinished(kStopGraceMs);
        return;
    }
    ::kill(-group, SIGINT);
    if (!process.waitForFinished(kStopGraceMs)) {
        ::kill(-group, SIGKILL);
        process.waitForFinished(kStopGraceMs);
    }
    // Anything of the group that outlived yt-dlp itself.
    ::kill(-group, SIGKILL);
}

// Keeps the last error a child named: an "ERROR: " line, or the last line of a
// Python traceback, which is all that older releases write when something
// fails before their own error handling is set up (a browser's cookies that
// cannot be read, for one).
class ErrorLines {
public:
    void take(const QByteArray& line, QString& last_error) {
        if (line.startsWith(kErrorPrefix)) {
            last_error = QString::fromUtf8(line.mid(kErrorPrefix.size())).trimmed();
            in_traceback_ = false;
        } else if (line.startsWith("Traceback (most recent call last):")) {
            in_traceback_ = true;
        } else if (in_traceback_ && !line.isEmpty() && line.front() != ' ') {
            // The exception itself; a chained one's traceback follows its note.
            last_error = QString::fromUtf8(line).trimmed();
            in_traceback_ = false;
        }
    }

private:
    bool in_traceback_ = false;
};

// A child of our own: started at once, read while the caller waits for it.
// While the caller does other work, the child may fill its pipe and wait to
// write; nothing is lost, it goes on once it is read.
class ProcessChild final : public YtdlpFedChild {
public:
    ProcessChild(const YtdlpCommand& command, const QStringList& arguments,
                 const QString& working_dir, ChildOutput output, bool fed);
    ~ProcessChild() override { stop_group(process_); }
    ProcessChild(const ProcessChild&) = delete;
    ProcessChild& operator=(const ProcessChild&) = delete;

    YtdlpExit wait(const LineHandler& on_line) override;
    bool feed(const QByteArray& input) override;
    void watch(Watch watch) override { watch_ = std::move(watch); }

private:
    void read_until_end(const LineHandler& on_line);

    QProcess process_;
    YtdlpExit exit_;
    ErrorLines errors_;
    Watch watch_;
};

ProcessChild::ProcessChild(const YtdlpCommand& command, const QStringList& arguments,
                           const QString& working_dir, ChildOutput output, bool fed) {
    process_.setProgram(command.program);
    if (output == ChildOutput::Merged) {
        // One pipe for both: the child's writes arrive in the order it made them.
        process_.setProcessChannelMode(QProcess::MergedChannels);
    }
    process_.setArguments(command.leading_arguments + arguments);
    if (!working_dir.isEmpty()) {
        process_.setWorkingDirectory(working_dir);
    }
    if (!fed) {
        process_.setStandardInputFile(QProcess::nullDevice());
    }
    // One signal reaches yt-dlp and its FFmpeg. SIGINT when we end, not
    // SIGTERM: on SIGTERM yt-dlp dies at once and leaves its FFmpeg running.
    set_up_child(process_, {SIGINT, /*own_group=*/true});

    process_.start();
    if (!process_.waitForStarted(-1)) {
        exit_.start_error = process_.errorString();
        return;
    }
    exit_.started = true;
}

YtdlpExit ProcessChild::wait(const LineHandler& on_line) {
    if (!exit_.started) {
        return exit_;
    }
    try {
        read_until_end(on_line);
    } catch (...) {
        stop_group(process_);
        throw;
    }
    if (process_.exitStatus() == QProcess::NormalExit) {
        exit_.exit_code = process_.exitCode();
    }
    return exit_;
}

bool ProcessChild::feed(const QByteArray& input) {
    if (!exit_.started || process_.state() != QProcess::Running) {
        return false;
    }
    // Buffered: the wait()'s polling writes it as the child reads, so a child
    // that is still starting up cannot hold the run here.
    const bool written = process_.write(input) == input.size();
    process_.closeWriteChannel();
    return written;
}

void ProcessChild::read_until_end(const LineHandler& on_line) {
    QByteArray out_pending;
    QByteArray err_pending;
    auto on_error_line = [this](const QByteArray& line) {
        // The component's own messages stay on the program's console.
        std::fprintf(stderr, "%s\n", line.constData());
        errors_.take(line, exit_.last_error);
        if (line.startsWith(kWarningPrefix) && exit_.warnings.size() < kMaxWarnings) {
            exit_.warnings << QString::fromUtf8(line).trimmed();
        }
    };
    // Merged output holds the error lines too; the handler sees them all.
    auto last_word = std::chrono::steady_clock::now();
    auto on_output_line = [this, &on_line, &last_word](const QByteArray& line) {
        errors_.take(line, exit_.last_error);
        on_line(line);
        last_word = std::chrono::steady_clock::now();
    };
    for (;;) {
        const bool running = process_.state() != QProcess::NotRunning;
        if (running) {
            process_.waitForReadyRead(kPollMs);
            if (watch_) {
                watch_(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - last_word));
            }
        }
        // Merged output has no error channel of its own, and Qt warns on every
        // read of one.
        if (process_.processChannelMode() != QProcess::MergedChannels) {
            split_lines(err_pending, process_.readAllStandardError(), on_error_line);
        }
        split_lines(out_pending, process_.readAllStandardOutput(), on_output_line);
        if (!running) {
            break;
        }
    }
    if (!err_pending.isEmpty()) {
        on_error_line(err_pending);
    }
    if (!out_pending.isEmpty()) {
        on_output_line(out_pending);
    }
    std::fflush(stderr);
}

}  // namespace

std::unique_ptr<YtdlpChild> YtdlpProcess::start(const QStringList& arguments,
                                                const QString& working_dir, ChildOutput output) {
    return std::make_unique<ProcessChild>(source_ ? source_() : YtdlpCommand(), arguments,
                                          working_dir, output, false);
}

std::unique_ptr<YtdlpFedChild> YtdlpProcess::start_fed(const QStringList& arguments,
                                                       const QString& working_dir) {
    return std::make_unique<ProcessChild>(source_ ? source_() : YtdlpCommand(), arguments,
                                          working_dir, ChildOutput::Merged, true);
}

}  // namespace corvalt::platform
