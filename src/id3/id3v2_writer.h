#pragma once

#include "id3/id3v2_reader.h"

#include <string>
#include <vector>

// The ID3v2.4 tags the tagger writes, laid out by the program itself so that
// every frame it carries keeps its content byte for byte, which the tag library
// cannot promise: it re-renders every frame it has parsed.
namespace corvalt::id3v2 {

// The largest tag an ID3v2 header can describe, without its 10-byte header.
constexpr long long kMaxTagSize = (1LL << 28) - 1;

// An ID3v2.4 tag of `frames` in their order and `padding` zero bytes: no
// extended header, footer, unsynchronisation or compression. The frames are
// as frames_as_v24 gives them. Throws TagError when the tag would be larger
// than kMaxTagSize.
std::string render_v24(const std::vector<Frame>& frames, long long padding);

// The content of an APIC frame in UTF-8 (text encoding 3).
std::string picture_content(std::string_view mime_type, int type, std::string_view description,
                            std::string_view data);
// The same in ISO-8859-1 (text encoding 0), for a description of that range.
std::string latin1_picture_content(std::string_view mime_type, int type,
                                   std::string_view description, std::string_view data);

}  // namespace corvalt::id3v2
