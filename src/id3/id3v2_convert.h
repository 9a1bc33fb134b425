#pragma once

#include "id3/id3v2_reader.h"

#include <vector>

// Frames of an older tag carried into ID3v2.4, as the ID3v2.4 standard names
// the changes and no further: a frame that ID3v2.4 has under another name or
// layout gets it, a text loses the terminator it ends in, which ID3v2.4 would
// read as one more value, and every other frame keeps its content byte for
// byte. Frames of size 0 are left out, in ID3v2.4 tags too.
namespace corvalt::id3v2 {

// The frames of `tag` as an ID3v2.4 tag holds them: four-letter names, the
// flags in ID3v2.4's layout with only what still applies once a frame is
// stored plainly (the three preservation flags and grouping, whose byte stays
// in Frame::group). Throws TagError for a frame that has no ID3v2.4 form, and
// for encrypted frames, whose content cannot be read. The tag is taken by
// value: a caller that needs it no more moves it in, and its frames' content
// is not copied.
std::vector<Frame> frames_as_v24(Tag tag);

}  // namespace corvalt::id3v2
