#pragma once

#include "id3/id3v2_reader.h"

#include <QString>
#include <optional>
#include <string_view>

// The text of text frames (TIT2, TPE1, …) and of TXXX frames, the user-defined
// text frames that hold what ID3v2 has no frame of its own for (an address, a
// loudness), in any of the four text encodings.
namespace corvalt::id3v2 {

// Text in one of the four encodings that the byte before it names: 0 Latin-1,
// 1 UTF-16 with a byte-order mark, 2 UTF-16BE, 3 (and any other) UTF-8.
QString decode_text(int encoding, std::string_view bytes);

// Where the string that starts at `from` ends: at its terminator (one zero
// byte, or in UTF-16 two at an even distance from `from`), else at the end of
// `bytes`.
size_t string_end(int encoding, std::string_view bytes, size_t from);

struct UserText {
    QString description;
    QString value;  // the first string after the description
};

// The description and value of a TXXX frame (TXX in ID3v2.2); nothing for any
// other frame, an encrypted one or one without its encoding byte.
std::optional<UserText> user_text_of(const Frame& frame);

// The first string of a text frame (T***, but not TXXX); nothing for any other
// frame, an encrypted one or one without its encoding byte.
std::optional<QString> first_text_of(const Frame& frame);

}  // namespace corvalt::id3v2
