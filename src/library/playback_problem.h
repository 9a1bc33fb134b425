// Why the player cannot play a file, in the program's own words.
#pragma once

#include <QString>
#include <filesystem>

namespace corvalt::library {

// The sentence that follows "Could not play file:" once loading or starting
// `file` failed, naming the file by its name. It comes from looking at the
// file itself (is it there, a regular file, readable, holding MPEG audio after
// its tags, as long as its own Xing or Info header says), never from the
// decoder's text, which speaks to programmers. `has_output` is false when no
// sound output could be opened.
QString playback_problem(const std::filesystem::path& file, bool has_output);

}  // namespace corvalt::library
