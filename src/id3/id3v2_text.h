#pragma once

#include "id3/id3v2_reader.h"

#include <QString>
#include <optional>

// The text of text frames (TIT2, TPE1, …) and of TXXX frames, the user-defined
// text frames that hold what ID3v2 has no frame of its own for (an address, a
// loudness), in any of the four text encodings.
namespace corvalt::id3v2 {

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
