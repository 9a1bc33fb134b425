/*
 * Turns the bytes of an ID3v2.3 or ID3v2.4 tag into frames with unpacked content, and lays such
 * frames out again as a simpler tag of the same version. tag_extent() finds where a tag ends in a
 * file; read_tag() then walks the frames, and read_content() strips each of unsynchronisation,
 * flag fields and compression. plain_layout() writes the result without any of these. The frame
 * queries at the end work on data that has been through read_tag(). Damage found while parsing is
 * thrown as TagError, while an encrypted frame is kept and marked, its content left undecoded.
 */
#include "platform/id3v2_reader.h"

#include <QByteArray>
#include <QStringDecoder>

#include <unistd.h>
#include <array>
#include <cstring>

namespace corvalt::platform::id3v2 {

namespace {

constexpr size_t kHeaderSize = 10;
constexpr long long kMaxSize = (1LL << 28) - 1;  // what a synchsafe size can say

// The cast matters where char is signed: 0xFF would otherwise turn negative and spoil the shifts
// and comparisons built on this.
unsigned byte_at(std::string_view bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

long long plain_size(std::string_view bytes, size_t at) {
    long long value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = (value << 8) | byte_at(bytes, at + i);
    }
    return value;
}

// Seven bits in each of four bytes; nothing when a top bit is set.
std::optional<long long> synchsafe_size(std::string_view bytes, size_t at) {
    // The bytes 00 00 02 01 give 2 * 128 + 1 = 257; plain_size() would read them as 513.
    long long value = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (byte_at(bytes, at + i) & 0x80) {
            return std::nullopt;
        }
        value = (value << 7) | byte_at(bytes, at + i);
    }
    return value;
}

// Fills the four bytes from the last to the first: 257 becomes 00 00 02 01 synchsafe and 00 00 01
// 01 plain. Higher bits that do not fit are dropped silently, so callers must keep the size in
// range.
std::string size_bytes(long long size, bool synchsafe) {
    const int bits = synchsafe ? 7 : 8;
    std::string out(4, '\0');
    for (int i = 3; i >= 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<char>(size & ((1 << bits) - 1));
        size >>= bits;
    }
    return out;
}

// Unsynchronisation put a zero byte after every 0xFF; this takes them out again.
std::string undo_unsynchronisation(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        // Only one zero goes per 0xFF, so FF 00 00 becomes FF 00 and a zero that belongs to the
        // content survives.
        if (byte_at(bytes, i) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0') {
            ++i;
        }
    }
    return out;
}

[[noreturn]] void damaged(const std::string& what) {
    throw TagError("its ID3v2 tag is damaged: " + what);
}

bool is_frame_id(std::string_view id) {
    for (const char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

std::string inflate(const std::string& id, std::string_view packed, long long expected) {
    QByteArray input;
    // qUncompress() wants the expected length as four big-endian bytes in front of the zlib data.
    input.append(QByteArray::fromStdString(size_bytes(std::min(expected, kMaxSize), false)));
    input.append(packed.data(), static_cast<qsizetype>(packed.size()));
    const QByteArray unpacked = qUncompress(input);
    // qUncompress() reports failure as an empty array, so content that unpacks to nothing is
    // refused as well.
    if (unpacked.isEmpty() || unpacked.size() > kMaxSize) {
        damaged("its " + id + " frame is compressed and cannot be unpacked");
    }
    return unpacked.toStdString();
}

// The frame's content from its stored bytes, by the flags of the tag's version:
// ID3v2.4 %0abc0000 %0h00kmnp, ID3v2.3 %abc00000 %ijk00000.
void read_content(const Header& header, Frame& frame, std::string stored) {
    const bool v4 = header.version == 4;
    const unsigned format = frame.flags & 0xFF;
    const bool grouped = (format & (v4 ? 0x40 : 0x20)) != 0;
    const bool compressed = (format & (v4 ? 0x08 : 0x80)) != 0;
    frame.encrypted = (format & (v4 ? 0x04 : 0x40)) != 0;
    // ID3v2.4 unsynchronises frame by frame; its header's flag stands for every frame.
    if (v4 && ((format & 0x02) || header.unsynchronised())) {
        // This comes before the fields are cut off and the content is inflated, because
        // unsynchronisation was applied last, over both.
        stored = undo_unsynchronisation(stored);
    }
    // The fields the flags add before the content, in each version's order.
    const bool has_length = v4 ? (format & 0x01) != 0 : compressed;
    // ID3v2.4 puts the group and encryption bytes before the length, ID3v2.3 puts them after it.
    // With ID3v2.4 format flags 0x49 (grouped, compressed, with length) the length is at 1 and the
    // content starts at 5.
    const size_t length_at = v4 ? size_t{grouped} + size_t{frame.encrypted} : 0;
    const size_t fields = (has_length ? 4 : 0) + size_t{grouped} + size_t{frame.encrypted};
    // Equality fails too, so a frame that gets through has at least one byte of data.
    if (stored.size() <= fields) {
        damaged("its " + frame.id + " frame is shorter than its flags say");
    }
    frame.data = stored.substr(fields);
    // Encrypted content cannot be inflated without decrypting it first, so it stays as stored.
    if (compressed && !frame.encrypted) {
        const long long expected = !has_length ? 0
                                   : v4        ? synchsafe_size(stored, length_at).value_or(0)
                                               : plain_size(stored, length_at);
        frame.data = inflate(frame.id, frame.data, expected);
    }
}

// The text of a text frame after its encoding byte (and COMM's and USLT's language).
std::string_view text_bytes(const Frame& frame) {
    // COMM and USLT have three bytes of language after the encoding byte. The view returned points
    // into the frame, which must outlive it.
    const size_t skip = frame.id[0] == 'T' ? 1 : 4;
    return std::string_view(frame.data).substr(std::min(skip, frame.data.size()));
}

int encoding_of(const Frame& frame) {
    return frame.data.empty() ? -1 : static_cast<int>(byte_at(frame.data, 0));
}

QString decode(int encoding, std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    switch (encoding) {
        case 0:
            return QString::fromLatin1(view);
        case 1:
            return QStringDecoder(QStringConverter::Utf16)(view);
        case 2:
            return QStringDecoder(QStringConverter::Utf16BE)(view);
        // Encoding 3, an unknown one and the -1 of an empty frame all end here. Invalid bytes
        // become replacement characters without an error, which is why is_misencoded_utf8() checks
        // separately.
        default:
            return QString::fromUtf8(view);
    }
}

}  // namespace

// Accepts any major version but 0xFF, so that tag_extent() can measure tags that read_tag()
// refuses.
std::optional<Header> parse_header(std::string_view bytes) {
    if (bytes.size() < kHeaderSize || bytes.substr(0, 3) != "ID3" || byte_at(bytes, 3) == 0xFF ||
        byte_at(bytes, 4) == 0xFF) {
        return std::nullopt;
    }
    const auto size = synchsafe_size(bytes, 6);
    if (!size) {
        return std::nullopt;
    }
    return Header{static_cast<int>(byte_at(bytes, 3)), static_cast<int>(byte_at(bytes, 4)),
                  byte_at(bytes, 5), *size};
}

// Gives `start` itself as the end when no header can be read there. The header's size leaves out
// both header and footer: from 0, a size of 257 ends at 267, or at 277 with a footer.
Extent tag_extent(int fd, long long start) {
    std::array<char, kHeaderSize> bytes{};
    if (::pread(fd, bytes.data(), bytes.size(), start) != static_cast<ssize_t>(bytes.size())) {
        return {start, false};
    }
    const auto header = parse_header(std::string_view(bytes.data(), bytes.size()));
    if (!header) {
        return {start, false};
    }
    const long long end = start + static_cast<long long>(kHeaderSize) + header->size;
    if (!header->announces_footer()) {
        return {end, false};
    }
    std::array<char, 3> mark{};
    const bool footer =
        ::pread(fd, mark.data(), mark.size(), end) == 3 && std::memcmp(mark.data(), "3DI", 3) == 0;
    return footer ? Extent{end + static_cast<long long>(kHeaderSize), false} : Extent{end, true};
}

Tag read_tag(std::string_view bytes) {
    const auto header = parse_header(bytes);
    if (!header) {
        damaged("its header cannot be read");
    }
    if (header->version == 2) {
        throw TagError("its tag is in the old ID3v2.2 format, which this program does not rewrite");
    }
    if (header->version != 3 && header->version != 4) {
        throw TagError("its tag has the unknown version ID3v2." + std::to_string(header->version));
    }
    if (static_cast<long long>(bytes.size() - kHeaderSize) < header->size) {
        damaged("it is longer than the file");
    }
    const bool v4 = header->version == 4;
    // Only the announced size is taken, so a footer in `bytes` is never parsed as a frame.
    std::string body(bytes.substr(kHeaderSize, static_cast<size_t>(header->size)));
    // ID3v2.3 unsynchronises the whole tag after its header.
    if (!v4 && header->unsynchronised()) {
        // ID3v2.3 frame sizes count the bytes after this step, so it must precede the walk;
        // ID3v2.4 sizes count the stored bytes, so there it waits for read_content().
        body = undo_unsynchronisation(body);
    }

    size_t at = 0;
    if (header->extended()) {
        // ID3v2.4 counts the extended header's size field in, ID3v2.3 does not.
        const auto size = body.size() < 4 ? std::nullopt
                          : v4            ? synchsafe_size(body, 0)
                                          : std::optional(4 + plain_size(body, 0));
        if (!size || *size < 6 || *size > static_cast<long long>(body.size())) {
            damaged("its extended header is longer than the tag");
        }
        at = static_cast<size_t>(*size);
    }

    Tag tag{*header, {}};
    // Padding, zero bytes, begins where a frame would begin with one.
    while (at + kHeaderSize <= body.size() && body[at] != '\0') {
        Frame frame;
        frame.id = body.substr(at, 4);
        if (!is_frame_id(frame.id)) {
            damaged("unreadable bytes stand where a frame should begin");
        }
        const auto size = v4 ? synchsafe_size(body, at + 4) : plain_size(body, at + 4);
        if (!size) {
            damaged("the size of its " + frame.id + " frame cannot be read");
        }
        if (*size > static_cast<long long>(body.size() - at - kHeaderSize)) {
            damaged("its " + frame.id + " frame is longer than the tag");
        }
        if (*size == 0) {
            damaged("its " + frame.id + " frame is empty");
        }
        frame.flags = (byte_at(body, at + 8) << 8) | byte_at(body, at + 9);
        read_content(*header, frame, body.substr(at + kHeaderSize, static_cast<size_t>(*size)));
        tag.frames.push_back(std::move(frame));
        at += kHeaderSize + static_cast<size_t>(*size);
    }
    return tag;
}

// Frames are written with cleared flags, since their data no longer has the fields or compression
// those flags announce. Encrypted ones cannot be written that way and are left out;
// cannot_rewrite() keeps save() from replacing a file that has one.
std::string plain_layout(const Tag& tag, long long min_size) {
    const bool v4 = tag.header.version == 4;
    std::string frames;
    for (const Frame& frame : tag.frames) {
        if (frame.encrypted) {
            continue;
        }
        frames += frame.id;
        frames += size_bytes(static_cast<long long>(frame.data.size()), v4);
        frames += std::string(2, '\0');
        frames += frame.data;
    }
    const long long size = std::max(static_cast<long long>(frames.size()), min_size);
    if (size > kMaxSize) {
        throw TagError("its tag would be larger than an ID3v2 tag can be once unpacked");
    }
    // Zero padding fills up to `min_size`: 300 bytes of frames with a minimum of 1000 get 700
    // zeros, and the result is 1010 bytes with its header.
    frames.resize(static_cast<size_t>(size), '\0');
    std::string out = "ID3";
    out += static_cast<char>(tag.header.version);
    out += static_cast<char>(tag.header.revision);
    out += static_cast<char>(tag.header.flags & 0x20);  // only "experimental" stays
    out += size_bytes(size, true);
    return out + frames;
}

bool is_text_frame(const Frame& frame) {
    return !frame.encrypted && (frame.id[0] == 'T' || frame.id == "COMM" || frame.id == "USLT");
}

// Terminators and byte order marks alone do not count as text. Expects a frame that
// is_text_frame() accepts.
bool holds_text(const Frame& frame) {
    const QString text = decode(encoding_of(frame), text_bytes(frame));
    for (const QChar c : text) {
        if (c != QChar(0) && c != QChar(0xFEFF)) {
            return true;
        }
    }
    return false;
}

bool is_misencoded_utf8(const Frame& frame) {
    if (encoding_of(frame) != 3) {
        return false;
    }
    const std::string_view text = text_bytes(frame);
    // Stateless makes a sequence cut off at the end an error instead of something to be continued
    // by a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder runs only on conversion to QString, so hasError() means nothing until `decoded`
    // has been made.
    const QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return utf8.hasError();
}

std::optional<Picture> picture_of(const Frame& frame) {
    if (frame.id != "APIC" || frame.encrypted) {
        return std::nullopt;
    }
    const std::string_view data = frame.data;
    const int encoding = encoding_of(frame);
    // The search starts at 1 because the encoding byte may itself be zero. With "image/png" the
    // type is at 11 and the description starts at 12.
    const size_t mime_end = data.find('\0', 1);
    if (mime_end == std::string_view::npos || mime_end + 2 > data.size()) {
        return std::nullopt;
    }
    Picture picture;
    picture.mime_type = std::string(data.substr(1, mime_end - 1));
    picture.type = static_cast<int>(byte_at(data, mime_end + 1));
    // The description ends in one zero byte, or in two at an even place for UTF-16.
    const size_t start = mime_end + 2;
    const bool wide = encoding == 1 || encoding == 2;
    size_t end = start;
    while (end < data.size() &&
           !(data[end] == '\0' && (!wide || (end + 1 < data.size() && data[end + 1] == '\0')))) {
        // Steps of two keep a zero pair that straddles two characters, as in 01 00 00 41, from
        // ending the description.
        end += wide ? 2 : 1;
    }
    if (end >= data.size()) {
        return std::nullopt;
    }
    // Converted to UTF-8 whatever the stored encoding, so descriptions can be compared byte by
    // byte.
    picture.description = decode(encoding, data.substr(start, end - start)).toStdString();
    picture.data = std::string(data.substr(end + (wide ? 2 : 1)));
    return picture;
}

}  // namespace corvalt::platform::id3v2
