// Lays out ID3v2.4 tags byte for byte.
#include "id3/id3v2_writer.h"

namespace corvalt::id3v2 {

namespace {

// Builds a tag in two passes over the frames: the first adds up their sizes, since the header
// states the total ahead of them, and the second appends the bytes. Sizes go out as four bytes of
// seven bits, highest first, so 300 becomes 00 00 02 2C. Picture content is built separately, as
// data for a frame.
void append_synchsafe(std::string& out, long long size) {
    for (int shift = 21; shift >= 0; shift -= 7) {
        out += static_cast<char>((size >> shift) & 0x7F);
    }
}

[[noreturn]] void too_large() {
    throw TagError("its tag would be larger than an ID3v2 tag can be");
}

}  // namespace

std::string render_v24(const std::vector<Frame>& frames, long long padding) {
    long long size = padding;
    for (const Frame& frame : frames) {
        size += 10 + (frame.group >= 0 ? 1 : 0) + static_cast<long long>(frame.data.size());
        if (size > kMaxTagSize) {
            too_large();
        }
    }
    std::string out;
    out.reserve(static_cast<size_t>(10 + size));
    // The explicit length is needed because the literal contains zero bytes, where a plain append
    // would stop.
    out.append("ID3\x04\x00\x00", 6);
    append_synchsafe(out, size);
    for (const Frame& frame : frames) {
        if (frame.id.size() != 4) {
            throw TagError("the frame name \"" + frame.id + "\" has no place in an ID3v2.4 tag");
        }
        const bool grouped = frame.group >= 0;
        out += frame.id;
        // The group byte counts as content: five data bytes in a group are stored as size 6.
        append_synchsafe(out, static_cast<long long>(frame.data.size()) + (grouped ? 1 : 0));
        out += static_cast<char>((frame.flags >> 8) & 0x70);
        out += static_cast<char>(grouped ? 0x40 : 0);
        if (grouped) {
            out += static_cast<char>(frame.group);
        }
        out += frame.data;
    }
    out.append(static_cast<size_t>(padding), '\0');
    return out;
}

namespace {

std::string picture_content_in(char encoding, std::string_view mime_type, int type,
                               std::string_view description, std::string_view data) {
    std::string out;
    out.reserve(mime_type.size() + description.size() + data.size() + 4);
    out += encoding;
    out += mime_type;
    out += '\0';
    out += static_cast<char>(type);
    out += description;
    out += '\0';
    out += data;
    return out;
}

}  // namespace

std::string picture_content(std::string_view mime_type, int type, std::string_view description,
                            std::string_view data) {
    return picture_content_in('\3', mime_type, type, description, data);
}

std::string latin1_picture_content(std::string_view mime_type, int type,
                                   std::string_view description, std::string_view data) {
    return picture_content_in('\0', mime_type, type, description, data);
}

}  // namespace corvalt::id3v2
