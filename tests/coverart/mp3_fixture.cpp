// Makes small MP3 files with the tags the cover-art tests need.
#include "coverart/mp3_fixture.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace corvalt::test {

namespace fs = std::filesystem;

namespace {

// Makes MP3 files for the tests and takes their tags apart again with an ID3v2 parser written
// here. ffmpeg produces one base file for each SourceTag, and make_mp3() writes copies of it.
// parse_id3v2() splits a file into frames whose bodies have unsynchronisation, flag data and
// compression undone, and the other helpers work on these frames. Among them, frame_not_kept()
// compares the tags from before and after a job and names the first frame that was lost or that
// has no source.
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
    // ffmpeg runs once for each kind of tag, and later calls only write the kept bytes. The mutex
    // covers the lookup, the run and the map, so two threads cannot make the same base file at
    // once. A failure is not remembered: the next call tries again.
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
            // After a time-out ffmpeg is still running, and a QProcess should not be destroyed
            // with its program alive. When it has already ended, both calls do nothing.
            ffmpeg.kill();
            ffmpeg.waitForFinished(1000);
            return false;
        }
        found = made.emplace(tag, read_bytes(out.toStdString())).first;
    }
    write_bytes(path, found->second);
    return true;
}

std::string mpeg_frames(int count) {
    // 144 * 128000 / 44100 bytes a frame, no padding; all-zero side information
    // and main data decode as silence.
    std::string frame(417, '\0');
    // An MPEG-1 Layer III header for 128 kbit/s at 44100 Hz. The length of 4 is given because the
    // last byte is zero and would otherwise end the literal.
    frame.replace(0, 4, "\xff\xfb\x90\x00", 4);
    std::string frames;
    for (int i = 0; i < count; ++i) {
        frames += frame;
    }
    return frames;
}

std::string read_bytes(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file, so callers
    // cannot tell the two apart.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string size_field(size_t size, bool synchsafe) {
    std::string out(4, '\0');
    // Filled from the last byte back, so the most significant byte comes first. 300 becomes 00 00
    // 01 2C, or synchsafe, with seven bits to a byte, 00 00 02 2C (2 * 128 + 44). Bits beyond 32,
    // or beyond 28 when synchsafe, are dropped.
    for (int i = 3; i >= 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<char>(size & (synchsafe ? 0x7F : 0xFF));
        size >>= synchsafe ? 7 : 8;
    }
    return out;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    // Makes the missing folders first, so a test can name a file deep in a tree that does not
    // exist yet.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

namespace {

// The reverse of size_field(). The caller makes sure that four bytes follow `at`, as nothing is
// checked here.
uint32_t be32(const std::string& s, size_t at, bool synchsafe) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(s[at + i]);
        value = synchsafe ? (value << 7) | (byte & 0x7F) : (value << 8) | byte;
    }
    return value;
}

// Takes out the zero byte that unsynchronisation puts after every 0xFF.
std::string resynchronise(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        // FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00: one zero goes for each FF. Stepping
        // over it keeps it from being looked at again, and an FF at the very end stays as it is.
        if (static_cast<unsigned char>(s[i]) == 0xFF && i + 1 < s.size() && s[i + 1] == '\0') {
            ++i;
        }
    }
    return out;
}

// A frame's content without what its flags add: ID3v2.4 %0abc0000 %0h00kmnp
// (group, method, length before the content), ID3v2.3 %abc00000 %ijk00000
// (length, method, group); compressed content unpacked.
std::optional<std::string> frame_body(const RawTag& tag, unsigned flags, std::string stored) {
    if (tag.version == 2) {
        return stored;
    }
    const unsigned format = flags & 0xFF;
    const bool v4 = tag.version == 4;
    // ID3v2.4 applies unsynchronisation frame by frame, so it is undone here, before the bytes
    // that the flags add are counted off. Either the frame's own flag or the tag's is enough.
    // Older tags had it undone for the whole body in parse_id3v2().
    if (v4 && ((format & 0x02) || (tag.flags & 0x80))) {
        stored = resynchronise(stored);
    }
    const bool compressed = format & (v4 ? 0x08 : 0x80);
    const bool encrypted = format & (v4 ? 0x04 : 0x40);
    const bool has_length = v4 ? (format & 0x01) : compressed;
    // For ID3v2.4 flags of 0x4D (group, compressed, encrypted, length) this is 4 + 1 + 1 = 6
    // bytes. In ID3v2.3 the compression flag itself brings the four length bytes.
    const size_t skip =
        (has_length ? 4 : 0) + ((format & (v4 ? 0x40 : 0x20)) ? 1 : 0) + (encrypted ? 1 : 0);
    if (skip > stored.size()) {
        return std::nullopt;
    }
    // Encrypted content cannot be unpacked without its key, so it is returned as stored. It can
    // still be compared byte for byte.
    if (!compressed || encrypted) {
        return stored.substr(skip);
    }
    // qUncompress wants the unpacked size first; any will do, it grows.
    const QByteArray unpacked =
        qUncompress(QByteArray("\0\0\x10\0", 4) + QByteArray::fromStdString(stored.substr(skip)));
    // Damaged data and data that unpacks to nothing both give an empty array, so both count as
    // unreadable.
    if (unpacked.isEmpty()) {
        return std::nullopt;
    }
    return unpacked.toStdString();
}

}  // namespace

// Nothing is returned both when there is no tag and when the tag breaks a rule checked here. One
// bad frame rejects the whole tag, so a test never compares half of one.
std::optional<RawTag> parse_id3v2(const std::string& bytes, bool zero_padding) {
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) {
        return std::nullopt;
    }
    RawTag tag;
    tag.version = static_cast<unsigned char>(bytes[3]);
    tag.revision = static_cast<unsigned char>(bytes[4]);
    tag.flags = static_cast<unsigned char>(bytes[5]);
    tag.size = be32(bytes, 6, true);
    // tag.size leaves out the ten-byte header, so `end` is the first byte after the tag's body.
    // Once `end` is known to lie within the file, the footer check cannot start out of range, and
    // a file that stops there simply does not match "3DI".
    size_t end = 10 + tag.size;
    if (end > bytes.size() || tag.version < 2 || tag.version > 4) {
        return std::nullopt;
    }
    // A footer counts only where its "3DI" is.
    const bool footer = tag.version == 4 && (tag.flags & 0x10) && bytes.compare(end, 3, "3DI") == 0;
    std::string body = bytes.substr(10, tag.size);
    // Before ID3v2.4 unsynchronisation covers the whole body, frame headers included. It has to be
    // undone before any size in there is read.
    if (tag.version < 4 && (tag.flags & 0x80)) {
        body = resynchronise(body);
    }
    size_t at = 0;
    if (tag.version > 2 &&
        (tag.flags & 0x40)) {  // the extended header: ID3v2.4 counts its size field in
        if (body.size() < 4) {
            return std::nullopt;
        }
        // A size field of 6 puts the first frame at 10 in ID3v2.3, whose size leaves out its own
        // four bytes, and at 6 in ID3v2.4.
        at = be32(body, 0, tag.version == 4) + (tag.version == 4 ? 0 : 4);
        if (at > body.size()) {
            return std::nullopt;
        }
    }
    // ID3v2.2: three letters and three size bytes, no flags.
    const size_t header = tag.version == 2 ? 6 : 10;
    // A frame's name cannot begin with a zero byte, so one found here marks the start of the
    // padding.
    while (at < body.size() && body[at] != '\0') {
        if (at + header > body.size()) {
            return std::nullopt;
        }
        RawFrame frame;
        if (tag.version == 2) {
            frame.id = body.substr(at, 3);
            // Reads the last letter of the name along with the three size bytes, and the mask
            // removes the letter: for "PIC" with size 00 01 2C, 43 00 01 2C becomes 300.
            frame.size = be32(body, at + 2, false) & 0xFFFFFF;
        } else {
            frame.id = body.substr(at, 4);
            frame.size = be32(body, at + 4, tag.version == 4);
            frame.flags = (static_cast<unsigned char>(body[at + 8]) << 8) |
                          static_cast<unsigned char>(body[at + 9]);
        }
        // A frame that runs past the tag makes the tag unreadable. substr() alone would silently
        // cut the frame short.
        if (at + header + frame.size > body.size()) {
            return std::nullopt;
        }
        const auto content = frame_body(tag, frame.flags, body.substr(at + header, frame.size));
        if (!content) {
            return std::nullopt;
        }
        // frame.size keeps the stored size, while the body may be shorter or, once unpacked,
        // longer. frame_not_kept() relies on the stored size to recognise empty frames.
        frame.body = *content;
        tag.frames.push_back(frame);
        at += header + frame.size;
    }
    // Whatever is left inside the tag must be padding.
    for (; zero_padding && at < body.size(); ++at) {
        if (body[at] != '\0') {
            return std::nullopt;
        }
    }
    tag.rest = bytes.substr(end + (footer ? 10 : 0));
    return tag;
}

bool holds_text(const RawFrame& frame) {
    if (frame.body.empty()) {
        return false;
    }
    // Skips the encoding byte and then ignores its value: anything except zeros and byte order
    // marks counts as text. 01 FF FE 00 00 holds none, 03 41 does.
    const std::string text = frame.body.substr(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool bom = i + 1 < text.size() &&
                         ((c == 0xFF && static_cast<unsigned char>(text[i + 1]) == 0xFE) ||
                          (c == 0xFE && static_cast<unsigned char>(text[i + 1]) == 0xFF));
        if (bom) {
            ++i;
        } else if (c != 0) {
            return true;
        }
    }
    return false;
}

std::optional<RawPicture> parse_apic(const std::string& body) {
    RawPicture picture;
    if (body.empty()) {
        return std::nullopt;
    }
    picture.encoding = static_cast<unsigned char>(body[0]);
    // Only Latin-1 (0) and UTF-8 (3) are read, as their descriptions end in a single zero byte. A
    // picture with a UTF-16 description gives nothing and is not counted by pictures_of().
    if (picture.encoding != 0 && picture.encoding != 3) {
        return std::nullopt;
    }
    const size_t mime_end = body.find('\0', 1);
    // The type byte must follow the MIME type's terminator. In 03 "image/jpeg" 00 03 00 the
    // terminator is at 11, the type at 12, an empty description ends at 13 and the data begins at
    // 14.
    if (mime_end == std::string::npos || mime_end + 1 >= body.size()) {
        return std::nullopt;
    }
    picture.mime = body.substr(1, mime_end - 1);
    picture.type = static_cast<unsigned char>(body[mime_end + 1]);
    // A description without its terminator runs to the frame's end.
    const size_t description_end = std::min(body.find('\0', mime_end + 2), body.size());
    picture.description = body.substr(mime_end + 2, description_end - mime_end - 2);
    // Without a terminator description_end + 1 lies beyond the body, where substr() would throw.
    // The limit gives empty data instead.
    picture.data = body.substr(std::min(body.size(), description_end + 1));
    return picture;
}

std::vector<RawPicture> pictures_of(const RawTag& tag) {
    std::vector<RawPicture> pictures;
    for (const RawFrame& frame : tag.frames) {
        if (frame.id == "APIC") {
            // An APIC frame that cannot be read is left out without notice, so the result may be
            // shorter than the number of APIC frames.
            if (auto picture = parse_apic(frame.body)) {
                pictures.push_back(*picture);
            }
        }
    }
    return pictures;
}

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The Latin-1 description of an ID3v2.2 PIC frame: encoding, format, type, text.
std::optional<std::string> pic_description(const RawFrame& frame) {
    // Searching before the length check is fine, as find() returns npos when its start lies past
    // the end.
    const size_t end = frame.body.find('\0', 5);
    if (frame.id != "PIC" || frame.body.size() < 5 || frame.body[0] != '\0' ||
        end == std::string::npos) {
        return std::nullopt;
    }
    return frame.body.substr(5, end - 5);
}

// A text frame's text in UTF-8, its trailing terminators taken off.
std::string text_of(const RawFrame& frame) {
    if (frame.body.empty()) {
        return "";
    }
    const QByteArray bytes = QByteArray::fromStdString(frame.body.substr(1));
    QString text;
    // Encoding 1 takes its byte order from the mark at the start of the text, encoding 2 is always
    // big-endian, and 0 or an unknown value is read as Latin-1.
    switch (frame.body[0]) {
        case 1:
            text = QStringDecoder(QStringConverter::Utf16)(bytes);
            break;
        case 2:
            text = QStringDecoder(QStringConverter::Utf16BE)(bytes);
            break;
        case 3:
            text = QString::fromUtf8(bytes);
            break;
        default:
            text = QString::fromLatin1(bytes);
    }
    while (text.endsWith(QChar(0))) {
        text.chop(1);
    }
    return text.toStdString();
}

// ID3v2.3's name of a date frame, for ID3v2.2's too.
std::string date_id(const std::string& id) {
    static const std::map<std::string, std::string> v22 = {
        {"TYE", "TYER"}, {"TDA", "TDAT"}, {"TIM", "TIME"}};
    // The first three letters are enough for both forms: TYE and TYER both give TYER. A name not
    // in the table, such as TDRC, comes back unchanged.
    const auto found = v22.find(id.substr(0, 3));
    return found == v22.end() ? id : found->second;
}

// The content of a text frame of an older tag with the terminators its text
// ends in taken off, as ID3v2.4 must hold it to show one value: after the
// encoding byte (T***), the description (TXXX), or the language and the
// description (COMM, USLT).
std::string without_trailing_terminators(const RawFrame& frame) {
    const std::string& body = frame.body;
    const std::string v22 = frame.id.substr(0, 3);
    // Four-letter names pass through the same comparison, as COMM also begins with COM. IPLS
    // becomes TIPL here so that it counts as a text frame below.
    const std::string id = v22 == "COM"   ? "COMM"
                           : v22 == "ULT" ? "USLT"
                           : v22 == "IPL" ? "TIPL"
                                          : frame.id;
    if (body.empty() || static_cast<unsigned char>(body[0]) > 3 ||
        !(id[0] == 'T' || id == "COMM" || id == "USLT")) {
        return body;
    }
    // UTF-16 characters and their terminators take two bytes. All steps below move by this unit,
    // so the zero halves of two neighbouring characters are not taken for a terminator.
    const size_t unit = body[0] == 1 || body[0] == 2 ? 2 : 1;
    size_t start = 1;
    if (id == "COMM" || id == "USLT" || id.substr(0, 3) == "TXX") {
        // The description follows the encoding byte in TXXX, and the encoding byte and three
        // letters of language in COMM and USLT. If it has no terminator there is no value to trim,
        // and the body is returned unchanged.
        size_t at = id[0] == 'T' ? 1 : 4;
        while (at + unit <= body.size() && body.compare(at, unit, std::string(unit, '\0')) != 0) {
            at += unit;
        }
        if (at + unit > body.size()) {
            return body;
        }
        start = at + unit;
    }
    size_t end = body.size();
    // Stops at `start`, so the terminator between description and value survives even when the
    // value is empty. A TXXX body of 00 'k' 00 'v' 00 becomes 00 'k' 00 'v'.
    while (end >= start + unit && (end - start) % unit == 0 &&
           body.compare(end - unit, unit, std::string(unit, '\0')) == 0) {
        end -= unit;
    }
    return body.substr(0, end);
}

// Whether `now` carries the content of the older `old` frame.
bool carries(const RawFrame& old, const RawFrame& now, int version) {
    // An ID3v2.2 name has three letters, or three and a zero byte in the fourth place.
    const bool old_name = old.id.size() == 3 || old.id[3] == '\0';
    if (old.id.rfind("PIC", 0) == 0 && old_name) {
        // Bytes 1 to 3 of a PIC frame name the image format, which APIC replaces with a MIME type.
        // So the encoding is compared by itself, and everything from the type byte on must be the
        // end of the new frame.
        return now.id == "APIC" && !now.body.empty() && now.body[0] == old.body[0] &&
               old.body.size() >= 4 && ends_with(now.body, old.body.substr(4));
    }
    if (now.body == (version < 4 ? without_trailing_terminators(old) : old.body)) {
        static const std::map<std::string, std::string> renamed = {
            {"TYER", "TDRC"}, {"TORY", "TDOR"}, {"IPLS", "TIPL"}};
        const auto found = version < 4 ? renamed.find(old.id) : renamed.end();
        // With an ID3v2.2 name equal content is enough. Otherwise the name must be the same or,
        // for an older tag, the one that ID3v2.4 uses in its place.
        return old_name || now.id == old.id || (found != renamed.end() && now.id == found->second);
    }
    // A date merged into TDRC: yyyy-MM-ddTHH:mm.
    const std::string text = text_of(old);
    const std::string date = now.id == "TDRC" ? text_of(now) : "";
    const std::string id = date_id(old.id);
    // TYER 2004 must begin the date. TDAT holds day and month, so 2503 is looked for as "-03-25",
    // and TIME 1430 as "T14:30".
    if (version < 4 && text.size() == 4 && !date.empty()) {
        return (id == "TYER" && date.rfind(text, 0) == 0) ||
               (id == "TDAT" &&
                date.find("-" + text.substr(2) + "-" + text.substr(0, 2)) != std::string::npos) ||
               (id == "TIME" &&
                date.find("T" + text.substr(0, 2) + ":" + text.substr(2)) != std::string::npos);
    }
    return false;
}

}  // namespace

std::optional<std::string> frame_not_kept(const RawTag& before, const RawTag& after,
                                          const std::string& replaced) {
    // A true entry means the new frame is accounted for. Pictures with the `replaced` description
    // are marked first, so they neither stand in for an old frame nor count as unexpected.
    std::vector<bool> paired(after.frames.size(), false);
    for (size_t i = 0; i < after.frames.size(); ++i) {
        const auto picture =
            after.frames[i].id == "APIC" ? parse_apic(after.frames[i].body) : std::nullopt;
        paired[i] = picture && picture->description == replaced;
    }
    // Old pictures with the `replaced` description are meant to disappear, whether they are APIC
    // or PIC frames, so they are not looked for.
    for (const RawFrame& old : before.frames) {
        const auto picture = old.id == "APIC" ? parse_apic(old.body) : std::nullopt;
        // A frame of size 0 holds nothing to keep.
        if ((picture && picture->description == replaced) || pic_description(old) == replaced ||
            old.size == 0) {
            continue;
        }
        bool found = false;
        for (size_t i = 0; i < after.frames.size() && !found; ++i) {
            // One TDRC takes a year, a day and a time.
            const bool shared = after.frames[i].id == "TDRC" &&
                                (date_id(old.id) == "TDAT" || date_id(old.id) == "TIME");
            // Each new frame answers for one old frame, so two equal old frames need two new ones.
            // A day or a time may use a TDRC that is already taken and does not take it itself,
            // which lets the year pair with it in any order. A TDRC matched by a day or time alone
            // stays unpaired and is reported below.
            if ((!paired[i] || shared) && carries(old, after.frames[i], before.version)) {
                paired[i] = paired[i] || !shared;
                found = true;
            }
        }
        if (!found) {
            return "its " + old.id + " frame";
        }
    }
    // What is still unpaired came from no old frame, so a tagger that adds or doubles a frame is
    // caught as well as one that loses a frame.
    for (size_t i = 0; i < after.frames.size(); ++i) {
        if (!paired[i]) {
            return "a new " + after.frames[i].id + " frame";
        }
    }
    return std::nullopt;
}

}  // namespace corvalt::test
