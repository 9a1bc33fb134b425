// What the run puts into the channel folder, with both Debian's and a current
// yt-dlp: nothing there that the program did not make is ever replaced, and
// every video lands with its own audio under its own tag, whatever the titles.
#include "download/plan/video_tag.h"
#include "support/run_log.h"
#include "support/text.h"
#include "ytdlp_version_test.h"

#include <sys/stat.h>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>

namespace {

using corvalt::test::landed_run_log;
using corvalt::test::q;
using corvalt::test::seconds_of;
using corvalt::test::VersionedRunTest;
namespace fs = std::filesystem;

QByteArray bytes_of(const fs::path& file) {
    QFile input(QString::fromStdString(file.string()));
    EXPECT_TRUE(input.open(QIODevice::ReadOnly)) << file;
    return input.readAll();
}

void write_file(const fs::path& file, const QByteArray& bytes) {
    QFile out(QString::fromStdString(file.string()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file;
    out.write(bytes);
}

// Each file in the channel folder, by name: the video its tag names (the feed
// file's name) and its length, which tells the audio apart.
struct Landed {
    const char* name;
    const char* video;
    double seconds;
};
void expect_landed(const fs::path& channel, const std::vector<Landed>& files) {
    for (const Landed& file : files) {
        SCOPED_TRACE(file.name);
        const auto tag = corvalt::read_video_tag(channel / file.name);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->id, q(file.video));
        const auto length = seconds_of(channel / file.name);
        ASSERT_TRUE(length);
        EXPECT_NEAR(*length, file.seconds, 0.3);
    }
}

using LandingTest = VersionedRunTest;

TEST_P(LandingTest, TheUsersOwnFilesOfAnEntrysNameStayByteForByte) {
    feed->add_audio(q("Song"), 1.0);
    feed->add_audio(q("Other"), 2.0);
    feed->write_feed(q("feed.xml"), q("Mine"),
                     {{q("Song"), q("Song.ogg")}, {q("Other"), q("Other.ogg")}});
    const fs::path channel = save_root.root() / "Mine";
    fs::create_directories(channel);
    // The user's own audio under the name yt-dlp would give the download, and
    // a file of the other title's MP3 name that holds no audio: it cannot count
    // as that video.
    const QByteArray ogg = QByteArray("OggS user's own recording ").repeated(200);
    const QByteArray mp3("not made by the program");
    write_file(channel / "Song.ogg", ogg);
    write_file(channel / "Other.mp3", mp3);

    app->keep_mp4.set(true);
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines().mid(2),
              QStringList{q("Other.mp3 holds no MPEG audio: it stays as it is, and the video "
                            "lands beside it")} +
                  landed_run_log({.plan = {q("To download: 2 of 2 videos.")},
                                  .titles = {q("Song"), q("Other")}})
                      .mid(2));
    EXPECT_EQ(bytes_of(channel / "Song.ogg"), ogg);
    EXPECT_EQ(bytes_of(channel / "Other.mp3"), mp3);
    // The kept download may not take the user's name, so both files go by the id.
    EXPECT_EQ(names_in(channel),
              (std::set<std::string>{"Other.mp3", "Other [Other].mp3", "Other [Other].ogg",
                                     "Song.ogg", "Song [Song].mp3", "Song [Song].ogg"}));
    expect_landed(channel, {{"Song [Song].mp3", "Song", 1.0}, {"Other [Other].mp3", "Other", 2.0}});
    EXPECT_EQ(run_folders(), std::set<std::string>());
}

TEST_P(LandingTest, AKeptDownloadAndANewVideoOfItsTitleBothLand) {
    feed->add_audio(q("First"), 1.0);
    feed->add_audio(q("Second"), 2.0);
    feed->write_feed(q("feed.xml"), q("Kept"), {{q("Song"), q("First.ogg")}});
    const fs::path channel = save_root.root() / "Kept";
    app->keep_mp4.set(true);
    run_download(feed->url(q("feed.xml")));
    ASSERT_EQ(names_in(channel), (std::set<std::string>{"Song.mp3", "Song.ogg"}));
    const QByteArray kept = bytes_of(channel / "Song.ogg");

    fs::remove(channel / "Song.mp3");
    feed->write_feed(q("feed.xml"), q("Kept"),
                     {{q("Song"), q("Second.ogg")}, {q("Song"), q("First.ogg")}});
    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines().last(), q("Download Complete!"));
    EXPECT_EQ(bytes_of(channel / "Song.ogg"), kept);
    EXPECT_EQ(names_in(channel),
              (std::set<std::string>{"Song.ogg", "Song [Second].mp3", "Song [Second].ogg",
                                     "Song [First].mp3", "Song [First].ogg"}));
    expect_landed(channel,
                  {{"Song [Second].mp3", "Second", 2.0}, {"Song [First].mp3", "First", 1.0}});

    // From now on both count as there.
    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(
        log_lines().mid(2),
        landed_run_log({.plan = {q("To download: 0 of 2 videos (2 are in the folder already).")},
                        .present = 2})
            .mid(2));
}

TEST_P(LandingTest, TitlesThatMakeOneFileNameEachGetTheirOwnFile) {
    const std::vector<std::pair<const char*, double>> sources = {
        {"A", 1.0}, {"B", 2.0}, {"C", 3.0}, {"D", 4.0}, {"E", 5.0}};
    for (const auto& [name, seconds] : sources) {
        feed->add_audio(q(name), seconds);
    }
    // yt-dlp names the first two alike; the fourth's title is the name that
    // the run gives the third, and the fifth's differs from it in case only.
    feed->write_feed(q("feed.xml"), q("Alike"),
                     {{q("12:30 Song"), q("A.ogg")},
                      {q("12_30 Song"), q("B.ogg")},
                      {q("Song"), q("C.ogg")},
                      {q("Song [C]"), q("D.ogg")},
                      {q("song [c]"), q("E.ogg")}});
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines().last(), q("Download Complete!"));
    const fs::path channel = save_root.root() / "Alike";
    EXPECT_EQ(names_in(channel),
              (std::set<std::string>{"12_30 Song.mp3", "12_30 Song [B].mp3", "Song.mp3",
                                     "Song [C].mp3", "song [c].mp3"}));
    expect_landed(channel, {{"12_30 Song.mp3", "A", 1.0},
                            {"12_30 Song [B].mp3", "B", 2.0},
                            {"Song.mp3", "C", 3.0},
                            {"Song [C].mp3", "D", 4.0},
                            {"song [c].mp3", "E", 5.0}});
}

// A save folder that others can write: another user lays out the channel
// folder before the run, with links to the user's files under the names a run
// once used and under an entry's file name.
TEST_P(LandingTest, AChannelFolderPreparedByAnotherUserTouchesNoneOfTheUsersFiles) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a second user takes root to act as";
    }
    const fs::path home = save_root.root() / "home";
    fs::create_directories(home);
    const QByteArray notes("the user's notes\n");
    const QByteArray profile("export PATH=/usr/bin\n");
    write_file(home / "notes.txt", notes);
    write_file(home / ".bashrc", profile);
    const fs::path shared = save_root.root() / "shared";
    fs::create_directories(shared);
    ::chmod(save_root.root().c_str(), 0755);
    ::chmod(shared.c_str(), 01777);
    const fs::path channel = shared / "Shared";
    const QString script =
        q("set -e; mkdir -m 777 '%1'; mkdir -m 777 '%1/.corvalt-staging'; "
          "ln -s '%2/notes.txt' '%1/.corvalt-staging/corvalt-entries.json'; "
          "ln -s '%2/.bashrc' '%1/.corvalt-staging/Two.mp3'; "
          "ln -s '%2/.bashrc' '%1/Two.ogg'; "
          "ln -s '%2/notes.txt' '%1/Two [Two].mp3'")
            .arg(QString::fromStdString(channel.string()), QString::fromStdString(home.string()));
    QProcess other;
    other.start(q("setpriv"), {q("--reuid=4242"), q("--regid=4242"), q("--clear-groups"), q("sh"),
                               q("-c"), script});
    ASSERT_TRUE(other.waitForFinished(10000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();

    feed->add_audio(q("One"), 1.0);
    feed->add_audio(q("Two"), 2.0);
    feed->write_feed(q("feed.xml"), q("Shared"),
                     {{q("One"), q("One.ogg")}, {q("Two"), q("Two.ogg")}});
    app->save_path.set(QString::fromStdString(shared.string()));
    app->keep_mp4.set(true);
    run_download(feed->url(q("feed.xml")));

    EXPECT_EQ(log_lines().last(), q("Download Complete!"));
    EXPECT_EQ(bytes_of(home / "notes.txt"), notes);
    EXPECT_EQ(bytes_of(home / ".bashrc"), profile);
    EXPECT_EQ(names_in(home), (std::set<std::string>{".bashrc", "notes.txt"}));
    EXPECT_TRUE(fs::is_symlink(channel / "Two.ogg"));
    EXPECT_TRUE(fs::is_symlink(channel / "Two [Two].mp3"));
    expect_landed(channel, {{"One.mp3", "One", 1.0}, {"Two [Two] (2).mp3", "Two", 2.0}});
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, LandingTest,
                         ::testing::Values(corvalt::test::YtdlpVersion::Debian,
                                           corvalt::test::YtdlpVersion::Current),
                         corvalt::test::version_name);

}  // namespace
