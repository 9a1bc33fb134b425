// TagLib, mutagen and ffprobe as the tests ask them what a file's tag holds.
#include "id3/other_readers.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace corvalt::test {

namespace fs = std::filesystem;

namespace {

// A fixed path, so that another python3 earlier on PATH, perhaps without mutagen, is not picked
// up.
const char* const kPython = "/usr/bin/python3";  // Debian's, which has python3-mutagen

QString script() {
    return QString::fromUtf8(CORVALT_SOURCE_DIR "/tests/id3/mutagen_view.py");
}

}  // namespace

// Hashes the full length of `bytes`, NULs included, and gives 40 lowercase hex digits.
std::string sha1_hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

std::vector<std::string> taglib_frames(const fs::path& file) {
    // The false skips reading the audio properties, which the tag does not need.
    TagLib::MPEG::File mpeg(file.c_str(), false);
    std::vector<std::string> frames;
    // An unreadable file and one without an ID3v2 tag both give an empty list, so a caller cannot
    // tell them apart by the result.
    if (!mpeg.isValid() || !mpeg.hasID3v2Tag()) {
        return frames;
    }
    for (const auto* frame : mpeg.ID3v2Tag()->frameList()) {
        // A ByteVector carries its own length, so the size is passed along instead of relying on a
        // terminating NUL.
        std::string id(frame->frameID().data(), frame->frameID().size());
        // Pictures get a digest in place of their data, which keeps entries short and still shows
        // a changed byte: "APIC Cover image/png" and then the hash. to8Bit(true) asks for UTF-8;
        // without it TagLib gives Latin-1.
        if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
            const TagLib::ByteVector data = picture->picture();
            frames.push_back(id + " " + picture->description().to8Bit(true) + " " +
                             picture->mimeType().to8Bit(true) + " " +
                             sha1_hex(std::string(data.data(), data.size())));
        } else {
            frames.push_back(id + " " + frame->toString().to8Bit(true));
        }
    }
    return frames;
}

std::optional<std::string> taglib_picture(const fs::path& file, const std::string& description) {
    TagLib::MPEG::File mpeg(file.c_str(), false);
    if (!mpeg.isValid() || !mpeg.hasID3v2Tag()) {
        return std::nullopt;
    }
    for (const auto* frame : mpeg.ID3v2Tag()->frameList("APIC")) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        // The cast gives null when TagLib holds the frame as some other class. The description
        // must match exactly, including case.
        if (picture != nullptr && picture->description().to8Bit(true) == description) {
            const TagLib::ByteVector data = picture->picture();
            return std::string(data.data(), data.size());
        }
    }
    return std::nullopt;
}

// One interpreter reads all files, so the two-minute limit covers the whole batch, and a timeout
// or nonzero exit gives nothing for any of them.
std::optional<std::map<fs::path, MutagenView>> mutagen_frames(const std::vector<fs::path>& files) {
    QStringList arguments{script()};
    for (const fs::path& file : files) {
        arguments << QString::fromStdString(file.string());
    }
    QProcess python;
    python.start(QString::fromUtf8(kPython), arguments);
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        // Reached after a timeout, a failed start or a bad exit. kill() matters for the timeout;
        // the short wait then lets the process end before `python` is destroyed.
        python.kill();
        python.waitForFinished(1000);
        return std::nullopt;
    }
    std::map<fs::path, MutagenView> views;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // The script prints one JSON object per line. The empty piece after the last newline, or
        // text that is not JSON, parses to an empty object and is passed over.
        if (object.isEmpty()) {
            continue;
        }
        MutagenView view;
        if (object.contains(QStringLiteral("error"))) {
            view["error"] = object.value(QStringLiteral("error")).toString().toStdString();
        }
        const QJsonObject frames = object.value(QStringLiteral("frames")).toObject();
        for (auto it = frames.begin(); it != frames.end(); ++it) {
            view[it.key().toStdString()] = it.value().toString().toStdString();
        }
        // Keyed by the path the script printed, not by position in `files`. A file without frames
        // or error still gets an entry, with an empty view.
        views[object.value(QStringLiteral("file")).toString().toStdString()] = view;
    }
    return views;
}

bool has_ffprobe() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

std::optional<std::string> ffprobe_attached_picture(const fs::path& file) {
    QProcess ffprobe;
    ffprobe.start(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
         QStringLiteral("-of"), QStringLiteral("json"), QString::fromStdString(file.string())});
    // Also false when ffprobe could not be started, so a missing program gives nothing, like a
    // timeout.
    if (!ffprobe.waitForFinished(30000)) {
        ffprobe.kill();
        ffprobe.waitForFinished(1000);
        return std::nullopt;
    }
    const QJsonArray streams = QJsonDocument::fromJson(ffprobe.readAllStandardOutput())
                                   .object()
                                   .value(QStringLiteral("streams"))
                                   .toArray();
    for (const QJsonValue& value : streams) {
        const QJsonObject stream = value.toObject();
        const QJsonObject disposition = stream.value(QStringLiteral("disposition")).toObject();
        // ffprobe lists cover art as a stream with this flag set to 1. A stream without the field
        // reads as 0 and is skipped.
        if (disposition.value(QStringLiteral("attached_pic")).toInt() == 1) {
            const QString title = stream.value(QStringLiteral("tags"))
                                      .toObject()
                                      .value(QStringLiteral("title"))
                                      .toString();
            // The first flagged stream wins. Without a title tag the result is the codec name and
            // a trailing space.
            return (stream.value(QStringLiteral("codec_name")).toString() + QLatin1Char(' ') +
                    title)
                .toStdString();
        }
    }
    return std::nullopt;
}

}  // namespace corvalt::test
