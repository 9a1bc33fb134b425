// Reads ID3v2 tags and their frames from a file's bytes.
#include "id3/id3v2_reader.h"

#include "id3/id3v2_text.h"

#include <zlib.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace corvalt::id3v2 {

namespace {

constexpr size_t kHeaderSize = 10;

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
    long long value = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (byte_at(bytes, at + i) & 0x80) {
            return std::nullopt;
        }
        value = (value << 7) | byte_at(bytes, at + i);
    }
    return value;
}

// Unsynchronisation put a zero byte after every 0xFF; this takes them out again.
std::string undo_unsynchronisation(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (byte_at(bytes, i) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0') {
            ++i;
        }
    }
    return out;
}

[[noreturn]] void damaged(const std::string& what) {
    throw TagError("its ID3v2 tag is damaged: " + what);
}

[[noreturn]] void over_budget(long long budget) {
    throw TagError("its ID3v2 tag would unpack to more than the " + std::to_string(budget >> 20) +
                   " MiB this program holds of one file's tag");
}

bool is_frame_id(std::string_view id) {
    for (const char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// Unpacks a zlib stream into at most `limit` bytes, taken at once: growing the
// buffer would hold two copies for a moment.
std::string inflate(const std::string& id, std::string_view packed, size_t limit) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw TagError("could not start unpacking its " + id + " frame");
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    out.reserve(limit + 1);
    int result = Z_OK;
    while (result == Z_OK) {
        const size_t chunk = std::min<size_t>(limit + 1 - out.size(), 1 << 16);
        const size_t had = out.size();
        out.resize(had + chunk);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        stream.avail_out = static_cast<uInt>(chunk);
        result = ::inflate(&stream, Z_NO_FLUSH);
        out.resize(had + chunk - stream.avail_out);
        if (out.size() > limit) {
            inflateEnd(&stream);
            damaged("its " + id + " frame unpacks to more than it says");
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            break;  // the stream stops short of its end
        }
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) {
        damaged("its " + id + " frame is compressed and cannot be unpacked");
    }
    return out;
}

// How a version lays out its frame headers.
struct FrameLayout {
    size_t header_size;
    size_t id_size;
};

FrameLayout layout_of(int version) {
    return version == 2 ? FrameLayout{6, 3} : FrameLayout{10, 4};
}

// A frame as it stands in the tag, before its content is read.
struct StoredFrame {
    Frame frame;  // id and flags
    std::string_view bytes;
};

// Where a frame's fields and content lie, by the flags of the tag's version:
// ID3v2.4 %0abc0000 %0h00kmnp, ID3v2.3 %abc00000 %ijk00000, ID3v2.2 none.
struct Fields {
    bool grouped = false;
    bool encrypted = false;
    bool compressed = false;
    bool unsynchronised = false;  // ID3v2.4 only: ID3v2.3 and ID3v2.2 undo it tag-wide
    bool has_length = false;
    size_t group_at = 0;
    size_t length_at = 0;
    size_t content_at = 0;
};

Fields fields_of(const Header& header, const Frame& frame) {
    Fields f;
    const unsigned format = frame.flags & 0xFF;
    f.encrypted = header.version >= 3 && (format & (header.version == 4 ? 0x04 : 0x40));
    if (header.version == 4) {
        f.grouped = format & 0x40;
        f.compressed = format & 0x08;
        f.unsynchronised = (format & 0x02) || header.unsynchronised();
        f.has_length = format & 0x01;
        f.group_at = 0;
        f.length_at = size_t{f.grouped} + size_t{f.encrypted};
        f.content_at = f.length_at + (f.has_length ? 4 : 0);
    } else if (header.version == 3) {
        f.grouped = format & 0x20;
        f.compressed = format & 0x80;
        f.has_length = f.compressed;
        f.length_at = 0;
        f.group_at = (f.has_length ? 4 : 0) + size_t{f.encrypted};
        f.content_at = f.group_at + size_t{f.grouped};
    }
    return f;
}

// What a frame holds once unpacked, as its header and fields tell without
// unpacking it. A compressed frame must say, or it could take any memory.
long long unpacked_size(const Header& header, const StoredFrame& stored) {
    const Fields f = fields_of(header, stored.frame);
    if (!f.compressed || f.encrypted) {
        return static_cast<long long>(stored.bytes.size());
    }
    if (!f.has_length) {
        damaged("its " + stored.frame.id + " frame is compressed but does not say its size");
    }
    // The length field lies within the first bytes, unsynchronised or not.
    const std::string head = f.unsynchronised
                                 ? undo_unsynchronisation(stored.bytes.substr(0, f.length_at + 8))
                                 : std::string(stored.bytes.substr(0, f.length_at + 4));
    if (head.size() < f.length_at + 4) {
        damaged("its " + stored.frame.id + " frame is shorter than its flags say");
    }
    return header.version == 4 ? synchsafe_size(head, f.length_at).value_or(kUnpackedBudget + 1)
                               : plain_size(head, f.length_at);
}

void read_content(const Header& header, const StoredFrame& stored, Frame& frame,
                  long long& budget) {
    const Fields f = fields_of(header, frame);
    frame.encrypted = f.encrypted;
    std::string bytes =
        f.unsynchronised ? undo_unsynchronisation(stored.bytes) : std::string(stored.bytes);
    if (bytes.size() < f.content_at || (f.compressed && bytes.size() == f.content_at)) {
        damaged("its " + frame.id + " frame is shorter than its flags say");
    }
    if (f.grouped) {
        frame.group = static_cast<int>(byte_at(bytes, f.group_at));
    }
    bytes.erase(0, f.content_at);
    if (f.compressed && !frame.encrypted) {
        const long long said = unpacked_size(header, stored);
        if (said > budget) {
            over_budget(budget);
        }
        bytes = inflate(frame.id, bytes, static_cast<size_t>(said));
    }
    budget -= static_cast<long long>(bytes.size());
    frame.data = std::move(bytes);
}

[[noreturn]] void too_many_frames() {
    throw TagError("its ID3v2 tag holds more than the " + std::to_string(kMostFrames) +
                   " frames this program reads of one file's tag");
}

// Where frames may end in a tag body: at its end, where padding begins, or
// where the header of the next frame stands.
class Boundaries {
public:
    Boundaries(std::string_view body, const FrameLayout& layout) : body_(body), layout_(layout) {
        const size_t last = body.find_last_not_of('\0');
        padding_at_ = last == std::string_view::npos ? 0 : last + 1;
    }
    // Whether every byte from `at` to the tag's end is zero.
    bool padding_at(size_t at) const { return at >= padding_at_; }
    bool at(long long at) const {
        if (at < 0 || at > static_cast<long long>(body_.size())) {
            return false;
        }
        const auto place = static_cast<size_t>(at);
        return padding_at(place) ||
               (place + layout_.header_size <= body_.size() && is_frame_id(id_at(place)));
    }
    // Whether a frame header stands anywhere from `at` on: a name and a size
    // that fits into the tag.
    bool frame_after(size_t at) const {
        for (; at + layout_.header_size <= body_.size(); ++at) {
            const std::string_view id = body_.substr(at, layout_.id_size);
            if (id[0] < 'A' || id[0] > 'Z' || !is_frame_id(id)) {
                continue;
            }
            const size_t size_at = at + layout_.id_size - (layout_.id_size == 3 ? 1 : 0);
            const long long size =
                plain_size(body_, size_at) & (layout_.id_size == 3 ? 0xFFFFFF : ~0LL);
            const long long room = static_cast<long long>(body_.size() - at - layout_.header_size);
            const auto synchsafe = synchsafe_size(body_, size_at);
            if ((size > 0 && size <= room) || (synchsafe && *synchsafe > 0 && *synchsafe <= room)) {
                return true;
            }
        }
        return false;
    }
    std::string_view id_at(size_t at) const {
        std::string_view id = body_.substr(at, layout_.id_size);
        // iTunes wrote ID3v2.2 names into later tags, padded with a zero byte.
        if (layout_.id_size == 4 && id[3] == '\0') {
            id = id.substr(0, 3);
        }
        return id;
    }

private:
    std::string_view body_;
    FrameLayout layout_;
    size_t padding_at_ = 0;
};

// The size of the frame whose size field stands at `size_at`. iTunes wrote the
// sizes of ID3v2.4 frames as plain numbers, not synchsafe ones: where the
// synchsafe reading ends off a frame boundary and the plain one on one, the
// plain one is taken.
std::optional<long long> frame_size(const Header& header, std::string_view body, size_t size_at,
                                    size_t content_at, const Boundaries& boundaries) {
    if (header.version == 2) {
        return plain_size(body, size_at - 1) & 0xFFFFFF;
    }
    const long long plain = plain_size(body, size_at);
    if (header.version == 3) {
        return plain;
    }
    const auto synchsafe = synchsafe_size(body, size_at);
    const long long start = static_cast<long long>(content_at);
    if ((!synchsafe || !boundaries.at(start + *synchsafe)) && boundaries.at(start + plain)) {
        return plain;
    }
    return synchsafe;
}

// The frames of a tag body, from `at` to the padding or the end.
std::vector<StoredFrame> split_frames(const Header& header, std::string_view body, size_t at) {
    const FrameLayout layout = layout_of(header.version);
    const Boundaries boundaries(body, layout);
    std::vector<StoredFrame> frames;
    while (at < body.size() && !boundaries.padding_at(at)) {
        // Zero bytes begin padding. Others after them may be junk that other
        // writers left, which no reader shows; but a frame there would be lost.
        if (body[at] == '\0') {
            if (boundaries.frame_after(at)) {
                damaged("a zero byte stands between its frames, where padding would begin");
            }
            break;
        }
        if (at + layout.header_size > body.size()) {
            damaged("the tag ends inside the header of a frame");
        }
        if (frames.size() == kMostFrames) {
            too_many_frames();
        }
        StoredFrame stored;
        const std::string_view id = boundaries.id_at(at);
        stored.frame.id = std::string(id);
        if (!is_frame_id(id)) {
            damaged("unreadable bytes stand where a frame should begin");
        }
        const size_t size_at = at + layout.id_size;
        const size_t content_at = at + layout.header_size;
        const auto size = frame_size(header, body, size_at, content_at, boundaries);
        if (!size) {
            damaged("the size of its " + stored.frame.id + " frame cannot be read");
        }
        if (*size > static_cast<long long>(body.size() - content_at)) {
            damaged("its " + stored.frame.id + " frame is longer than the tag");
        }
        if (header.version >= 3) {
            stored.frame.flags = (byte_at(body, at + 8) << 8) | byte_at(body, at + 9);
        }
        stored.bytes = body.substr(content_at, static_cast<size_t>(*size));
        frames.push_back(std::move(stored));
        at = content_at + static_cast<size_t>(*size);
    }
    return frames;
}

int encoding_of(const Frame& frame) {
    return frame.data.empty() ? -1 : static_cast<int>(byte_at(frame.data, 0));
}

}  // namespace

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

long long audio_start(int fd, long long size) {
    long long start = 0;
    for (long long end = tag_extent(fd, 0).end; end > start; end = tag_extent(fd, start).end) {
        start = std::min(end, size);
    }
    return start;
}

namespace {

// The header and the frames of a tag as they stand, before any is unpacked.
// `resynchronised` holds the body where the whole tag was unsynchronised.
std::pair<Header, std::vector<StoredFrame>> stored_frames(std::string_view bytes,
                                                          std::string& resynchronised,
                                                          long long budget) {
    const auto header = parse_header(bytes);
    if (!header) {
        damaged("its header cannot be read");
    }
    if (header->version < 2 || header->version > 4) {
        throw TagError("its tag has the unknown version ID3v2." + std::to_string(header->version));
    }
    if (header->version == 2 && (header->flags & 0x40)) {
        throw TagError("its ID3v2.2 tag is marked as compressed, which the standard never defined");
    }
    if (static_cast<long long>(bytes.size() - kHeaderSize) < header->size) {
        damaged("it is longer than the file");
    }
    if (header->size > budget) {
        over_budget(budget);
    }
    const bool v4 = header->version == 4;
    std::string_view body = bytes.substr(kHeaderSize, static_cast<size_t>(header->size));
    // ID3v2.3 and ID3v2.2 unsynchronise the whole tag after its header.
    if (!v4 && header->unsynchronised()) {
        resynchronised = undo_unsynchronisation(body);
        body = resynchronised;
    }

    size_t at = 0;
    if (header->version >= 3 && header->extended()) {
        // ID3v2.4 counts the extended header's size field in, ID3v2.3 does not.
        const auto size = body.size() < 4 ? std::nullopt
                          : v4            ? synchsafe_size(body, 0)
                                          : std::optional(4 + plain_size(body, 0));
        if (!size || *size < 6 || *size > static_cast<long long>(body.size())) {
            damaged("its extended header is longer than the tag");
        }
        at = static_cast<size_t>(*size);
    }
    return {*header, split_frames(*header, body, at)};
}

}  // namespace

Tag read_tag(std::string_view bytes, long long budget) {
    std::string resynchronised;
    const auto [header, stored] = stored_frames(bytes, resynchronised, budget);
    // What the frames say they unpack to is summed before any is unpacked, so
    // that a tag of compressed frames is refused before it takes the memory.
    long long said = 0;
    for (const StoredFrame& frame : stored) {
        said += unpacked_size(header, frame);
        if (said > budget) {
            over_budget(budget);
        }
    }
    Tag tag{header, {}};
    tag.frames.reserve(stored.size());
    for (const StoredFrame& frame : stored) {
        Frame read = frame.frame;
        read_content(header, frame, read, budget);
        tag.frames.push_back(std::move(read));
    }
    return tag;
}

std::vector<FrameView> plain_frames(std::string_view bytes) {
    std::string resynchronised;
    const auto [header, stored] =
        stored_frames(bytes, resynchronised, std::numeric_limits<long long>::max());
    if (!resynchronised.empty()) {
        throw TagError("its tag is unsynchronised");
    }
    std::vector<FrameView> frames;
    frames.reserve(stored.size());
    for (const StoredFrame& frame : stored) {
        const Fields f = fields_of(header, frame.frame);
        if (f.compressed || f.encrypted || f.unsynchronised || f.has_length ||
            (f.grouped && frame.bytes.empty())) {
            throw TagError("its " + frame.frame.id + " frame is not stored plainly");
        }
        frames.push_back({frame.frame.id, frame.frame.flags,
                          f.grouped ? static_cast<int>(byte_at(frame.bytes, f.group_at)) : -1,
                          frame.bytes.substr(f.content_at)});
    }
    return frames;
}

std::optional<Picture> picture_of(const Frame& frame) {
    if (frame.id != "APIC" || frame.encrypted) {
        return std::nullopt;
    }
    const std::string_view data = frame.data;
    const int encoding = encoding_of(frame);
    const size_t mime_end = data.find('\0', 1);
    if (mime_end == std::string_view::npos || mime_end + 2 > data.size()) {
        return std::nullopt;
    }
    Picture picture;
    picture.mime_type = std::string(data.substr(1, mime_end - 1));
    picture.type = static_cast<int>(byte_at(data, mime_end + 1));
    const size_t start = mime_end + 2;
    const bool wide = encoding == 1 || encoding == 2;
    // A description that runs to the frame's end without its terminator is
    // taken as it stands, with no picture after it, as other readers take it.
    const size_t end = string_end(encoding, data, start);
    picture.description = decode_text(encoding, data.substr(start, end - start)).toStdString();
    picture.data = std::string(data.substr(std::min(data.size(), end + (wide ? 2 : 1))));
    return picture;
}

}  // namespace corvalt::id3v2
