// What ends a download run before its end: a failure, the user's Stop, a child's silence.
#pragma once

#include <QString>
#include <chrono>
#include <stdexcept>

namespace corvalt {

// A failure that ends a download run; its text follows "Error: " in the log.
// A failed write ends it as a WriteFailure, whose line says how far it came.
class RunFailure : public std::runtime_error {
public:
    explicit RunFailure(const QString& text) : std::runtime_error(text.toUtf8().toStdString()) {}
};

// A yt-dlp child that failed the run, with its own `message` (see failure_text()).
class YtdlpFailure : public RunFailure {
public:
    explicit YtdlpFailure(const QString& message) : RunFailure(message), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Stop was clicked: the run ends there, with "Error: Stopped" when the stop
// cut something off (a transfer, a conversion, a pause, a download yet to
// land), and without a word between entries or during a listing.
struct RunStopped {
    bool said = false;
};

// How long the run waits for a child's next line before it looks at the Stop
// button and the child's silence again.
inline constexpr std::chrono::milliseconds kChildTick{100};

// Ends the run when Stop was clicked; `at_work`: it cuts something off.
inline void end_if_stopped(bool stop_requested, bool at_work) {
    if (stop_requested) {
        throw RunStopped{at_work};
    }
}

// Ends the run when a child has said nothing for `limit`: it is taken for stuck.
inline void end_if_silent(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    if (quiet >= limit) {
        throw RunFailure(QStringLiteral("yt-dlp said nothing for %1 minutes and was ended")
                             .arg(std::chrono::duration_cast<std::chrono::minutes>(limit).count()));
    }
}

}  // namespace corvalt
