// Whether a converted MP3 reached the disk whole.
#pragma once

#include <QString>
#include <optional>

namespace corvalt {

// Why the MP3 open at `fd` is not whole, or nothing when it is: after its ID3v2
// tag, MPEG audio frames must follow one another to the end of the file (an
// ID3v1 tag may close it), the frame and byte counts of a Xing or Info frame
// must match the frames that are there, and where `expected_seconds` is known
// the audio must last within a second of it. Each text reads after "the MP3 ".
// A whole MP3's audio, when `measured` is given: its bytes from the first frame
// to the last frame's end, and how long they play.
struct Mp3Audio {
    long long bytes = 0;
    double seconds = 0;
};
std::optional<QString> mp3_wholeness_fault(int fd, std::optional<double> expected_seconds,
                                           Mp3Audio* measured = nullptr);

}  // namespace corvalt
