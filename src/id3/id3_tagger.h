#pragma once

#include "id3/id3v2_reader.h"
#include "id3/id3v2_writer.h"

#include <QByteArray>
#include <filesystem>
#include <memory>
#include <string>

namespace corvalt::id3v2 {

// The five values of an attached-picture frame.
struct PictureFrame {
    enum class TextEncoding { Utf8 };
    TextEncoding text_encoding = TextEncoding::Utf8;
    std::string mime_type;    // ISO-8859-1, e.g. "image/jpeg"
    int picture_type = 3;     // 3: front cover
    std::string description;  // UTF-8
    QByteArray data;
};

struct SaveOptions {
    // Flush the new file to disk before it takes the old one's place, so that
    // even a power cut leaves the old or the new file. A killed process never
    // needs it: the rename alone is atomic.
    bool flush_to_disk = true;
};

// The ID3v2 tag of one MP3 file: open, add, save, in this order.
//
// The old tag is read by the program's own reader and written again as
// ID3v2.4 by its own writer (id3v2_writer), never re-rendered by the tag
// library, which changes the content of frames it parses. Every frame but the
// replaced picture keeps its content byte for byte; older tags get the changes
// ID3v2.4 names (id3v2_convert) and nothing else. The new picture comes first
// in the tag, so that a reader that stops at a frame it finds odd has found it.
// The file must hold MPEG audio within id3v2::kMpegSearchBytes after its tags,
// as the program's own search (id3v2::find_mpeg_audio) or the tag library
// finds it; neither reads further, so a large file without audio is refused
// at once. Before a file is replaced, the new tag is read
// back and must hold exactly the frames it was made of. What cannot be carried
// (encrypted frames, ID3v2.2 frames of no later form, damaged tags, tags that
// would unpack past id3v2::kUnpackedBudget or hold more than kMostFrames
// frames, tags that a second job could not read again within those limits
// once the cover is in, files whose owner, group, mode or other names the new
// file could not keep) leaves the file as it was and throws TagError saying
// why.
//
// save() never changes the file in place. It writes the new tag and the file's
// remaining bytes (the audio, junk before it, further tags behind the first and
// any ID3v1 or APE tag at the end, unchanged) into a new file in the same
// folder, flushes it, and renames it over the old one, so that the file is at
// any moment either exactly as before or exactly as after. A file that another
// program writes to meanwhile keeps what it wrote and is left untagged. Holes
// of a sparse file stay holes. A symbolic link is followed: the file it points
// to is replaced.
class Id3File {
public:
    // Opens the file and finds where its ID3v2 tag ends. Throws TagError when
    // the file is not a readable regular file, or when where its tag ends is
    // uncertain. Its frames are read by save(), once the added picture tells
    // how much the tag may hold; whether it holds MP3 audio too, so that a file
    // that holds the cover already is not read further.
    static std::unique_ptr<Id3File> open(const std::filesystem::path& path);
    ~Id3File();
    Id3File(const Id3File&) = delete;
    Id3File& operator=(const Id3File&) = delete;

    // Puts the picture into the tag in place of any APIC frame with the same
    // description; every other frame stays.
    void add(const PictureFrame& picture);

    // Writes the tag as ID3v2.4, unless the file already holds the added
    // picture as the only one under its description (its MIME type, picture
    // type and bytes) and as its first frame, which leaves it untouched
    // whatever else its tag holds.
    // Throws TagError, leaving the file as it was, also when the old tag cannot
    // be read frame by frame or would unpack past id3v2::kUnpackedBudget and
    // the added picture's size.
    void save(const SaveOptions& options = {});

    // The largest tag an ID3v2 header can describe, without its 10-byte header.
    static constexpr long long kMaxTagSize = id3v2::kMaxTagSize;

private:
    struct Impl;
    explicit Id3File(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvalt::id3v2
