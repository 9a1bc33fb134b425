// Whether one whole MPEG audio frame stands where a file's audio begins.
#pragma once

namespace corvalt::id3v2 {

// Whether the bytes of the open file at `from` begin a valid MPEG audio frame
// header (MPEG 1, 2 or 2.5, layer I to III, a known bit rate and sampling
// rate) whose frame ends within the file's `size`. The tag library wants a
// second frame after the first before it calls a file MPEG audio; other
// readers and players take a file of a single frame.
bool starts_with_mpeg_frame(int fd, long long from, long long size);

}  // namespace corvalt::id3v2
