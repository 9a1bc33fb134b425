// Test audio made and measured by FFmpeg.
#include "support/ffmpeg_audio.h"

#include <QProcess>
#include <QRegularExpression>
#include <limits>

namespace corvalt::test {

// Runs the ffmpeg program to create test audio from a generated source and to measure the loudness
// of a file. Both functions block until the process ends, with a limit of two minutes. Their empty
// results mean opposite things: make_audio() returns nothing on success and an error text
// otherwise, while measure_loudness() returns nothing on failure.
std::optional<QString> make_audio(const std::filesystem::path& file, const QString& source,
                                  double seconds, const QStringList& output_options) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                    QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-t"),
                    QString::number(seconds), QStringLiteral("-i"), source} +
            output_options + QStringList{QString::fromStdString(file.string())});
    // Checked apart from the run itself, so a missing program gets its own message.
    if (!ffmpeg.waitForStarted(10000)) {
        return QStringLiteral("ffmpeg could not be run: ") + ffmpeg.errorString();
    }
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        // After a timeout the process is still running, so it is ended and waited for before its
        // output is read.
        ffmpeg.kill();
        ffmpeg.waitForFinished(5000);
        return QStringLiteral("FFmpeg could not make the test audio: ") +
               QString::fromLocal8Bit(ffmpeg.readAll());
    }
    return std::nullopt;
}

std::optional<MeasuredLoudness> measure_loudness(const std::filesystem::path& file) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // The null output discards the audio; only the filter's log matters. Per-frame lines go to the
    // verbose level, which FFmpeg does not print by default.
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
         QStringLiteral("-i"), QString::fromStdString(file.string()), QStringLiteral("-af"),
         QStringLiteral("ebur128=peak=true:framelog=verbose"), QStringLiteral("-f"),
         QStringLiteral("null"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        ffmpeg.kill();
        ffmpeg.waitForFinished(5000);
        return std::nullopt;
    }
    const QString log = QString::fromLocal8Bit(ffmpeg.readAll());
    // The summary comes last.
    const auto integrated =
        QRegularExpression(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS")).globalMatch(log);
    // Digital silence has a peak of "-inf", which the number pattern alone would miss.
    const auto peak =
        QRegularExpression(QStringLiteral("Peak:\\s+(-?[0-9.]+|-inf) dBFS")).globalMatch(log);
    QString last_integrated;
    QString last_peak;
    // Each match overwrites the one before, leaving the summary's value.
    for (auto it = integrated; it.hasNext();) {
        last_integrated = it.next().captured(1);
    }
    for (auto it = peak; it.hasNext();) {
        last_peak = it.next().captured(1);
    }
    if (last_integrated.isEmpty() || last_peak.isEmpty()) {
        return std::nullopt;
    }
    return MeasuredLoudness{last_integrated.toDouble(),
                            last_peak == QStringLiteral("-inf")
                                ? -std::numeric_limits<double>::infinity()
                                : last_peak.toDouble()};
}

}  // namespace corvalt::test
