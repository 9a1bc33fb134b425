// A channel feed served on loopback for real download runs.
#include "loopback_feed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

namespace corvalt::test {

namespace {

// Escapes &, <, > and double quotes, so a title like "A & B" stays text inside the feed's
// elements. Item paths go through percent-encoding in write_feed instead.
QString xml_escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// The adjacent literals are joined at compile time, so CORVALT_SOURCE_DIR must itself be defined
// as a string literal.
QString script_path() {
    return QStringLiteral(CORVALT_SOURCE_DIR "/tests/download/feed_server.py");
}

}  // namespace

// Stops at the first tool it cannot find, so with both ffmpeg and python3 absent the reason names
// ffmpeg. It searches PATH as it stands at the time of the call.
std::optional<QString> missing_download_tools() {
    for (const char* tool : {"yt-dlp", "ffmpeg", "ffprobe", "python3"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            return QStringLiteral("%1 is not on PATH").arg(QString::fromLatin1(tool));
        }
    }
    return std::nullopt;
}

// Fills `path` just before returning success; on either failure `path` is left as it was and PATH
// is not touched.
std::optional<QString> use_ytdlp(YtdlpVersion version, std::optional<ScopedEnv>& path) {
    QString folder;
    if (version == YtdlpVersion::Debian) {
        folder = QStringLiteral("/usr/bin");
        if (!QFileInfo(folder + QStringLiteral("/yt-dlp")).isExecutable()) {
            return QStringLiteral("Debian's yt-dlp is not installed");
        }
    } else if (const auto current = current_ytdlp_folder()) {
        folder = *current;
    } else {
        return QStringLiteral("no current yt-dlp: put one first on PATH to try this with it");
    }
    // The chosen folder goes in front and the old PATH stays behind it, so that ffmpeg, ffprobe
    // and python3 are still found when that folder lacks them.
    path.emplace("PATH", folder.toStdString() + ":" + qEnvironmentVariable("PATH").toStdString());
    return std::nullopt;
}

// Long enough for a test of several runs on a busy machine; it also ends with
// the test.
LoopbackFeed::LoopbackFeed() : server_(script_path(), 180) {}

// Members are destroyed in reverse order of declaration, so server_ goes before root_, the
// temporary folder it serves from. Keep root_ declared first.
LoopbackFeed::~LoopbackFeed() = default;

bool LoopbackFeed::start(QString* error) {
    if (!server_.start(root_.path(), error)) {
        return false;
    }
    // Remembered for bring_back(), which has to ask for this same port after the server was
    // stopped. It stays 0 when the start failed.
    port_ = server_.port();
    return true;
}

void LoopbackFeed::take_down() {
    server_.stop();
}

// Needs an earlier successful start(), which sets port_. It serves the same root_, so feeds and
// audio written before or during the outage are there again.
bool LoopbackFeed::bring_back(QString* error) {
    return server_.start(root_.path(), error, port_);
}

QString LoopbackFeed::url(const QString& path) const {
    QUrl address;
    address.setScheme(QStringLiteral("http"));
    address.setHost(QStringLiteral("127.0.0.1"));
    address.setPort(server_.port());
    // The slash is added here, so callers pass "slow/Big.ogg" without one. In TolerantMode a "%20"
    // already in `path` is kept, where the default DecodedMode would turn it into "%2520"; a plain
    // space is encoded by toString().
    address.setPath(QLatin1Char('/') + path, QUrl::TolerantMode);
    return address.toString(QUrl::FullyEncoded);
}

// Blocks until ffmpeg has ended, so the file is complete on return. With -y a second call with the
// same title replaces the file instead of stopping at a question.
void LoopbackFeed::add_audio(const QString& title, double seconds) {
    const QString file = QDir(root_.path()).filePath(title + QStringLiteral(".ogg"));
    const int status = QProcess::execute(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-c:a"),
         QStringLiteral("libvorbis"), file});
    // QProcess::execute gives -2 when the program cannot be started and -1 when it crashes, so
    // this test covers those as well as ffmpeg's own failures.
    if (status != 0) {
        throw std::runtime_error("ffmpeg could not make the test audio");
    }
}

// Call this after the file's content is written, since a later write gives it a new modification
// time.
void LoopbackFeed::set_file_date(const QString& path, const QDateTime& when) {
    QFile file(QDir(root_.path()).filePath(path));
    // setFileTime needs an open file. ReadWrite keeps the content, whereas WriteOnly by itself
    // would truncate it.
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(when, QFileDevice::FileModificationTime)) {
        throw std::runtime_error("cannot date the test file");
    }
}

void LoopbackFeed::add_file(const QString& path, const QByteArray& bytes) {
    QFile file(QDir(root_.path()).filePath(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write a file of the test feed");
    }
}

void LoopbackFeed::add_broken_audio(const QString& title) {
    QFile file(QDir(root_.path()).filePath(title + QStringLiteral(".ogg")));
    QByteArray noise(20000, '\0');
    for (qsizetype at = 0; at < noise.size(); ++at) {
        // A fixed formula instead of random bytes, so each run gets the same file: the first
        // values are 13, 151 and 38, and the pattern repeats after 251 bytes.
        noise[at] = static_cast<char>((at * 7919 + 13) % 251);
    }
    if (!file.open(QIODevice::WriteOnly) || file.write(noise) != noise.size()) {
        throw std::runtime_error("cannot write the broken test audio");
    }
}

std::vector<LoopbackFeed::Request> LoopbackFeed::requests() const {
    std::vector<Request> requests;
    QFile file(QDir(root_.path()).filePath(QStringLiteral(".requests")));
    // No log file counts as no requests, which is also the state right after forget_requests().
    if (!file.open(QIODevice::ReadOnly)) {
        return requests;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // A line holds path, cookie and time, parted by tabs. The empty piece after the last
        // newline has one field and is skipped here, as is a line with too few or too many fields.
        // A cookie of "-" becomes an empty string.
        if (fields.size() == 3) {
            const QString cookie = QString::fromUtf8(fields[1]);
            requests.push_back({QString::fromUtf8(fields[0]),
                                cookie == QLatin1String("-") ? QString() : cookie,
                                fields[2].toDouble()});
        }
    }
    return requests;
}

void LoopbackFeed::forget_requests() {
    QFile::remove(QDir(root_.path()).filePath(QStringLiteral(".requests")));
}

void LoopbackFeed::write_feed(const QString& name, const QString& channel_title,
                              const std::vector<Item>& items, int padding) {
    QString xml = QStringLiteral(
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<rss version=\"2.0\" "
                      "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">"
                      "<channel><title>%1</title>"
                      "<link>{base}/</link><description>test feed</description>\n")
                      .arg(xml_escaped(channel_title));
    for (const Item& item : items) {
        // The enclosure is written against "{base}", which the server fills in.
        const QString encoded =
            QString::fromLatin1(QUrl::toPercentEncoding(item.path, QByteArrayLiteral("/")));
        const QString image = item.image.isEmpty()
                                  ? QString()
                                  : QStringLiteral("<itunes:image href=\"{base}/%1\"/>")
                                        .arg(QString::fromLatin1(QUrl::toPercentEncoding(
                                            item.image, QByteArrayLiteral("/"))));
        xml += QStringLiteral(
                   "<item><title>%1</title>%3"
                   "<enclosure url=\"{base}/%2\" type=\"audio/ogg\" length=\"1\"/></item>\n")
                   .arg(xml_escaped(item.title), encoded, image);
    }
    if (padding > 0) {
        xml +=
            QStringLiteral("<!-- ") + QString(padding, QLatin1Char('x')) + QStringLiteral(" -->\n");
    }
    xml += QStringLiteral("</channel></rss>\n");
    QFile file(QDir(root_.path()).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0) {
        throw std::runtime_error("cannot write the test feed");
    }
}

// The signal is the existence of an empty file NAME.release in the server's root; opening it for
// writing is enough to create it.
void LoopbackFeed::release(const QString& name) {
    QFile file(QDir(root_.path()).filePath(name + QStringLiteral(".release")));
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot release the held listing");
    }
}

QStringList processes_mentioning(const QString& marker, const QString& also) {
    QStringList found;
    const QString own = QString::number(QCoreApplication::applicationPid());
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // /proc also holds folders that are no processes, such as "sys" and "self"; toInt() gives
        // 0 for those names.
        if (pid == own || pid.toInt() <= 0) {
            continue;
        }
        QFile cmdline(proc.filePath(pid + QStringLiteral("/cmdline")));
        // A process can end between the listing and this open, so a failure means skipping it, not
        // an error.
        if (!cmdline.open(QIODevice::ReadOnly)) {
            continue;
        }
        QString line = QString::fromLocal8Bit(cmdline.readAll());
        // The kernel separates arguments with NUL bytes. As spaces they let a marker span
        // arguments, for example "-loglevel error".
        line.replace(QChar(u'\0'), QLatin1Char(' '));
        if (line.contains(marker) && line.contains(also)) {
            found << pid + QStringLiteral(": ") + line;
        }
    }
    return found;
}

QStringList processes_working_in(const std::filesystem::path& folder) {
    QStringList found;
    const QString own = QString::number(QCoreApplication::applicationPid());
    std::error_code error;
    // The cwd links in /proc hold resolved paths, so `folder` must be resolved too, or a symlink
    // in it would hide every match. A folder that does not exist gives an empty list.
    const std::filesystem::path root = std::filesystem::canonical(folder, error);
    if (error) {
        return found;
    }
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid == own || pid.toInt() <= 0) {
            continue;
        }
        const auto cwd =
            std::filesystem::read_symlink("/proc/" + pid.toStdString() + "/cwd", error);
        if (error) {
            continue;
        }
        // Compares whole path components, not characters: for the root /tmp/a, a process in
        // /tmp/a/b matches, while /tmp/ab and /tmp do not.
        if (std::mismatch(root.begin(), root.end(), cwd.begin(), cwd.end()).first == root.end()) {
            found << pid + QStringLiteral(": ") + QString::fromStdString(cwd.string());
        }
    }
    return found;
}

std::optional<int> decoded_mp3_bit_rate(const std::filesystem::path& file) {
    const QString name = QFile::decodeName(QByteArray::fromStdString(file.native()));
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), name,
                  QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    // ffmpeg can report damaged frames and still exit with 0, so anything printed at the error
    // level also counts as a failed decode.
    if (!decode.waitForFinished(20000) || decode.exitCode() != 0 ||
        !decode.readAllStandardError().trimmed().isEmpty()) {
        return std::nullopt;
    }
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,bit_rate"), QStringLiteral("-of"),
                 QStringLiteral("default=noprint_wrappers=1"), name});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0) {
        return std::nullopt;
    }
    const QString report = QString::fromUtf8(probe.readAllStandardOutput());
    if (!report.contains(QStringLiteral("codec_name=mp3"))) {
        return std::nullopt;
    }
    for (const QString& line : report.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("bit_rate="))) {
            // Skips the nine characters of "bit_rate=", so "bit_rate=128000" gives 128000, in bits
            // per second.
            return line.mid(9).toInt();
        }
    }
    return std::nullopt;
}

// Asks for the container's duration, printed without its key, such as "1.000000". Output that is
// no number, like "N/A", clears `ok` and gives nothing.
std::optional<double> seconds_of(const std::filesystem::path& file) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"),
                 QStringLiteral("default=noprint_wrappers=1:nokey=1"),
                 QFile::decodeName(QByteArray::fromStdString(file.native()))});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0) {
        return std::nullopt;
    }
    bool ok = false;
    const double seconds = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

}  // namespace corvalt::test
