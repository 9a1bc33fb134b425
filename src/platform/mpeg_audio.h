#pragma once

namespace corvalt::platform {

// Whether the bytes of the open file from `from` to `end` hold MPEG audio
// frames, as the tag library finds them: junk before the first frame and
// further tags around the audio may be there. The tag library reads up to
// `end`, a little at a time: a caller bounds it to keep a large file from
// being read whole.
bool holds_mpeg_audio(int fd, long long from, long long end);

}  // namespace corvalt::platform
