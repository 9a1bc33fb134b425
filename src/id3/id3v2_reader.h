#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The ID3v2 tag that starts an MP3 file, read by the standard's own layout
// (ID3v2.2, ID3v2.3 and ID3v2.4) and not by the tag library: where it ends,
// which the player skips and after which the tagger keeps every byte, and its
// frames, which the tagger carries into the tag it writes.
namespace corvalt::id3v2 {

// Any failure of the tag layer: the text says what went wrong, for a log line.
class TagError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The ten bytes that open a tag.
struct Header {
    int version = 0;  // the major version: 2, 3 or 4
    int revision = 0;
    unsigned flags = 0;
    long long size = 0;  // the bytes after the header, a footer not counted

    bool unsynchronised() const { return (flags & 0x80) != 0; }
    bool extended() const { return (flags & 0x40) != 0; }
    bool announces_footer() const { return version == 4 && (flags & 0x10) != 0; }
};

// The header that `bytes` begin with: "ID3", version bytes below 0xFF and a
// synchsafe size. Nothing when they begin with none.
std::optional<Header> parse_header(std::string_view bytes);

struct Extent {
    long long end = 0;  // the first byte after the tag, or the start when none begins there
    // The header announces a footer, but no "3DI" follows the tag; `end` then
    // leaves the footer out.
    bool missing_footer = false;
};

// Where the tag that begins at byte `start` of an open file ends. A footer
// counts only when its "3DI" is there.
Extent tag_extent(int fd, long long start = 0);

// Where the audio of the open file of `size` bytes begins: after the tag that
// begins it and after each further one that follows, never past `size`.
long long audio_start(int fd, long long size);

struct Frame {
    std::string id;      // as stored: three letters in ID3v2.2 (and where iTunes wrote those
                         // names into later versions), four otherwise
    unsigned flags = 0;  // the two flag bytes, in the layout of the tag's version
    bool encrypted = false;
    int group = -1;  // the group byte of a grouped frame
    // What the frame holds: unsynchronisation undone, decompressed, without the
    // group, encryption method and length fields. Encrypted frames as stored.
    std::string data;
};

struct Tag {
    Header header;
    std::vector<Frame> frames;
};

// The most a tag may hold once its frames are unpacked, unless a caller allows
// more. Compressed frames can say they unpack to hundreds of megabytes each; a
// tag is refused before any of that is unpacked.
constexpr long long kUnpackedBudget = 64LL << 20;
// The most frames a tag may hold: each takes memory beyond its bytes, and a
// tag of empty frames would otherwise take gigabytes.
constexpr size_t kMostFrames = 100'000;

// Reads the tag that `bytes` begin with, as stored: header, extended header,
// frames, padding. Throws TagError, saying what is wrong, when its frames
// cannot all be read (a zero byte begins padding only when no frame header
// follows it), when the tag or its frames unpacked would be larger than
// `budget`, when it holds more than kMostFrames frames, and for versions other
// than ID3v2.2, ID3v2.3 and ID3v2.4. ID3v2.4 frame sizes that iTunes wrote as
// plain numbers are read as such where only they end on a frame boundary.
Tag read_tag(std::string_view bytes, long long budget = kUnpackedBudget);

// A frame of a tag stored plainly, its content a view into the tag's bytes.
struct FrameView {
    std::string id;
    unsigned flags = 0;
    int group = -1;
    std::string_view data;
};

// The frames of a tag that holds no unsynchronised, compressed or encrypted
// frame and no data-length field, as the tagger writes them, read without a
// copy of their content: how it reads back what it wrote. Throws TagError for
// any other tag.
std::vector<FrameView> plain_frames(std::string_view bytes);

// The fields of an unencrypted APIC frame.
struct Picture {
    std::string mime_type;
    int type = 0;
    std::string description;  // UTF-8
    std::string data;
};
std::optional<Picture> picture_of(const Frame& frame);

}  // namespace corvalt::id3v2
