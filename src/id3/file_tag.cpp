// Reads the ID3v2 tag that begins a file on disk, within a cap on its size.
#include "id3/file_tag.h"

#include "id3/file_rewrite.h"
#include "platform/regular_file.h"

#include <sys/stat.h>

namespace corvalt::id3v2 {

std::optional<Tag> read_file_tag(const std::filesystem::path& file) {
    struct stat info {};
    int error = 0;
    const platform::Fd fd(platform::open_regular_file(file, info, error));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    try {
        const auto header = parse_header(read_exactly(fd.get(), 0, 10));
        if (!header || header->size > kMostFileTagBytes || 10 + header->size > info.st_size) {
            return std::nullopt;
        }
        return read_tag(read_exactly(fd.get(), 0, 10 + header->size));
    } catch (const TagError&) {
        return std::nullopt;
    }
}

}  // namespace corvalt::id3v2
