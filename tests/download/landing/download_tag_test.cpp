// The tag the program puts in front of a converted download: the values of
// its ReplayGain frames, its frames as the tag library and the program's own
// reader see them, the loudness against FFmpeg's own meter, and what the
// cover-art job and the player make of it.
#include "download/landing/download_tag.h"
#include "coverart/tagging_job.h"
#include "id3/id3v2_reader.h"
#include "id3/id3v2_text.h"
#include "library/replay_gain.h"
#include "platform/audio_convert.h"
#include "support/ffmpeg_audio.h"
#include "support/qt_printers.h"
#include "support/temp_tree.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace corvalt::test {
namespace {

namespace fs = std::filesystem;
namespace id3v2 = corvalt::id3v2;

TEST(ReplayGainTextTest, GainToMinus18LufsAndLinearPeak) {
    struct Case {
        double integrated;
        double peak;
        ReplayGainText expected;
    };
    const Case cases[] = {
        {-14.79, -0.1, {q("-3.21 dB"), q("0.988553")}},
        {-23.0, -20.0, {q("+5.00 dB"), q("0.100000")}},
        // Neither "+0.00" nor "-0.00".
        {-18.0, 0.0, {q("0.00 dB"), q("1.000000")}},
        {-17.999, 0.0, {q("0.00 dB"), q("1.000000")}},
        {-18.001, 0.0, {q("0.00 dB"), q("1.000000")}},
        // Past full scale between the samples, and silence.
        {-7.5, 0.5, {q("-10.50 dB"), q("1.059254")}},
        {-70.0, -INFINITY, {q("+52.00 dB"), q("0.000000")}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.integrated);
        EXPECT_EQ(replay_gain_text({row.integrated, row.peak}), row.expected);
    }
}

// Each frame from the first field yt-dlp has; a field that is there but empty
// is taken (and its frame then left out), as yt-dlp takes it.
TEST(DownloadTagOfTest, EachFrameFromTheFirstFieldThatIsThere) {
    struct Case {
        const char* name;
        VideoFields video;
        std::vector<QString> expected;  // artist, album artist, album, date, address, video
    };
    VideoFields music;
    music.title = q("Song");
    music.artist = q("The Band");
    music.album = q("First LP");
    music.channel = q("Label - Topic");
    music.uploader = q("Label");
    music.corvalt_channel = q("Label Channel");
    music.upload_date = q("20240517");
    music.corvalt_address = q("https://www.youtube.com/watch?v=abc");
    music.webpage_url = q("https://www.youtube.com/watch?v=abc&feature=x");
    music.extractor_key = q("Youtube");
    music.id = q("abc");
    VideoFields plain = music;
    plain.artist.reset();
    plain.album.reset();
    plain.corvalt_address.reset();
    plain.upload_date = q("2024-05-17");  // not yt-dlp's form: no date
    VideoFields bare;
    bare.title = q("Clip");
    bare.uploader = q("Someone");
    bare.artist = q("");
    bare.webpage_url = q("http://127.0.0.1/clip.ogg");
    bare.extractor_key = q("Generic");
    const Case cases[] = {
        {"music",
         music,
         {q("The Band"), q("Label Channel"), q("First LP"), q("2024-05-17"),
          q("https://www.youtube.com/watch?v=abc"), q("Youtube abc")}},
        {"no music",
         plain,
         {q("Label - Topic"), q("Label Channel"), q("Label Channel"), q(""),
          q("https://www.youtube.com/watch?v=abc&feature=x"), q("Youtube abc")}},
        {"little known",
         bare,
         {q(""), q("Someone"), q("Someone"), q(""), q("http://127.0.0.1/clip.ogg"), q("")}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const DownloadTag tag = download_tag_of(row.video, {-20, -1});
        EXPECT_EQ(tag.title, *row.video.title);
        EXPECT_EQ((std::vector<QString>{tag.artist, tag.album_artist, tag.album, tag.date,
                                        tag.address, tag.video}),
                  row.expected);
        EXPECT_EQ(tag.loudness.integrated_lufs, -20);
    }
}

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The frames of the tag that begins `bytes`, by the program's own reader:
// "TIT2" or "TXXX:description" to the text.
std::map<QString, QString> own_frames(const std::string& bytes, int& version) {
    const id3v2::Tag tag = id3v2::read_tag(bytes);
    version = tag.header.version;
    std::map<QString, QString> frames;
    for (const id3v2::Frame& frame : tag.frames) {
        EXPECT_EQ(frame.data.at(0), '\3') << frame.id << " is not UTF-8";
        QString key = QString::fromStdString(frame.id);
        QString value;
        if (const auto text = id3v2::user_text_of(frame)) {
            key += QLatin1Char(':') + text->description;
            value = text->value;
        } else {
            value = QString::fromUtf8(frame.data.substr(1));
            value.chop(value.endsWith(QChar(u'\0')) ? 1 : 0);
        }
        EXPECT_FALSE(frames.count(key)) << key.toStdString() << " twice";
        frames[key] = value;
    }
    return frames;
}

// The same by the tag library, with what it finds of the audio.
struct LibraryView {
    std::map<QString, QString> frames;
    bool has_id3v1 = true;
    int bitrate = 0;
    int length_ms = 0;
};
LibraryView library_view(const fs::path& file) {
    LibraryView view;
    TagLib::MPEG::File mpeg(file.c_str());
    EXPECT_TRUE(mpeg.isValid());
    view.has_id3v1 = mpeg.hasID3v1Tag();
    if (mpeg.audioProperties() != nullptr) {
        view.bitrate = mpeg.audioProperties()->bitrate();
        view.length_ms = mpeg.audioProperties()->lengthInMilliseconds();
    }
    const TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag();
    if (tag == nullptr) {
        return view;
    }
    EXPECT_EQ(tag->header()->majorVersion(), 4u);
    for (const TagLib::ID3v2::Frame* frame : tag->frameList()) {
        const TagLib::ByteVector id = frame->frameID();
        QString key = QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()));
        QString value;
        if (const auto* user =
                dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
            key += QLatin1Char(':') + QString::fromStdString(user->description().to8Bit(true));
            value = QString::fromStdString(user->fieldList().back().to8Bit(true));
        } else {
            value = QString::fromStdString(frame->toString().to8Bit(true));
        }
        view.frames[key] = value;
    }
    return view;
}

double number_in(const QString& text) {
    return text.section(QLatin1Char(' '), 0, 0).toDouble();
}

class DownloadTagTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A tone at a known level, as a download would come: Opus in WebM.
        source = temp.root() / "download.webm";
        if (const auto problem = make_audio(source, q("aevalsrc=0.25*sin(2*PI*700*t):s=48000"), 4,
                                            {q("-c:a"), q("libopus"), q("-b:a"), q("160k")})) {
            GTEST_SKIP() << problem->toStdString();
        }
    }

    // The untagged MP3 of the download and its loudness, as a run makes them.
    platform::Loudness convert(const fs::path& mp3) {
        const auto result = platform::convert_to_mp3(source, mp3, {});
        EXPECT_EQ(result.outcome, platform::Conversion::Outcome::Converted)
            << result.reason.toStdString();
        return result.loudness;
    }

    TempTree temp;
    fs::path source;
};

TEST_F(DownloadTagTest, TheTagHoldsExactlyItsFramesInFrontOfTheAudio) {
    struct Case {
        const char* name;
        QString date;
    };
    for (const Case& row : {Case{"dated", q("2024-05-17")}, Case{"undated", QString()}}) {
        SCOPED_TRACE(row.name);
        const fs::path mp3 = temp.root() / (std::string(row.name) + ".mp3");
        DownloadTag tag;
        tag.title = q("Ünïcode / \"Title\"");
        tag.artist = q("The Band");
        tag.album_artist = q("Label Channel");
        tag.album = q("First LP");
        tag.date = row.date;
        tag.address = q("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
        tag.video = q("Youtube dQw4w9WgXcQ");
        tag.loudness = convert(mp3);
        const std::string audio = bytes_of(mp3);
        put_download_tag(mp3, tag);

        const ReplayGainText loudness = replay_gain_text(tag.loudness);
        std::map<QString, QString> expected = {
            {q("TIT2"), tag.title},
            {q("TPE1"), tag.artist},
            {q("TPE2"), tag.album_artist},
            {q("TALB"), tag.album},
            {q("TXXX:purl"), tag.address},
            {q("TXXX:corvalt_video"), tag.video},
            {q("TXXX:REPLAYGAIN_TRACK_GAIN"), loudness.gain},
            {q("TXXX:REPLAYGAIN_TRACK_PEAK"), loudness.peak},
        };
        if (!row.date.isEmpty()) {
            expected[q("TDRC")] = row.date;
        }

        const std::string bytes = bytes_of(mp3);
        int version = 0;
        std::map<QString, QString> written = own_frames(bytes, version);
        // The audio as it was tagged, by which a later run tells it is whole.
        EXPECT_EQ(written[q("TXXX:corvalt_audio_bytes")], QString::number(audio.size()));
        EXPECT_NEAR(written[q("TLEN")].toDouble(), 4000, 50);
        expected[q("TXXX:corvalt_audio_bytes")] = written[q("TXXX:corvalt_audio_bytes")];
        expected[q("TLEN")] = written[q("TLEN")];
        EXPECT_EQ(written, expected);
        EXPECT_EQ(version, 4);
        // The audio follows the tag byte for byte, and nothing follows the audio.
        const auto header = id3v2::parse_header(bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(bytes.substr(10 + static_cast<size_t>(header->size)), audio);

        const LibraryView view = library_view(mp3);
        EXPECT_EQ(view.frames, expected);
        EXPECT_FALSE(view.has_id3v1);
        // Worked out from the size and the length, which the encoder's padding blurs.
        EXPECT_NEAR(view.bitrate, 192, 1);
        EXPECT_NEAR(view.length_ms, 4000, 100);
    }
}

// FFmpeg's own meter, run apart on the tagged file, agrees with the tag
// within 0.1 dB; the cover-art job keeps both frames, and the player reads
// them from the file it leaves.
TEST_F(DownloadTagTest, TheLoudnessAgreesWithFfmpegAndOutlastsACover) {
    const fs::path mp3 = temp.root() / "tone.mp3";
    DownloadTag tag;
    tag.title = q("Tone");
    tag.loudness = convert(mp3);
    put_download_tag(mp3, tag);
    const ReplayGainText written = replay_gain_text(tag.loudness);

    const auto measured = measure_loudness(mp3);
    ASSERT_TRUE(measured);
    // 0.25 of full scale at 700 Hz: -12 dBTP, about -15 LUFS, so about -3 dB.
    EXPECT_NEAR(measured->true_peak, -12.0, 0.5);
    EXPECT_NEAR(number_in(written.gain), kReferenceLufs - measured->integrated, 0.1 + 1e-9);
    EXPECT_NEAR(20 * std::log10(number_in(written.peak)), measured->true_peak, 0.1 + 1e-9);

    const auto failed = coverart::tag_file(mp3, {"image/jpeg", QByteArray(3000, 'j')});
    ASSERT_FALSE(failed) << *failed;
    int version = 0;
    const auto frames = own_frames(bytes_of(mp3), version);
    EXPECT_EQ(frames.at(q("TXXX:REPLAYGAIN_TRACK_GAIN")), written.gain);
    EXPECT_EQ(frames.at(q("TXXX:REPLAYGAIN_TRACK_PEAK")), written.peak);
    EXPECT_EQ(frames.count(q("APIC")), 1u);
    EXPECT_EQ(read_replay_gain(mp3),
              (ReplayGain{number_in(written.gain), written.peak.toDouble()}));
}

TEST_F(DownloadTagTest, AnMp3ThatHoldsATagAlreadyIsLeftAlone) {
    const fs::path mp3 = temp.root() / "tone.mp3";
    DownloadTag tag;
    tag.title = q("Tone");
    tag.loudness = convert(mp3);
    put_download_tag(mp3, tag);
    const std::string before = bytes_of(mp3);
    EXPECT_THROW(put_download_tag(mp3, tag), id3v2::TagError);
    EXPECT_EQ(bytes_of(mp3), before);
}

}  // namespace
}  // namespace corvalt::test
