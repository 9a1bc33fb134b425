// The tag of a converted download, written by the program's own ID3v2 writer.
#include "download/landing/download_tag.h"

#include "download/landing/mp3_wholeness.h"
#include "download/plan/video_tag.h"
#include "id3/cover_frame.h"
#include "id3/file_rewrite.h"
#include "id3/id3v2_writer.h"
#include "id3/replay_gain_frames.h"
#include "platform/regular_file.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace corvalt {

namespace {

// Room for a later edit in place, as the cover-art job leaves it.
constexpr long long kPadding = 1024;

// A UTF-8 text frame, each string ending in its terminator, as FFmpeg writes them.
id3v2::Frame text_frame(const char* id, const QString& value) {
    std::string data = "\3";
    data += value.toStdString();
    data += '\0';
    return {id, 0, false, -1, std::move(data)};
}

id3v2::Frame user_frame(std::string_view description, const QString& value) {
    std::string data = "\3";
    data += description;
    data += '\0';
    data += value.toStdString();
    data += '\0';
    return {"TXXX", 0, false, -1, std::move(data)};
}

// "-0.00" says nothing "0.00" does not.
QString decimal_text(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    if (text.startsWith(QLatin1Char('-')) && text.mid(1).toDouble() == 0) {
        text.remove(0, 1);
    }
    return text;
}

// The first field that is there, even if empty, as yt-dlp's "%(a,b,c)s" takes
// it; none there gives nothing.
QString first_present(std::initializer_list<const std::optional<QString>*> fields) {
    for (const auto* field : fields) {
        if (field->has_value()) {
            return **field;
        }
    }
    return {};
}

// "20240517" as "2024-05-17"; anything else is no date.
QString date_of(const std::optional<QString>& upload_date) {
    if (!upload_date || upload_date->size() != 8) {
        return {};
    }
    for (const QChar c : *upload_date) {
        if (!c.isDigit() || c.unicode() > 0x7F) {
            return {};
        }
    }
    return upload_date->left(4) + QLatin1Char('-') + upload_date->mid(4, 2) + QLatin1Char('-') +
           upload_date->mid(6, 2);
}

}  // namespace

DownloadTag download_tag_of(const VideoFields& video, const platform::Loudness& loudness) {
    DownloadTag tag;
    tag.title = first_present({&video.title});
    tag.artist =
        first_present({&video.artist, &video.channel, &video.uploader, &video.corvalt_channel});
    tag.album_artist = first_present({&video.corvalt_channel, &video.channel, &video.uploader});
    tag.album =
        first_present({&video.album, &video.corvalt_channel, &video.channel, &video.uploader});
    tag.date = date_of(video.upload_date);
    tag.address = first_present({&video.corvalt_address, &video.webpage_url});
    if (video.extractor_key && video.id) {
        tag.video = *video.extractor_key + QLatin1Char(' ') + *video.id;
    }
    tag.loudness = loudness;
    return tag;
}

ReplayGainText replay_gain_text(const platform::Loudness& loudness) {
    const QString gain = decimal_text(kReferenceLufs - loudness.integrated_lufs, 2);
    const bool upward = !gain.startsWith(QLatin1Char('-')) && gain.toDouble() != 0;
    return {(upward ? QStringLiteral("+") : QString()) + gain + QStringLiteral(" dB"),
            decimal_text(std::pow(10.0, loudness.true_peak_dbtp / 20), 6)};
}

std::vector<id3v2::Frame> download_tag_frames(const DownloadTag& tag) {
    std::vector<id3v2::Frame> frames;
    if (!tag.cover.isEmpty()) {
        frames.push_back(
            {"APIC", 0, false, -1,
             id3v2::latin1_picture_content(
                 "image/jpeg", id3v2::kFrontCoverType, id3v2::kCoverDescription,
                 std::string_view(tag.cover.constData(), static_cast<size_t>(tag.cover.size())))});
    }
    const std::pair<const char*, const QString*> texts[] = {
        {"TIT2", &tag.title}, {"TPE1", &tag.artist}, {"TPE2", &tag.album_artist},
        {"TALB", &tag.album}, {"TDRC", &tag.date},
    };
    for (const auto& [id, value] : texts) {
        if (!value->isEmpty()) {
            frames.push_back(text_frame(id, *value));
        }
    }
    if (tag.length_ms) {
        frames.push_back(text_frame("TLEN", QString::number(*tag.length_ms)));
    }
    if (!tag.address.isEmpty()) {
        frames.push_back(user_frame(kAddressFrame, tag.address));
    }
    if (!tag.video.isEmpty()) {
        frames.push_back(user_frame(kVideoFrame, tag.video));
    }
    if (tag.audio_bytes) {
        frames.push_back(user_frame(kAudioBytesFrame, QString::number(*tag.audio_bytes)));
    }
    const ReplayGainText loudness = replay_gain_text(tag.loudness);
    frames.push_back(user_frame(id3v2::kTrackGainFrame, loudness.gain));
    frames.push_back(user_frame(id3v2::kTrackPeakFrame, loudness.peak));
    return frames;
}

void put_download_tag(const std::filesystem::path& mp3, const DownloadTag& tag) {
    struct stat info {};
    int error = 0;
    const platform::Fd fd(platform::open_regular_file(mp3, info, error));
    if (fd.get() < 0) {
        throw id3v2::TagError(error != 0
                                  ? "could not open the MP3: " + std::string(std::strerror(error))
                                  : "not a regular file");
    }
    if (id3v2::tag_extent(fd.get(), 0).end != 0) {
        throw id3v2::TagError("it holds a tag already");
    }
    DownloadTag measured = tag;
    Mp3Audio audio;
    if (!mp3_wholeness_fault(fd.get(), std::nullopt, &audio)) {
        measured.length_ms = std::llround(audio.seconds * 1000);
        measured.audio_bytes = audio.bytes;
    }
    const std::string rendered = id3v2::render_v24(download_tag_frames(measured), kPadding);
    // Not synced here: the move into the channel folder syncs the file before
    // its name there points at it, whichever file system the folder is on.
    id3v2::rewrite_file(mp3, fd.get(), info, rendered, 0, false);
}

}  // namespace corvalt
