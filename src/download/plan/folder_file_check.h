// The cheap look at a file under a video's name in the channel folder: whether
// it can count as that video, without reading its audio.
#pragma once

#include "download/plan/video_tag.h"

#include <QString>
#include <optional>

namespace corvalt {

// What the look found. `fault` says why the file cannot count, to follow its
// name in a log line ("is empty", "is cut off (1.0 of 2.0 s)"); `tag` is read
// only from a regular file of this user, never through a link.
struct FolderFileLook {
    std::optional<VideoTag> tag;
    std::optional<QString> fault;
};

// Looks at `name` in the folder open at `folder_fd`: a regular file of this
// user (no link, pipe or device), not empty, whose first MPEG audio frame
// follows its ID3v2 tag, and no shorter than its Xing, Info or VBRI header
// counts or, for the program's own files, than the audio its tag records.
// Reads its status, its tag and a few KB after the tag, nothing more.
FolderFileLook look_at_folder_file(int folder_fd, const char* name);

}  // namespace corvalt
