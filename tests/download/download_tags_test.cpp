// What a run leaves in the channel folder, and what a second run makes of it,
// on loopback with both Debian's and a current yt-dlp: the tag that names each
// video, re-runs that ask nothing for what is there, two videos of one title,
// and the pace at which a run asks for its entries.
#include "download/plan/video_tag.h"
#include "download_fixture.h"
#include "id3/id3v2_reader.h"
#include "support/run_log.h"
#include "support/text.h"
#include "support/wait.h"

#include <QDateTime>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace {

using corvalt::test::DownloadWindowTest;
using corvalt::test::landed_run_log;
using corvalt::test::q;
using corvalt::test::ScopedEnv;
using corvalt::test::ScriptedDialogs;
using corvalt::test::seconds_of;
using corvalt::test::without_clock;
using corvalt::test::YtdlpVersion;
namespace fs = std::filesystem;
namespace id3v2 = corvalt::id3v2;

// A file that cannot be opened is a recorded failure but does not stop the test: the read then
// gives an empty array, and the caller goes on with that.
QByteArray bytes_of(const fs::path& file) {
    QFile input(QString::fromStdString(file.string()));
    EXPECT_TRUE(input.open(QIODevice::ReadOnly)) << file;
    return input.readAll();
}

// The tag's frames as the program's own reader finds them, keyed "TIT2" or
// "TXXX:description", with their (UTF-8) text; and its version.
struct Frames {
    // The major version of the ID3v2 header, so 4 stands for ID3v2.4.
    int version = 0;
    std::map<QString, QString> texts;  // the text frames
    // Kept as a list with repeats, so that a test can count how often a frame such as APIC occurs.
    std::vector<std::string> ids;      // every frame's
};
Frames frames_of(const fs::path& file) {
    const QByteArray bytes = bytes_of(file);
    // The reader gets a view into bytes, not a copy, so bytes has to stay alive for as long as the
    // tag's frames are in use below.
    const id3v2::Tag tag = id3v2::read_tag(std::string_view(bytes.constData(), bytes.size()));
    Frames frames;
    frames.version = tag.header.version;
    for (const id3v2::Frame& frame : tag.frames) {
        frames.ids.push_back(frame.id);
        // A frame that holds no text, such as the APIC picture, is counted in ids and has no entry
        // in texts.
        if (frame.id[0] != 'T') {
            continue;
        }
        // The first byte of a text frame names its encoding, and 3 is UTF-8. The text itself
        // starts one byte later.
        EXPECT_EQ(frame.data.at(0), '\3') << frame.id << " is not UTF-8";
        QString text = QString::fromUtf8(frame.data.substr(1));
        QString key = QString::fromStdString(frame.id);
        if (frame.id == "TXXX") {
            key += QLatin1Char(':') + text.section(QChar(u'\0'), 0, 0);
            text = text.section(QChar(u'\0'), 1);
        }
        // Text may end with a NUL terminator or go without one. Dropping it lets the comparisons
        // below hold in both cases.
        while (text.endsWith(QChar(u'\0'))) {
            text.chop(1);
        }
        // The map would silently keep the last of two frames with one key, so a repeat is reported
        // before the text is stored.
        EXPECT_FALSE(frames.texts.count(key)) << key.toStdString() << " twice";
        frames.texts[key] = text;
    }
    return frames;
}

// An ID3v1 tag is the last 128 bytes of a file and begins with "TAG"; a file shorter than that
// cannot hold one.
bool has_id3v1(const fs::path& file) {
    const QByteArray bytes = bytes_of(file);
    return bytes.size() >= 128 && bytes.mid(bytes.size() - 128, 3) == "TAG";
}

// The paths the server was asked for, in order, listings included.
QStringList paths_asked(const corvalt::test::LoopbackFeed& feed) {
    QStringList paths;
    for (const auto& request : feed.requests()) {
        paths << request.path;
    }
    return paths;
}

class FolderRunTest : public DownloadWindowTest,
                      public ::testing::WithParamInterface<YtdlpVersion> {
protected:
    // The yt-dlp version is chosen before the window fixture sets itself up. When use_ytdlp
    // returns a message, the test is skipped with that text instead of failing.
    void SetUp() override {
        if (const auto missing = corvalt::test::use_ytdlp(GetParam(), path)) {
            GTEST_SKIP() << missing->toStdString();
        }
        DownloadWindowTest::SetUp();
    }

    // The argument is the folder's name on disk, not the feed's title: a feed titled "Tag Feed" is
    // saved in "Tag_Feed".
    fs::path folder(const char* name) const { return save_root.root() / name; }

    // Empty until SetUp hands it to use_ytdlp. It is a member, so what it holds lasts through the
    // test body and not just through SetUp.
    std::optional<ScopedEnv> path;
};

TEST_P(FolderRunTest, EveryMp3NamesItsVideoAndASecondRunAsksNothingForThem) {
    feed->add_audio(q("One"));
    feed->add_audio(q("Two"));
    // Late in the day in UTC, where the date's day is the file's own.
    feed->set_file_date(q("One.ogg"), QDateTime(QDate(2024, 5, 17), QTime(23, 30), Qt::UTC));
    feed->set_file_date(q("Two.ogg"), QDateTime(QDate(2019, 1, 2), QTime(0, 30), Qt::UTC));
    feed->write_feed(q("feed.xml"), q("Tag Feed"),
                     {{q("One"), q("One.ogg")}, {q("Two"), q("Two.ogg")}});
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines(), landed_run_log({.plan = {q("To download: 2 of 2 videos.")},
                                           .titles = {q("One"), q("Two")}}));
    const fs::path channel = folder("Tag_Feed");
    EXPECT_EQ(names_in(channel), (std::set<std::string>{"One.mp3", "Two.mp3"}));
    for (const auto& [title, date] :
         {std::pair{"One", "2024-05-17"}, std::pair{"Two", "2019-01-02"}}) {
        SCOPED_TRACE(title);
        const fs::path file = channel / (std::string(title) + ".mp3");
        const Frames frames = frames_of(file);
        EXPECT_EQ(frames.version, 4);
        std::map<QString, QString> expected = {
            {q("TIT2"), q(title)},
            {q("TPE1"), q("Tag Feed")},
            {q("TPE2"), q("Tag Feed")},
            {q("TALB"), q("Tag Feed")},
            {q("TXXX:purl"), feed->url(q(title) + q(".ogg"))},
            {q("TXXX:corvalt_video"), q("Generic ") + q(title)},
        };
        // The upload date a feed's enclosure has: the server's date of the file.
        expected[q("TDRC")] = q(date);
        // The loudness, measured as the audio was encoded, and the audio's
        // measure; nothing else is there.
        for (const auto& [frame, form] :
             {std::pair{"TXXX:REPLAYGAIN_TRACK_GAIN", "^[+-]\\d+\\.\\d\\d dB$"},
              std::pair{"TXXX:REPLAYGAIN_TRACK_PEAK", "^\\d\\.\\d{6}$"},
              // The audio's length in ms and its bytes, by which a later run knows it whole.
              std::pair{"TLEN", "^1\\d\\d\\d$"},
              std::pair{"TXXX:corvalt_audio_bytes", "^[1-9]\\d*$"}}) {
            const auto found = frames.texts.find(q(frame));
            ASSERT_NE(found, frames.texts.end()) << frame;
            EXPECT_TRUE(QRegularExpression(q(form)).match(found->second).hasMatch())
                << frame << " " << found->second.toStdString();
            expected[q(frame)] = found->second;
        }
        EXPECT_EQ(frames.texts, expected);
        EXPECT_FALSE(has_id3v1(file));
        EXPECT_TRUE(corvalt::test::decoded_mp3_bit_rate(file));
    }

    // The cover-art job keeps every one of them.
    std::map<std::string, std::map<QString, QString>> before;
    for (const char* name : {"One.mp3", "Two.mp3"}) {
        before[name] = frames_of(channel / name).texts;
    }
    const fs::path image = save_root.root() / "Cover.jpg";
    {
        QFile cover(QString::fromStdString(image.string()));
        ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
        cover.write(QByteArray(5000, 'j'));
    }
    dialogs->answers.push_back(QString::fromStdString(image.string()));
    app->set_thumbnails();
    ASSERT_TRUE(corvalt::test::wait_until([this] { return dialogs->boxes.size() == 2; }, 30000));
    EXPECT_EQ(dialogs->boxes.back(),
              (ScriptedDialogs::Box{q("info"), q("Success"), q("Thumbnails updated!")}));
    for (const char* name : {"One.mp3", "Two.mp3"}) {
        SCOPED_TRACE(name);
        const Frames frames = frames_of(channel / name);
        EXPECT_EQ(frames.texts, before[name]);
        EXPECT_EQ(std::count(frames.ids.begin(), frames.ids.end(), "APIC"), 1);
        EXPECT_EQ(corvalt::read_video_tag(channel / name)->address,
                  feed->url(QString::fromLatin1(name).replace(q(".mp3"), q(".ogg"))));
    }

    // Unchanged: the listings, and not one request for an entry.
    feed->forget_requests();
    app->log_text->clear();
    dialogs->boxes.clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(
        log_lines(),
        landed_run_log({.plan = {q("To download: 0 of 2 videos (2 are in the folder already).")},
                        .present = 2}));
    EXPECT_EQ(
        dialogs->boxes,
        (std::vector<ScriptedDialogs::Box>{{q("info"), q("Success"), q("Download Complete")}}));
    EXPECT_EQ(paths_asked(*feed), QStringList({q("/feed.xml"), q("/feed.xml")}));
    EXPECT_EQ(names_in(channel), (std::set<std::string>{"One.mp3", "Two.mp3"}));
}

// YouTube names an artist and an album for music; the channel stays the album
// artist. The extraction leads to another address than the listing's, as a
// redirect would: the tag keeps the listing's, by which the next run knows it.
TEST_P(FolderRunTest, MusicIsTaggedWithItsArtistAndAlbum) {
    const corvalt::test::YtdlpTestPlugin plugin(
        save_root.root() / "config", CORVALT_TEST_DATA_DIR "/music_plugin/corvalt_music.py");
    feed->add_audio(q("Song"));
    feed->write_feed(q("feed.xml"), q("Label"),
                     {{q("Song"), q("music/The Band/First LP/Song.ogg")}});
    run_download(feed->url(q("feed.xml")));
    ASSERT_EQ(log_lines().last(), q("Download Complete!"));
    const fs::path file = folder("Label") / "Song.mp3";
    const Frames frames = frames_of(file);
    EXPECT_EQ(frames.texts.at(q("TIT2")), q("Song"));
    EXPECT_EQ(frames.texts.at(q("TPE1")), q("The Band"));
    EXPECT_EQ(frames.texts.at(q("TPE2")), q("Label"));
    EXPECT_EQ(frames.texts.at(q("TALB")), q("First LP"));
    EXPECT_EQ(frames.texts.at(q("TXXX:purl")), feed->url(q("music/The Band/First LP/Song.ogg")));

    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(
        log_lines().mid(2),
        landed_run_log(
            {.plan = {q("To download: 0 of 1 video (1 is in the folder already).")}, .present = 1})
            .mid(2));
}

TEST_P(FolderRunTest, DeletedFilesComeBackAndRenamedAndHandMadeOnesStay) {
    std::vector<corvalt::test::LoopbackFeed::Item> items;
    for (const char* title : {"A", "B", "C", "D"}) {
        feed->add_audio(q(title));
        items.push_back({q(title), q(title) + q(".ogg")});
    }
    feed->write_feed(q("feed.xml"), q("Four"), items);
    run_download(feed->url(q("feed.xml")));
    const fs::path channel = folder("Four");
    ASSERT_EQ(names_in(channel), (std::set<std::string>{"A.mp3", "B.mp3", "C.mp3", "D.mp3"}));
    fs::remove(channel / "B.mp3");
    fs::remove(channel / "D.mp3");
    fs::rename(channel / "C.mp3", channel / "My favourite.mp3");
    // A whole MP3 of A's name without the program's tag, as older runs and people make them.
    QByteArray hand_made;
    {
        QFile file(QString::fromStdString((channel / "A.mp3").string()));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray tagged = file.readAll();
        const auto header = corvalt::id3v2::parse_header(tagged.toStdString());
        ASSERT_TRUE(header);
        hand_made = tagged.mid(10 + header->size);
        file.resize(0);
        file.seek(0);
        file.write(hand_made);
    }

    feed->forget_requests();
    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(
        log_lines(),
        landed_run_log({.plan = {q("To download: 2 of 4 videos (2 are in the folder already).")},
                        .titles = {q("B"), q("D")},
                        .present = 2}));
    EXPECT_EQ(names_in(channel),
              (std::set<std::string>{"A.mp3", "B.mp3", "D.mp3", "My favourite.mp3"}));
    EXPECT_EQ(bytes_of(channel / "A.mp3"), hand_made);
    const QStringList asked = paths_asked(*feed);
    EXPECT_EQ(asked.filter(q("/A.ogg")), QStringList());
    EXPECT_EQ(asked.filter(q("/C.ogg")), QStringList());
    EXPECT_FALSE(asked.filter(q("/B.ogg")).isEmpty());
    EXPECT_FALSE(asked.filter(q("/D.ogg")).isEmpty());
}

TEST_P(FolderRunTest, VideosOfOneTitleEachLandInTheirOwnFile) {
    feed->add_audio(q("First"), 1.0);
    feed->add_audio(q("Second"), 2.0);
    feed->add_audio(q("Third"), 3.0);
    feed->add_audio(q("Slash"), 1.0);
    feed->add_audio(q("Lookalike"), 2.0);
    // Two of one title, and two whose titles yt-dlp makes one file name of.
    const std::vector<corvalt::test::LoopbackFeed::Item> four = {
        {q("Same Song"), q("First.ogg")},
        {q("Same Song"), q("Second.ogg")},
        {q("A/B"), q("Slash.ogg")},
        {q("A\u29F8B"), q("Lookalike.ogg")}};
    feed->write_feed(q("feed.xml"), q("Twins"), four);
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines().mid(2),
              landed_run_log({.plan = {q("To download: 4 of 4 videos.")},
                              .titles = {q("Same Song"), q("Same Song"), q("A/B"), q("A\u29F8B")}})
                  .mid(2));
    // The feed gains a third of that title: its file's name is taken in the folder.
    auto five = four;
    five.push_back({q("Same Song"), q("Third.ogg")});
    feed->write_feed(q("feed.xml"), q("Twins"), five);
    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(
        log_lines().mid(2),
        landed_run_log({.plan = {q("To download: 1 of 5 videos (4 are in the folder already).")},
                        .titles = {q("Same Song")},
                        .present = 4})
            .mid(2));

    const fs::path channel = folder("Twins");
    struct File {
        const char* name;
        const char* title;
        const char* source;
        double seconds;  // each one's own audio: the tones differ in length
    };
    const File files[] = {
        {"Same Song.mp3", "Same Song", "First", 1.0},
        {"Same Song [Second].mp3", "Same Song", "Second", 2.0},
        {"Same Song [Third].mp3", "Same Song", "Third", 3.0},
        {"A\u29F8B.mp3", "A/B", "Slash", 1.0},
        {"A\u29F8B [Lookalike].mp3", "A\u29F8B", "Lookalike", 2.0},
    };
    std::set<std::string> names;
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        names.insert(file.name);
        const auto tag = corvalt::read_video_tag(channel / file.name);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->title, q(file.title));
        EXPECT_EQ(tag->id, q(file.source));
        EXPECT_EQ(tag->address, feed->url(q(file.source) + q(".ogg")));
        const auto length = seconds_of(channel / file.name);
        ASSERT_TRUE(length);
        EXPECT_NEAR(*length, file.seconds, 0.2);
    }
    EXPECT_EQ(names_in(channel), names);
}

// Between two entries' first requests at least the spacing the setting asks
// for; a short one keeps the test fast. A run without pacing leaves far less
// between them than YouTube's default would.
TEST_P(FolderRunTest, EntriesAreAskedForAtThePaceTheSettingGives) {
    std::vector<corvalt::test::LoopbackFeed::Item> items;
    for (const char* title : {"P1", "P2", "P3"}) {
        feed->add_audio(q(title));
        items.push_back({q(title), q(title) + q(".ogg")});
    }
    feed->write_feed(q("feed.xml"), q("Paced"), items);
    const auto first_requests = [this] {
        std::vector<double> times;
        for (const char* title : {"/P1.ogg", "/P2.ogg", "/P3.ogg"}) {
            const auto requests = feed->requests();
            const auto first = std::find_if(requests.begin(), requests.end(),
                                            [&](const auto& r) { return r.path == q(title); });
            EXPECT_NE(first, requests.end()) << title;
            times.push_back(first == requests.end() ? 0.0 : first->time);
        }
        return times;
    };
    {
        const ScopedEnv pace("CORVALT_VIDEOS_PER_HOUR", "1800");  // 2 s apart
        run_download(feed->url(q("feed.xml")));
    }
    EXPECT_EQ(without_clock(log_lines().mid(2, 3)),
              QStringList({q("To download: 3 of 3 videos, done at about HH:MM."),
                           q("This run asks for at most 1800 videos an hour (about 1 min for 3 "
                             "videos)."),
                           q("Downloading 1/3: P1")}));
    EXPECT_EQ(log_lines().last(), q("Download Complete!"));
    const std::vector<double> paced = first_requests();
    for (size_t at = 1; at < paced.size(); ++at) {
        // The child's own way from the gate to its first request varies a little.
        EXPECT_GE(paced[at] - paced[at - 1], 1.5) << "entries " << at << " and " << at + 1;
    }

    fs::remove_all(folder("Paced"));
    feed->forget_requests();
    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines(), landed_run_log({.plan = {q("To download: 3 of 3 videos.")},
                                           .titles = {q("P1"), q("P2"), q("P3")}}));
    const std::vector<double> unpaced = first_requests();
    for (size_t at = 1; at < unpaced.size(); ++at) {
        EXPECT_LT(unpaced[at] - unpaced[at - 1], 14.4) << "entries " << at << " and " << at + 1;
    }
}

// The program converts and tags every download itself: Debian's yt-dlp and a
// current one leave byte-equal files, the kept downloads included.
TEST_F(DownloadWindowTest, BothYtdlpVersionsLeaveTheSameFiles) {
    feed->add_audio(q("One"), 2.0);
    feed->add_audio(q("Two"));
    feed->write_feed(q("feed.xml"), q("Same"),
                     {{q("One"), q("One.ogg")}, {q("Two"), q("Two.ogg")}});
    app->keep_mp4.set(true);
    const fs::path channel = save_root.root() / "Same";
    std::map<std::string, QByteArray> first;
    for (const YtdlpVersion version : {YtdlpVersion::Debian, YtdlpVersion::Current}) {
        std::optional<ScopedEnv> path;
        if (const auto missing = corvalt::test::use_ytdlp(version, path)) {
            GTEST_SKIP() << missing->toStdString();
        }
        app->log_text->clear();
        run_download(feed->url(q("feed.xml")));
        ASSERT_EQ(log_lines().last(), q("Download Complete!"));
        std::map<std::string, QByteArray> made;
        for (const std::string& name : names_in(channel)) {
            made[name] = bytes_of(channel / name);
        }
        EXPECT_EQ(made.size(), 4u);
        if (first.empty()) {
            first = made;
        } else {
            EXPECT_TRUE(made == first);
        }
        fs::remove_all(channel);
    }
}

// Every test above runs once for each version. The last argument names the two runs, and
// GoogleTest accepts only letters, digits and underscores in such a name.
INSTANTIATE_TEST_SUITE_P(Ytdlp, FolderRunTest,
                         ::testing::Values(YtdlpVersion::Debian, YtdlpVersion::Current),
                         [](const ::testing::TestParamInfo<YtdlpVersion>& version) {
                             return version.param == YtdlpVersion::Debian ? "Debian" : "Current";
                         });

}  // namespace
