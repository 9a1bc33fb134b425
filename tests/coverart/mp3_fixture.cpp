#include "coverart/mp3_fixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace corvalt::test {

namespace fs = std::filesystem;

namespace {

QStringList ffmpeg_arguments(SourceTag tag, const QString& out) {
    QStringList args{QStringLiteral("-v"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:duration=1"),
                     QStringLiteral("-ar"),
                     QStringLiteral("22050"),
                     QStringLiteral("-ac"),
                     QStringLiteral("1"),
                     QStringLiteral("-b:a"),
                     QStringLiteral("32k"),
                     QStringLiteral("-c:a"),
                     QStringLiteral("libmp3lame"),
                     QStringLiteral("-metadata"),
                     QStringLiteral("title=Tone")};
    switch (tag) {
        case SourceTag::V24:
            break;
        case SourceTag::V23:
            args << QStringLiteral("-id3v2_version") << QStringLiteral("3");
            break;
        case SourceTag::None:
            args << QStringLiteral("-write_id3v2") << QStringLiteral("0");
            break;
        case SourceTag::V24WithId3v1:
            args << QStringLiteral("-write_id3v1") << QStringLiteral("1");
            break;
    }
    args << out;
    return args;
}

}  // namespace

bool make_mp3(const fs::path& path, SourceTag tag) {
    static std::mutex mutex;
    static QTemporaryDir cache;
    static std::map<SourceTag, std::string> made;
    std::lock_guard lock(mutex);
    auto found = made.find(tag);
    if (found == made.end()) {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
            return false;
        }
        const QString out = cache.filePath(QStringLiteral("base%1.mp3").arg(static_cast<int>(tag)));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), ffmpeg_arguments(tag, out));
        if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
            ffmpeg.kill();
            ffmpeg.waitForFinished(1000);
            return false;
        }
        found = made.emplace(tag, read_bytes(out.toStdString())).first;
    }
    write_bytes(path, found->second);
    return true;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

namespace {

uint32_t be32(const std::string& s, size_t at, bool synchsafe) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(s[at + i]);
        value = synchsafe ? (value << 7) | (byte & 0x7F) : (value << 8) | byte;
    }
    return value;
}

}  // namespace

std::optional<RawTag> parse_id3v2(const std::string& bytes) {
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) {
        return std::nullopt;
    }
    RawTag tag;
    tag.version = static_cast<unsigned char>(bytes[3]);
    tag.revision = static_cast<unsigned char>(bytes[4]);
    tag.flags = static_cast<unsigned char>(bytes[5]);
    tag.size = be32(bytes, 6, true);
    const size_t end = 10 + tag.size;
    if (end > bytes.size() || (tag.version != 3 && tag.version != 4)) {
        return std::nullopt;
    }
    size_t at = 10;
    while (at + 10 <= end && bytes[at] != '\0') {
        RawFrame frame;
        frame.id = bytes.substr(at, 4);
        frame.size = be32(bytes, at + 4, tag.version == 4);
        frame.flags = (static_cast<unsigned char>(bytes[at + 8]) << 8) |
                      static_cast<unsigned char>(bytes[at + 9]);
        if (at + 10 + frame.size > end) {
            return std::nullopt;
        }
        frame.body = bytes.substr(at + 10, frame.size);
        tag.frames.push_back(frame);
        at += 10 + frame.size;
    }
    // Whatever is left inside the tag must be padding.
    for (; at < end; ++at) {
        if (bytes[at] != '\0') {
            return std::nullopt;
        }
    }
    tag.rest = bytes.substr(end);
    return tag;
}

std::optional<RawPicture> parse_apic(const std::string& body) {
    RawPicture picture;
    if (body.empty()) {
        return std::nullopt;
    }
    picture.encoding = static_cast<unsigned char>(body[0]);
    if (picture.encoding != 0 && picture.encoding != 3) {
        return std::nullopt;
    }
    const size_t mime_end = body.find('\0', 1);
    if (mime_end == std::string::npos || mime_end + 1 >= body.size()) {
        return std::nullopt;
    }
    picture.mime = body.substr(1, mime_end - 1);
    picture.type = static_cast<unsigned char>(body[mime_end + 1]);
    const size_t description_end = body.find('\0', mime_end + 2);
    if (description_end == std::string::npos) {
        return std::nullopt;
    }
    picture.description = body.substr(mime_end + 2, description_end - mime_end - 2);
    picture.data = body.substr(description_end + 1);
    return picture;
}

std::vector<RawPicture> pictures_of(const RawTag& tag) {
    std::vector<RawPicture> pictures;
    for (const RawFrame& frame : tag.frames) {
        if (frame.id == "APIC") {
            if (auto picture = parse_apic(frame.body)) {
                pictures.push_back(*picture);
            }
        }
    }
    return pictures;
}

}  // namespace corvalt::test
