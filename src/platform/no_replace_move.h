#pragma once

#include <string>

namespace corvalt::platform {

// How a move that never replaces anything ended.
struct NoReplaceMove {
    enum class Result { Moved, NameTaken, Failed };
    Result result = Result::Failed;
    int error = 0;  // the errno of a failure
};

// Moves the regular file `from` in the folder open at `from_fd` to the new name
// `to` in the folder open at `to_fd`, never replacing what is there and never
// following a link. The file's data reaches the disk before the new name
// points at it, and the target folder is synced after, whatever the file
// system: a power cut leaves either no file under `to` or the whole one.
// Within one file system it is a rename that refuses a taken name; onto
// another it is a copy to a new hidden name in the target folder (see
// own_leftovers.h), synced, then renamed the same way. Where the file system
// has no such rename, a hard link, or else a rename once the name is seen to
// be free, takes its place; no empty file ever holds the name meanwhile. The
// source goes once the file is in place; a failed move leaves nothing new
// behind in the target folder.
NoReplaceMove move_without_replacing(int from_fd, const std::string& from, int to_fd,
                                     const std::string& to);

}  // namespace corvalt::platform
