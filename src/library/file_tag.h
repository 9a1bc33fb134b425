#pragma once

#include "id3/id3v2_reader.h"

#include <filesystem>
#include <optional>

namespace corvalt::library {

// The ID3v2 tag that begins `file`, read as the player opens the file (a named
// pipe fails at once instead of waiting); nothing when it has none, or one that
// cannot be read or is larger than a cover makes a tag.
std::optional<id3v2::Tag> read_file_tag(const std::filesystem::path& file);

}  // namespace corvalt::library
