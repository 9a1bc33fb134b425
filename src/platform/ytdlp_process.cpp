// Runs one yt-dlp child and reads its output line by line.
#include "platform/ytdlp_process.h"

#include "platform/child_setup.h"
#include "platform/output_lines.h"

#include <QProcess>
#include <csignal>
#include <cstdio>
#include <deque>
#include <utility>

namespace corvalt::platform {

namespace {

// After SIGINT, yt-dlp ends its FFmpeg and itself within a moment; a child
// that takes longer than this is killed.
constexpr int kStopGraceMs = 3000;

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

// A child of our own: started at once, read as the caller asks for its lines.
// While the caller does other work, the child may fill its pipe and wait to
// write; nothing is lost, it goes on once it is read.
class ProcessChild final : public YtdlpFedChild {
public:
    ProcessChild(const YtdlpCommand& command, const QStringList& arguments,
                 const QString& working_dir, ChildOutput output, bool fed);
    ~ProcessChild() override { stop_group(process_); }
    ProcessChild(const ProcessChild&) = delete;
    ProcessChild& operator=(const ProcessChild&) = delete;

    ChildRead next(std::chrono::milliseconds wait) override;
    YtdlpExit exit() const override { return exit_; }
    bool feed(const QByteArray& input) override;

private:
    // Takes what the child has written since the last read; `ended`: all of it.
    void read_output(bool ended);

    QProcess process_;
    YtdlpExit exit_;
    ErrorLines errors_;
    QByteArray out_pending_;
    QByteArray err_pending_;
    std::deque<QByteArray> lines_;
    bool ended_ = false;
    // The caller is handling the line it was given last; its silence counts
    // from when it is back.
    bool line_given_ = false;
    std::chrono::steady_clock::time_point last_word_ = std::chrono::steady_clock::now();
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

ChildRead ProcessChild::next(std::chrono::milliseconds wait) {
    const auto now = std::chrono::steady_clock::now();
    if (std::exchange(line_given_, false)) {
        last_word_ = now;
    }
    for (;;) {
        if (!lines_.empty()) {
            ChildRead read{ChildRead::Kind::Line, std::move(lines_.front()), {}};
            lines_.pop_front();
            line_given_ = true;
            return read;
        }
        if (ended_ || !exit_.started) {
            return {};
        }
        const bool running = process_.state() != QProcess::NotRunning;
        if (running) {
            process_.waitForReadyRead(static_cast<int>(wait.count()));
        }
        read_output(!running);
        if (running) {
            return {ChildRead::Kind::Tick,
                    {},
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - last_word_)};
        }
    }
}

bool ProcessChild::feed(const QByteArray& input) {
    if (!exit_.started || process_.state() != QProcess::Running) {
        return false;
    }
    // Buffered: next()'s waits write it as the child reads, so a child
    // that is still starting up cannot hold the run here.
    const bool written = process_.write(input) == input.size();
    process_.closeWriteChannel();
    return written;
}

void ProcessChild::read_output(bool ended) {
    auto on_error_line = [this](const QByteArray& line) {
        // The component's own messages stay on the program's console.
        std::fprintf(stderr, "%s\n", line.constData());
        errors_.take(line, exit_.last_error);
        if (line.startsWith(kWarningPrefix) && exit_.warnings.size() < kMaxWarnings) {
            exit_.warnings << QString::fromUtf8(line).trimmed();
        }
    };
    // Merged output holds the error lines too; the caller gets them all.
    auto on_output_line = [this](const QByteArray& line) {
        errors_.take(line, exit_.last_error);
        lines_.push_back(line);
    };
    // Merged output has no error channel of its own, and Qt warns on every
    // read of one.
    if (process_.processChannelMode() != QProcess::MergedChannels) {
        split_lines(err_pending_, process_.readAllStandardError(), on_error_line);
    }
    split_lines(out_pending_, process_.readAllStandardOutput(), on_output_line);
    if (!ended) {
        return;
    }
    if (!err_pending_.isEmpty()) {
        on_error_line(err_pending_);
    }
    if (!out_pending_.isEmpty()) {
        on_output_line(out_pending_);
    }
    std::fflush(stderr);
    if (process_.exitStatus() == QProcess::NormalExit) {
        exit_.exit_code = process_.exitCode();
    }
    ended_ = true;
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
