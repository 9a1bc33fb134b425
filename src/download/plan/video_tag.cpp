// Reads which video an MP3 holds from the frames of its tag that name it.
#include "download/plan/video_tag.h"

#include "id3/file_tag.h"
#include "id3/id3v2_reader.h"
#include "id3/id3v2_text.h"

namespace corvalt {

namespace fs = std::filesystem;

namespace {

// A count written as decimal digits, nothing else.
std::optional<long long> count_of(const QString& text) {
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    if (!ok || value < 0 || text.isEmpty() || !text.front().isDigit()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<VideoTag> read_video_tag(const fs::path& file) {
    const auto tag = id3v2::read_file_tag(file);
    if (!tag) {
        return std::nullopt;
    }
    return video_tag_of(*tag);
}

std::optional<VideoTag> video_tag_of(const id3v2::Tag& tag) {
    VideoTag video;
    bool named = false;
    for (const id3v2::Frame& frame : tag.frames) {
        if (frame.id == "TIT2") {
            if (const auto title = id3v2::first_text_of(frame)) {
                video.title = *title;
            }
            continue;
        }
        if (frame.id == "TLEN") {
            if (const auto length = id3v2::first_text_of(frame)) {
                video.length_ms = count_of(*length);
            }
            continue;
        }
        const auto text = frame.id == "TXXX" ? id3v2::user_text_of(frame) : std::nullopt;
        if (!text) {
            continue;
        }
        if (text->description == QLatin1String(kAddressFrame)) {
            video.address = text->value;
        } else if (text->description == QLatin1String(kAudioBytesFrame)) {
            video.audio_bytes = count_of(text->value);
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
