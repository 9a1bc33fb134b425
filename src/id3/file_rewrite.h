#pragma once

#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvalt::id3v2 {

// Reads `size` bytes at `offset`, all of them, or throws TagError.
std::string read_exactly(int fd, long long offset, long long size);

// Replaces `target` by a new file that holds `head` and then every byte of the
// open file `source` from `from` on, with the old file's permissions and owner
// (`info`, its fstat). The new file is written beside the target and renamed
// over it once complete, after a flush to disk when `flush` is set, so that
// the target is at any moment either exactly as before or exactly as after.
// Only the data of `source` is copied: its holes stay holes in the new file.
// A target that is no longer the file `info` describes, or whose size or time
// of last change differ from `info`'s ("it changed while it was tagged"), is
// left alone, and so is one whose owner, group or mode the new file could not
// keep or that has other names: "it is read-only" (for root: no write bit at
// all), "it belongs to another user", "it has other names (hard links)".
// Throws TagError; the target is then as it was.
void rewrite_file(const std::filesystem::path& target, int source, const struct stat& info,
                  std::string_view head, long long from, bool flush);

}  // namespace corvalt::id3v2
