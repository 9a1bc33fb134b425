#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvalt::test {

// How a fixture MP3 is tagged, as FFmpeg writes them.
enum class SourceTag { V24, V23, None, V24WithId3v1 };

// Writes a short real MP3 (made once per process with FFmpeg) to `path`.
// Returns false when FFmpeg is missing; tests then skip.
bool make_mp3(const std::filesystem::path& path, SourceTag tag = SourceTag::V24);

// `count` frames of silent MPEG 1 layer III audio (128 kbit/s, 44.1 kHz),
// without a tag: what follows the tags that tests make.
std::string mpeg_frames(int count = 12);

std::string read_bytes(const std::filesystem::path& path);
// A four-byte ID3v2 size field: seven bits a byte when synchsafe, else eight.
std::string size_field(size_t size, bool synchsafe);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// An ID3v2 tag at the start of a file, parsed from its bytes by the standard's
// layout, independent of the tag library and of the program's own reader:
// extended headers skipped, unsynchronisation undone, a footer counted where its
// "3DI" is, compressed frames unpacked.
struct RawFrame {
    std::string id;
    uint32_t size = 0;  // as stored
    unsigned flags = 0;
    std::string body;  // without the fields the flags add; encrypted frames as stored
};
struct RawTag {
    int version = 0;
    int revision = 0;
    unsigned flags = 0;
    uint32_t size = 0;  // without the 10-byte header
    std::vector<RawFrame> frames;
    std::string rest;  // every byte after the tag: the audio and any ID3v1 tag
};
// With `zero_padding`, what follows the frames inside the tag must be zeros, as
// the tag library writes it; tags from elsewhere may hold other bytes there.
std::optional<RawTag> parse_id3v2(const std::string& file_bytes, bool zero_padding = true);

// Whether a text frame holds any character after its encoding byte, terminators
// and byte-order marks aside.
bool holds_text(const RawFrame& frame);

// The fields of an APIC frame body as ID3v2.4 lays them out (encodings 0 and 3,
// the one-byte terminator kinds); a description without its terminator runs
// to the end, with no picture data after it.
struct RawPicture {
    int encoding = -1;
    std::string mime;
    int type = -1;
    std::string description;
    std::string data;
};
std::optional<RawPicture> parse_apic(const std::string& body);

std::vector<RawPicture> pictures_of(const RawTag& tag);

// What of `before` is not in `after` with the same content, byte for byte, or
// what `after` holds besides: every frame but the pictures named `replaced`
// (and the one new picture of that name in `after`) must be paired. Frames keep
// their name, but for ID3v2.4's new names of older frames (TYER, TDAT and TIME
// in one TDRC, TORY as TDOR, IPLS as TIPL), and ID3v2.2's frames are paired by
// content alone (PIC with an APIC of its picture). The texts of older tags may
// lose the terminators they end in; frames of size 0 may be left out. Nothing
// when all are kept.
std::optional<std::string> frame_not_kept(const RawTag& before, const RawTag& after,
                                          const std::string& replaced);

}  // namespace corvalt::test
