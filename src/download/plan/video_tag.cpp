// Reads which video an MP3 holds from the frames of its tag that name it.
#include "download/plan/video_tag.h"

#include "id3/id3v2_reader.h"
#include "id3/id3v2_text.h"
#include "platform/fs_path.h"

#include <QFile>
#include <string_view>

namespace corvalt {

namespace fs = std::filesystem;

namespace {

// A tag larger than this holds more than names (a cover, mostly); the frames
// that name the video come first, but a run never needs to read that much.
constexpr long long kMaxTagBytes = 64LL << 20;

std::optional<id3v2::Tag> tag_of(const fs::path& file) {
    QFile input(platform::to_display(file));
    if (!input.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray head = input.read(10);
    const auto header = id3v2::parse_header(std::string_view(head.constData(), head.size()));
    if (!header || header->size > kMaxTagBytes) {
        return std::nullopt;
    }
    const QByteArray bytes = head + input.read(header->size);
    try {
        return id3v2::read_tag(std::string_view(bytes.constData(), bytes.size()));
    } catch (const id3v2::TagError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<VideoTag> read_video_tag(const fs::path& file) {
    const auto tag = tag_of(file);
    if (!tag) {
        return std::nullopt;
    }
    VideoTag video;
    bool named = false;
    for (const id3v2::Frame& frame : tag->frames) {
        if (frame.id == "TIT2") {
            if (const auto title = id3v2::first_text_of(frame)) {
                video.title = *title;
            }
            continue;
        }
        const auto text = frame.id == "TXXX" ? id3v2::user_text_of(frame) : std::nullopt;
        if (!text) {
            continue;
        }
        if (text->description == QLatin1String(kAddressFrame)) {
            video.address = text->value;
        } else if (text->description == QLatin1String(kVideoFrame)) {
            // "<extractor> <id>", as yt-dlp keys its download archive.
            const qsizetype space = text->value.indexOf(QLatin1Char(' '));
            if (space > 0 && space + 1 < text->value.size()) {
                video.extractor = text->value.left(space);
                video.id = text->value.mid(space + 1);
                named = true;
            }
        }
    }
    if (!named) {
        return std::nullopt;
    }
    return video;
}

}  // namespace corvalt
