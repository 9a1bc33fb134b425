// What the player makes of a file's ReplayGain frames: the values as taggers
// write them, the frames in every text encoding and tag version, and the gain
// with its limits.
#include "library/replay_gain.h"
#include "id3/id3v2_writer.h"
#include "support/pipes_and_sockets.h"
#include "support/temp_tree.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <cmath>
#include <ostream>

namespace corvalt {
// The tests climb from single values to whole files: text is parsed to a gain or a peak, the two
// together become a playback factor, frames in memory yield the values, and last a file on disk
// does. user_text() builds the frame bytes for the last two steps. This printer serves the failure
// messages; GoogleTest finds it by argument-dependent lookup, which is why it stands in the
// namespace of ReplayGain and outside the test namespace.
void PrintTo(const ReplayGain& values, std::ostream* os) {
    auto put = [os](const std::optional<double>& value) {
        if (value) {
            *os << *value;
        } else {
            *os << "none";
        }
    };
    *os << "{gain=";
    put(values.gain_db);
    *os << " peak=";
    put(values.peak);
    *os << "}";
}
}  // namespace corvalt

namespace corvalt::test {
namespace {

namespace id3v2 = corvalt::id3v2;

// Each text goes through both parsers, which differ in what they accept. A bare number such as
// 0.988553 is both a gain and a peak, a number with a unit is only a gain, and zero is a gain but
// no peak. Trailing words, a decimal comma, a double sign and values that are not finite give
// nothing at all, not a partly read number.
TEST(ReplayGainValuesTest, ReadsTheValuesAsTaggersWriteThem) {
    struct Case {
        const char* text;
        std::optional<double> gain;
        std::optional<double> peak;
    };
    const Case cases[] = {
        {"-3.21 dB", -3.21, std::nullopt},
        {"+2.50 dB", 2.5, std::nullopt},
        {"  -6 DB ", -6, std::nullopt},
        {"-6dB", -6, std::nullopt},
        {"0.988553", 0.988553, 0.988553},
        {"1.2", 1.2, 1.2},
        {"0", 0, std::nullopt},  // no peak: nothing to keep below full scale
        {"", std::nullopt, std::nullopt},
        {"dB", std::nullopt, std::nullopt},
        {"-3,21 dB", std::nullopt, std::nullopt},
        {"-3.21 dB louder", std::nullopt, std::nullopt},
        {"+-3 dB", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"inf dB", std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_gain_db(q(row.text)), row.gain);
        EXPECT_EQ(parse_peak(q(row.text)), row.peak);
    }
}

// The lowest of three values wins: the gain asked for, 12 dB, and the gain that lifts the peak to
// full scale. With 9 dB and a peak of 0.5 the factor may be at most 1 / 0.5 = 2, so about 6.02 dB
// is left. A peak of 1.25 allows 0.8, about -1.94 dB, even where 0 dB is asked for. A peak without
// a gain changes nothing.
TEST(ReplayGainValuesTest, TheGainIsHeldToTwelveDbAndToThePeak) {
    struct Case {
        const char* name;
        ReplayGain values;
        double expected_db;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"a peak alone", {std::nullopt, 0.5}, 0},
        {"down", {-6.0, std::nullopt}, -6},
        {"down, peak far below", {-6.0, 0.1}, -6},
        {"up to the peak", {9.0, 0.5}, 20 * std::log10(2.0)},
        {"up, the peak allows it", {3.0, 0.5}, 3},
        {"up past 12 dB", {20.0, std::nullopt}, 12},
        {"up past 12 dB, the peak allows more", {20.0, 0.1}, 12},
        // A peak past full scale holds even a file that asks for no change.
        {"a clipped master", {0.0, 1.25}, 20 * std::log10(0.8)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // playback_gain() returns a linear factor, so it is turned back into dB here; the
        // tolerance covers the rounding of the logarithms.
        EXPECT_NEAR(20 * std::log10(playback_gain(row.values)), row.expected_db, 1e-9);
    }
}

// A TXXX frame's content: encoding byte, description, value, in `encoding`.
std::string user_text(int encoding, const std::u16string& description,
                      const std::u16string& value) {
    std::string out(1, static_cast<char>(encoding));
    auto put = [&](const std::u16string& text) {
        // Both one-byte encodings are written as UTF-8. For encoding 0 that is right only while
        // the text is plain ASCII, as in the cases below.
        if (encoding == 0 || encoding == 3) {
            out += QString::fromStdU16String(text).toStdString();
            out += '\0';
            return;
        }
        // Encoding 1 puts a little-endian byte-order mark before each of the two strings; encoding
        // 2 is big-endian and has none.
        if (encoding == 1) {
            out += "\xFF\xFE";
        }
        for (const char16_t c : text) {
            const char low = static_cast<char>(c & 0xFF);
            const char high = static_cast<char>(c >> 8);
            // The letter R, 0x52, becomes 52 00 in encoding 1 and 00 52 in encoding 2.
            out += encoding == 1 ? std::string{low, high} : std::string{high, low};
        }
        // Built by count, because appending a literal of two zeros would stop at the first and add
        // nothing.
        out += std::string(2, '\0');
    };
    put(description);
    put(value);
    return out;
}

TEST(ReplayGainFramesTest, FindsTheTrackValuesInAnyEncodingAndCase) {
    struct Case {
        const char* name;
        std::vector<id3v2::Frame> frames;
        ReplayGain expected;
    };
    // The third field marks a frame as encrypted. The row that sets it keeps readable content, so
    // only the flag can be the reason that nothing is found.
    auto txxx = [](int encoding, const std::u16string& description, const std::u16string& value) {
        return id3v2::Frame{"TXXX", 0, false, -1, user_text(encoding, description, value)};
    };
    const Case cases[] = {
        {"UTF-8",
         {txxx(3, u"REPLAYGAIN_TRACK_GAIN", u"-6.00 dB"),
          txxx(3, u"REPLAYGAIN_TRACK_PEAK", u"0.5")},
         {-6.0, 0.5}},
        {"lower case, UTF-16 with its byte-order mark",
         {txxx(1, u"replaygain_track_gain", u"+1.50 dB"),
          txxx(1, u"replaygain_track_peak", u"0.25")},
         {1.5, 0.25}},
        {"UTF-16BE and Latin-1",
         {txxx(2, u"ReplayGain_Track_Gain", u"-2 dB"), txxx(0, u"REPLAYGAIN_TRACK_PEAK", u"0.75")},
         {-2.0, 0.75}},
        {"ID3v2.2's name",
         {{"TXX", 0, false, -1, user_text(0, u"REPLAYGAIN_TRACK_GAIN", u"-1 dB")}},
         {-1.0, std::nullopt}},
        // The album's values are for playing the album as one; the player plays tracks.
        {"album values only",
         {txxx(3, u"REPLAYGAIN_ALBUM_GAIN", u"-6.00 dB"),
          txxx(3, u"REPLAYGAIN_ALBUM_PEAK", u"0.5")},
         {}},
        {"an unreadable gain", {txxx(3, u"REPLAYGAIN_TRACK_GAIN", u"loud")}, {}},
        {"the first of two",
         {txxx(3, u"REPLAYGAIN_TRACK_GAIN", u"-4 dB"), txxx(3, u"REPLAYGAIN_TRACK_GAIN", u"-8 dB")},
         {-4.0, std::nullopt}},
        {"encrypted",
         {{"TXXX", 0, true, -1, user_text(3, u"REPLAYGAIN_TRACK_GAIN", u"-4 dB")}},
         {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(replay_gain_of(id3v2::Tag{{}, row.frames}), row.expected);
    }
}

TEST(ReplayGainFramesTest, ReadsTheTagOfAFileAndNothingElse) {
    TempTree temp;
    const std::string tag = id3v2::render_v24(
        {{"TXXX", 0, false, -1, user_text(3, u"REPLAYGAIN_TRACK_GAIN", u"-6.00 dB")}}, 16);
    const std::string audio = "\xFF\xFB\x90\x00" + std::string(400, '\0');
    EXPECT_EQ(read_replay_gain(temp.file("tagged.mp3", tag + audio)),
              (ReplayGain{-6.0, std::nullopt}));
    EXPECT_EQ(read_replay_gain(temp.file("untagged.mp3", audio)), ReplayGain{});
    // The last 8 bytes are missing, so the tag's header announces more than the file holds, and
    // the gain is not taken from it.
    EXPECT_EQ(read_replay_gain(temp.file("short.mp3", tag.substr(0, tag.size() - 8))),
              ReplayGain{});
    // A file that cannot be opened gives the same empty result as one without a tag.
    EXPECT_EQ(read_replay_gain(temp.root() / "missing.mp3"), ReplayGain{});

    // A named pipe would hold a reader until someone writes to it.
    const auto pipe = temp.root() / "pipe.mp3";
    ASSERT_TRUE(make_named_pipe(pipe));
    PipeRescue rescue(pipe);
    EXPECT_EQ(read_replay_gain(pipe), ReplayGain{});
    // Tells a read that returned by itself from one that had to be released from the pipe.
    EXPECT_FALSE(rescue.rescued());
}

}  // namespace
}  // namespace corvalt::test
