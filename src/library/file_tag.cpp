// Reading the ID3v2 tag at the start of a file that the player holds.
#include "library/file_tag.h"

#include "id3/file_rewrite.h"
#include "platform/regular_file.h"

namespace corvalt::library {

namespace {

// A cover makes a tag large, but not larger than this.
constexpr long long kMostTagBytes = 64LL << 20;

}  // namespace

std::optional<id3v2::Tag> read_file_tag(const std::filesystem::path& file) {
    try {
        struct stat info {};
        int error = 0;
        const platform::Fd fd(platform::open_regular_file(file, info, error));
        if (fd.get() < 0) {
            return std::nullopt;
        }
        const auto header = id3v2::parse_header(id3v2::read_exactly(fd.get(), 0, 10));
        if (!header || header->size > kMostTagBytes || 10 + header->size > info.st_size) {
            return std::nullopt;
        }
        return id3v2::read_tag(id3v2::read_exactly(fd.get(), 0, 10 + header->size));
    } catch (const id3v2::TagError&) {
        return std::nullopt;
    }
}

}  // namespace corvalt::library
