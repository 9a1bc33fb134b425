// Reads the ID3v2 tag that begins a file on disk.
#pragma once

#include "id3/id3v2_reader.h"

#include <filesystem>
#include <optional>

namespace corvalt::id3v2 {

// A cover makes a tag large, but not larger than this: a tag that says it is
// larger is not read.
constexpr long long kMostFileTagBytes = 64LL << 20;

// The tag that begins `file`, opened so that a named pipe fails at once
// instead of waiting. Nothing when the file cannot be opened or has no tag, or
// when its tag is larger than kMostFileTagBytes, runs past the file's end or
// cannot be read.
std::optional<Tag> read_file_tag(const std::filesystem::path& file);

}  // namespace corvalt::id3v2
