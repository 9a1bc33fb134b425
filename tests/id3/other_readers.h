// What the readers that users' players are built on show of a file's tag:
// TagLib, mutagen and FFmpeg's ffprobe, each asked as it is.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvalt::test {

// TagLib's frames of the file's ID3v2 tag in its order, each as "ID text"
// (pictures by description, MIME type and a digest of their data).
std::vector<std::string> taglib_frames(const std::filesystem::path& file);

// The data of the first picture TagLib finds under `description`.
std::optional<std::string> taglib_picture(const std::filesystem::path& file,
                                          const std::string& description);

// mutagen's frames of each file by its key ("TALB", "APIC:Cover", ...), each
// as a player shows it; a file mutagen cannot read maps to {"error": name}.
// Nothing when Debian's python3 with mutagen is missing.
using MutagenView = std::map<std::string, std::string>;
std::optional<std::map<std::filesystem::path, MutagenView>> mutagen_frames(
    const std::vector<std::filesystem::path>& files);

// The SHA-1 of `bytes` in hex, as mutagen_frames shows a frame's data.
std::string sha1_hex(const std::string& bytes);

// The codec and title of the attached picture ffprobe finds, as "png Cover";
// nothing without one, or without ffprobe.
std::optional<std::string> ffprobe_attached_picture(const std::filesystem::path& file);

bool has_ffprobe();

}  // namespace corvalt::test
