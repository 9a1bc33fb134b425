// How a yt-dlp child ended, in words for the log.
#include "download/ytdlp/exit_text.h"

namespace corvalt {

QString failure_text(const platform::YtdlpExit& exit) {
    if (!exit.started) {
        return QStringLiteral("Cannot run yt-dlp (is it installed and on PATH?): ") +
               exit.start_error;
    }
    if (!exit.last_error.isEmpty()) {
        return exit.last_error;
    }
    if (exit.exit_code < 0) {
        return QStringLiteral("yt-dlp was ended by a signal");
    }
    return QStringLiteral("yt-dlp exited with code %1").arg(exit.exit_code);
}

QString unreached_reason(const platform::YtdlpExit& exit) {
    if (exit.started && (exit.exit_code == 0 || exit.exit_code == 1)) {
        return QStringLiteral("yt-dlp made no audio file");
    }
    return failure_text(exit);
}

}  // namespace corvalt
