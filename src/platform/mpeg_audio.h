#pragma once

namespace corvalt::platform {

// Whether the bytes of the open file from `from` to `size` hold MPEG audio
// frames, as the tag library finds them: junk before the first frame and
// further tags around the audio may be there.
bool holds_mpeg_audio(int fd, long long from, long long size);

}  // namespace corvalt::platform
