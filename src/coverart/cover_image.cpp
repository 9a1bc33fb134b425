// Reads the chosen cover image and checks that it can go into a tag.
#include "coverart/cover_image.h"

#include "id3/cover_frame.h"
#include "id3/id3_tagger.h"
#include "platform/fs_path.h"

#include <QFile>
#include <cctype>

namespace corvalt::coverart {

namespace fs = std::filesystem;

std::string mime_type_for(const fs::path& image) {
    std::string name = image.filename().native();
    // std::tolower is undefined for negative values other than EOF, and bytes of non-ASCII names
    // can be negative as plain char, hence the detour through unsigned char.
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The length test comes first because size() - 4 would wrap around for a shorter name.
    // "Front.JPG" has become "front.jpg" by now and matches.
    const bool jpeg = name.size() >= 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
    return jpeg ? "image/jpeg" : "image/png";
}

long long max_picture_size(const std::string& mime_type, const std::string& description) {
    // Frame header, text encoding, MIME type and its zero, picture type,
    // description and its zero.
    const long long frame_bytes = 10 + 1 + static_cast<long long>(mime_type.size()) + 1 + 1 +
                                  static_cast<long long>(description.size()) + 1;
    // For "image/jpeg" and "Cover" the frame takes 10 + 1 + 10 + 1 + 1 + 5 + 1 = 29 bytes, which
    // leaves 268435455 - 29 = 268435426 for the picture.
    return id3v2::Id3File::kMaxTagSize - frame_bytes;
}

CoverImage load_cover_image(const fs::path& image) {
    CoverImage cover;
    cover.mime_type = mime_type_for(image);
    QFile file(platform::to_display(image));
    if (!file.open(QIODevice::ReadOnly)) {
        throw ImageError(file.errorString().toStdString());
    }
    const long long limit = max_picture_size(cover.mime_type, id3v2::kCoverDescription);
    const long long size = file.size();
    if (size > limit) {
        throw ImageError("the image has " + std::to_string(size) +
                         " bytes, more than an ID3v2 tag can hold (" + std::to_string(limit) + ")");
    }
    cover.data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw ImageError(file.errorString().toStdString());
    }
    if (cover.data.size() != size) {
        throw ImageError("the image changed while it was read");
    }
    return cover;
}

}  // namespace corvalt::coverart
