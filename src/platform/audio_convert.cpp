// One FFmpeg pass per download: the MP3 and its loudness.
#include "platform/audio_convert.h"

#include "platform/child_setup.h"
#include "platform/output_lines.h"

#include <QProcess>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>

namespace corvalt::platform {

namespace fs = std::filesystem;

namespace {

// How long one wait in the loop of convert_to_mp3() lasts at most, and so how late a stop request
// can be noticed; the next is the limit for each killed child to end.
constexpr int kPollMs = 100;
constexpr int kKillWaitMs = 5000;

// The path's bytes are read as UTF-8 here; others would turn into replacement characters and name
// a different file, so convert_to_mp3() checks is_utf8() first.
QString file_argument(const fs::path& path) {
    return QStringLiteral("file:") + QString::fromStdString(path.native());
}

bool is_utf8(const fs::path& path) {
    // Stateless makes a sequence cut off at the end of the name an error, instead of keeping it
    // for a next call. The decoder works lazily: only making the QString below runs it and sets
    // hasError().
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const std::string& bytes = path.native();
    (void)QString(utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))));
    return !utf8.hasError();
}

// The number that opens `text`, up to `unit`: "-21.1 LUFS", "-inf dBFS".
std::optional<double> value_before(QByteArrayView text, QByteArrayView unit) {
    const qsizetype end = text.indexOf(unit);
    if (end < 0) {
        return std::nullopt;
    }
    // from_chars takes neither leading spaces nor a unit, so both go first: " -21.1 LUFS" has its
    // unit at 7, and the seven characters before it trim to "-21.1".
    const QByteArray number = text.first(end).trimmed().toByteArray();
    double value = 0;
    const char* last = number.constData() + number.size();
    const auto [stop, error] = std::from_chars(number.constData(), last, value);
    // The whole text must be the number, so "12x" gives nothing. "-inf" parses and is kept, since
    // silence has that peak; "nan" parses too and is turned away here.
    if (number.isEmpty() || error != std::errc() || stop != last || std::isnan(value)) {
        return std::nullopt;
    }
    return value;
}

// After "-loglevel level+info" every message begins with "[level] ", after the
// component's own "[name @ 0x...] " where it has one. Continuation lines of a
// message of several lines begin with neither.
struct Message {
    QByteArray level;
    QByteArray text;
};
std::optional<Message> message_of(const QByteArray& line) {
    static const QByteArray levels[] = {"panic", "fatal",   "error", "warning",
                                        "info",  "verbose", "debug", "trace"};
    qsizetype at = 0;
    // At most two brackets are looked at, the component's and the level's: "[x @ 0x5] [info]
    // Summary:" fails on "x @ 0x5", then matches "info" and leaves "Summary:". A line without a
    // known level in these places counts as a continuation.
    for (int part = 0; part < 2 && at < line.size() && line[at] == '['; ++part) {
        const qsizetype end = line.indexOf("] ", at);
        if (end < 0) {
            break;
        }
        const QByteArray name = line.mid(at + 1, end - at - 1);
        if (std::find(std::begin(levels), std::end(levels), name) != std::end(levels)) {
            return Message{name, line.mid(end + 2).trimmed()};
        }
        at = end + 2;
    }
    return std::nullopt;
}

void remove_output(const fs::path& output) {
    std::error_code ignored;
    fs::remove(output, ignored);
}

// The tee muxer reads its outputs' names as tokens in which "\\" takes the
// next character as it is; "|", "[", "]", quotes and spaces would mean more.
QString tee_escaped(const QString& name) {
    QString escaped;
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           QStringLiteral("/._-").contains(c);
        if (!plain) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    return escaped;
}

// No key presses read from a terminal, no progress lines, each message with
// its level.
QStringList quiet_start() {
    // FfmpegLog depends on both halves of "level+info": the prefix lets message_of() tell messages
    // from continuation lines, and a level quieter than info would drop the loudness summary.
    return {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
            QStringLiteral("-loglevel"), QStringLiteral("level+info")};
}

}  // namespace

ConversionCommands conversion_commands(const fs::path& input, const fs::path& output) {
    // The program writes the tag: nothing of the source's, none of FFmpeg's.
    const QString mp3 = QStringLiteral("[f=mp3:id3v2_version=0:write_id3v1=0]");
    ConversionCommands commands;
    commands.encoder = quiet_start();
    // With -nostdin FFmpeg cannot ask about an existing output, hence -y. The brackets and the "|"
    // between the two outputs are added after the name is escaped, so that they keep their meaning
    // to the tee muxer: "[...]file\:/a.mp3|[...]pipe:1".
    commands.encoder << QStringLiteral("-y") << QStringLiteral("-i") << file_argument(input)
                     << QStringLiteral("-vn") << QStringLiteral("-map") << QStringLiteral("0:a:0")
                     << QStringLiteral("-map_metadata") << QStringLiteral("-1")
                     << QStringLiteral("-map_chapters") << QStringLiteral("-1")
                     << QStringLiteral("-c:a") << QStringLiteral("libmp3lame")
                     << QStringLiteral("-b:a") << QStringLiteral("192k") << QStringLiteral("-f")
                     << QStringLiteral("tee")
                     << mp3 + tee_escaped(file_argument(output)) + QLatin1Char('|') + mp3 +
                            QStringLiteral("pipe:1");
    // peak=true is what adds the "True peak:" section to the summary; without it FfmpegLog would
    // never have both values. The decoded audio itself goes to the null muxer.
    commands.meter = quiet_start();
    // The meter's summary comes at "info"; its line every tenth of a second
    // would too, but for framelog.
    commands.meter << QStringLiteral("-f") << QStringLiteral("mp3") << QStringLiteral("-i")
                   << QStringLiteral("pipe:0") << QStringLiteral("-af")
                   << QStringLiteral("ebur128=peak=true:framelog=verbose") << QStringLiteral("-f")
                   << QStringLiteral("null") << QStringLiteral("-");
    return commands;
}

void FfmpegLog::take(const QByteArray& line) {
    if (const auto message = message_of(line)) {
        if ((message->level == "error" || message->level == "fatal" || message->level == "panic") &&
            !message->text.isEmpty()) {
            // The first error often names the cause and the last what came of it, so both are
            // kept; those between are overwritten.
            last_error_ = QString::fromUtf8(message->text);
            if (first_error_.isEmpty()) {
                first_error_ = last_error_;
            }
        }
        // A new message: a summary begins, or the one being read has ended.
        in_summary_ =
            message->level == "info" && message->text == "Summary:" && line.contains("ebur128");
        // Half-read values go with the old summary, so that an integrated loudness never pairs
        // with another summary's peak. loudness_ stays: a complete later summary replaces it, an
        // incomplete one does not.
        section_ = Section::None;
        integrated_.reset();
        peak_.reset();
        return;
    }
    if (!in_summary_) {
        return;
    }
    const QByteArray text = line.trimmed();
    // Values count only under their own heading. The two known headings are tested before the
    // general case, as they end in a colon too.
    if (text == "Integrated loudness:") {
        section_ = Section::Integrated;
    } else if (text == "True peak:") {
        section_ = Section::TruePeak;
    } else if (text.endsWith(':')) {
        section_ = Section::Other;
    } else if (section_ == Section::Integrated && text.startsWith("I:")) {
        integrated_ = value_before(QByteArrayView(text).sliced(2), "LUFS");
    } else if (section_ == Section::TruePeak && text.startsWith("Peak:")) {
        peak_ = value_before(QByteArrayView(text).sliced(5), "dBFS");
    }
    // Both values are needed, whichever comes first. Lines that follow in the same summary only
    // store the same pair again.
    if (integrated_ && peak_) {
        loudness_ = Loudness{*integrated_, *peak_};
    }
}

QString FfmpegLog::reason() const {
    // A single error is both first and last and is told once; with no error both are empty, and so
    // is the result.
    return first_error_ == last_error_ ? last_error_
                                       : first_error_ + QStringLiteral("; ") + last_error_;
}

namespace {

// A child whose standard error is read into its log, line by line.
struct LoggedChild {
    QProcess process;
    FfmpegLog log;
    // The start of a line whose end has not arrived yet. A read that brings "[error] a\n[err"
    // hands over "[error] a" and keeps "[err" for the next one.
    QByteArray pending;

    void read() {
        split_lines(pending, process.readAllStandardError(),
                    [this](const QByteArray& line) { log.take(line); });
    }
    void finish_reading() {
        read();
        if (!pending.isEmpty()) {
            log.take(pending);
            pending.clear();
        }
    }
    bool failed() const {
        return process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0;
    }
    QString reason(const char* name) const {
        if (!log.reason().isEmpty()) {
            return log.reason();
        }
        return process.exitStatus() == QProcess::NormalExit
                   ? QStringLiteral("FFmpeg's %1 ended with code %2")
                         .arg(QLatin1String(name))
                         .arg(process.exitCode())
                   : QStringLiteral("FFmpeg's %1 was killed").arg(QLatin1String(name));
    }
};

void prepare(QProcess& process, const QStringList& arguments) {
    process.setProgram(QStringLiteral("ffmpeg"));
    process.setArguments(arguments);
    // FFmpeg ends with us, however we end: a conversion nobody waits for is dead time.
    set_up_child(process, {SIGKILL});
}

}  // namespace

Conversion convert_to_mp3(const fs::path& input, const fs::path& output,
                          const std::function<bool()>& stop_requested) {
    Conversion result;
    if (!is_utf8(input) || !is_utf8(output)) {
        result.reason = QStringLiteral("FFmpeg is handed UTF-8 file names only");
        return result;
    }
    const ConversionCommands commands = conversion_commands(input, output);
    LoggedChild encoder;
    LoggedChild meter;
    prepare(encoder.process, commands.encoder);
    prepare(meter.process, commands.meter);
    encoder.process.setStandardInputFile(QProcess::nullDevice());
    encoder.process.setStandardOutputProcess(&meter.process);
    meter.process.setStandardOutputFile(QProcess::nullDevice());
    meter.process.start();
    encoder.process.start();
    if (!meter.process.waitForStarted(-1) || !encoder.process.waitForStarted(-1)) {
        result.ran = false;
        result.reason =
            QStringLiteral("Cannot run ffmpeg (is it installed and on PATH?): ") +
            (meter.process.error() == QProcess::FailedToStart ? meter.process.errorString()
                                                              : encoder.process.errorString());
        encoder.process.kill();
        meter.process.kill();
        encoder.process.waitForFinished(kKillWaitMs);
        meter.process.waitForFinished(kKillWaitMs);
        remove_output(output);
        return result;
    }

    bool stopped = false;
    while (encoder.process.state() != QProcess::NotRunning ||
           meter.process.state() != QProcess::NotRunning) {
        if (stop_requested && stop_requested()) {
            stopped = true;
            encoder.process.kill();
            meter.process.kill();
            encoder.process.waitForFinished(kKillWaitMs);
            meter.process.waitForFinished(kKillWaitMs);
            break;
        }
        QProcess& running =
            encoder.process.state() != QProcess::NotRunning ? encoder.process : meter.process;
        running.waitForReadyRead(kPollMs);
        encoder.read();
        meter.read();
    }
    encoder.finish_reading();
    meter.finish_reading();

    if (stopped) {
        result.outcome = Conversion::Outcome::Stopped;
    } else if (encoder.failed()) {
        result.reason = encoder.reason("encoder");
    } else if (meter.failed()) {
        result.reason = meter.reason("loudness meter");
    } else if (!meter.log.loudness()) {
        result.reason = QStringLiteral("FFmpeg converted the audio but gave no loudness for it");
    } else {
        result.outcome = Conversion::Outcome::Converted;
        result.loudness = *meter.log.loudness();
        return result;
    }
    remove_output(output);
    return result;
}

}  // namespace corvalt::platform
