#pragma once

#include <QByteArray>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvalt::coverart {

// The image cannot be used for any file: unreadable, or too large for a tag.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "image/jpeg" when the name ends in ".jpg" in any letter case, else "image/png".
// The content is never looked at.
std::string mime_type_for(const std::filesystem::path& image);

// The largest image an ID3v2.4 tag can carry in one APIC frame with this MIME
// type and description: 2^28 - 1 bytes less the frame's header and fields.
long long max_picture_size(const std::string& mime_type, const std::string& description);

struct CoverImage {
    std::string mime_type;
    QByteArray data;
};

// Reads the whole image once, after checking its size on disk, so that an image
// too large for a tag is refused without being read. Throws ImageError.
CoverImage load_cover_image(const std::filesystem::path& image);

}  // namespace corvalt::coverart
