// The channel folder as a run takes it: one run at a time downloads into it,
// and a channel's name that a drive would refuse as it stands still gives a
// folder there, with both Debian's and a current yt-dlp.
#include "loop_disk.h"
#include "support/run_log.h"
#include "support/text.h"
#include "support/wait.h"
#include "ytdlp_version_test.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QPlainTextEdit>
#include <QProcess>
#include <algorithm>

namespace {

using corvalt::test::LoopbackFeed;
using corvalt::test::q;
using corvalt::test::VersionedRunTest;
using corvalt::test::wait_until;
namespace fs = std::filesystem;

QString text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Six entries of a channel "Six Feed", each fetched from `prefix` (a server
// path such as "rate/3000/", which slows each transfer to some seconds).
std::vector<LoopbackFeed::Item> six_songs(LoopbackFeed& feed, const QString& prefix) {
    std::vector<LoopbackFeed::Item> items;
    for (int number = 1; number <= 6; ++number) {
        const QString title = q("Song %1").arg(number);
        feed.add_audio(title);
        items.push_back({title, prefix + title + q(".ogg")});
    }
    return items;
}

bool asked_for_any(const LoopbackFeed& feed, const QString& prefix) {
    const auto requests = feed.requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const auto& request) { return request.path.startsWith(prefix); });
}

std::set<std::string> six_mp3s() {
    std::set<std::string> names;
    for (int number = 1; number <= 6; ++number) {
        names.insert("Song " + std::to_string(number) + ".mp3");
    }
    return names;
}

// A run of the program's own code in a process of its own, as a second start
// of the program would be, into the test's save folder.
class SecondStart {
public:
    SecondStart(const QString& address, const fs::path& save_folder) {
        process_.start(q(CORVALT_DOWNLOAD_RUNNER), {address, text(save_folder)});
    }
    ~SecondStart() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool started() { return process_.waitForStarted(5000); }
    // Its log once it ended, within `timeout_ms`; nothing when it did not end.
    std::optional<QStringList> log(int timeout_ms) {
        if (!process_.waitForFinished(timeout_ms)) {
            return std::nullopt;
        }
        return QString::fromUtf8(process_.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

using ChannelFolderTest = VersionedRunTest;

// Both runs would otherwise land every video, the second under "[id]" names.
// The second here lists a feed of the same channel whose enclosures have paths
// of their own, so that any request of its downloads would show.
TEST_P(ChannelFolderTest, ASecondRunIntoTheSameFolderEndsAtItsStart) {
    feed->write_feed(q("feed.xml"), q("Six Feed"), six_songs(*feed, q("rate/3000/")));
    feed->write_feed(q("again.xml"), q("Six Feed"), six_songs(*feed, q("limit/0/")));
    const fs::path channel = save_root.root() / "Six_Feed";
    app->channel_url.set(feed->url(q("feed.xml")));
    click_download();
    // Its first transfer is under way: the run holds its folder by now.
    ASSERT_TRUE(wait_until([this] { return asked_for_any(*feed, q("/rate/")); }, 60000));

    SecondStart second(feed->url(q("again.xml")), save_root.root());
    ASSERT_TRUE(second.started());
    const auto second_log = second.log(60000);
    ASSERT_TRUE(second_log) << "the second run did not end";
    EXPECT_EQ(second_log->last(),
              q("Error: another Corvalt window is downloading into %1; start this one when it "
                "ends.")
                  .arg(text(channel)))
        << second_log->join(q("\n")).toStdString();
    EXPECT_TRUE(second_log->filter(q("Downloading")).isEmpty());

    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(log_lines().last(), q("Download Complete!"))
        << log_lines().join(q("\n")).toStdString();
    EXPECT_EQ(names_in(channel), six_mp3s());
    EXPECT_FALSE(asked_for_any(*feed, q("/limit/")));
    EXPECT_EQ(run_folders(), std::set<std::string>());

    // The folder is free again once the run has ended.
    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines().last(), q("Download Complete!"))
        << log_lines().join(q("\n")).toStdString();
    EXPECT_EQ(names_in(channel), six_mp3s());
}

// The kernel lets the lock go with its holder: a killed run holds nothing.
TEST_P(ChannelFolderTest, AKilledRunLeavesTheFolderFree) {
    feed->write_feed(q("feed.xml"), q("Six Feed"), six_songs(*feed, q("rate/3000/")));
    {
        SecondStart killed(feed->url(q("feed.xml")), save_root.root());
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(wait_until([this] { return asked_for_any(*feed, q("/rate/")); }, 60000));
        killed.kill();
    }
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines().last(), q("Download Complete!"))
        << log_lines().join(q("\n")).toStdString();
    const std::set<std::string> landed = names_in(save_root.root() / "Six_Feed");
    for (const std::string& name : six_mp3s()) {
        EXPECT_EQ(landed.count(name), 1u) << name;
    }
}

// A run of another user keeps its lock file in a cache of its own; it holds
// the folder itself all the same, where the file system can lock a folder.
TEST_P(ChannelFolderTest, AFolderHeldByAnotherUsersRunIsLeftToIt) {
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("Six Feed"), {{q("One"), q("One.ogg")}});
    const fs::path channel = save_root.root() / "Six_Feed";
    fs::create_directories(channel);
    const int held = ::open(channel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    run_download(feed->url(q("feed.xml")));
    ::close(held);
    EXPECT_EQ(log_lines().last(),
              q("Error: another Corvalt window is downloading into %1; start this one when it "
                "ends.")
                  .arg(text(channel)));
    EXPECT_FALSE(asked_for_any(*feed, q("/One.ogg")));
    EXPECT_EQ(names_in(channel), std::set<std::string>());
}

enum class Drive { Ext4, Exfat };

// Each channel's name gives one folder that the drive takes; the run lands
// its video there and a second run finds it there.
TEST_P(ChannelFolderTest, ANameTheDriveWouldRefuseStillGivesItsFolder) {
    feed->add_audio(q("One"));
    const QString e_acute = q("é");
    struct Case {
        QString title;
        QString on_ext4;
        QString on_exfat;
    };
    const Case cases[] = {
        {q("AC/DC: Live?"), q("AC_DC:_Live?"), q("AC_DC：_Live？")},
        {q("Q*\"<>|"), q("Q*\"<>|"), q("Q＊＂＜＞｜")},
        {e_acute.repeated(150), e_acute.repeated(127), e_acute.repeated(127)},
        {q("..."), q("Unknown_Channel"), q("Unknown_Channel")},
        {q("Live..."), q("Live..."), q("Live")},
        {q("Dots and spaces. . "), q("Dots_and_spaces._._"), q("Dots_and_spaces._._")},
    };
    for (const Drive drive : {Drive::Ext4, Drive::Exfat}) {
        const std::string kind = drive == Drive::Ext4 ? "ext4" : "exfat";
        SCOPED_TRACE(kind);
        // 64 MiB each, the exFAT one through FUSE as a USB drive often is.
        corvalt::test::LoopDisk disk;
        const fs::path point = save_root.root() / kind;
        const fs::path image = save_root.root() / (kind + ".img");
        if (const auto why = drive == Drive::Ext4 ? disk.make_ext4(image, point, 64)
                                                  : disk.make_exfat(image, point, 64)) {
            GTEST_SKIP() << "cannot mount an " << kind << " image: " << why->toStdString();
        }
        app->save_path.set(text(point));
        int number = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title.toStdString());
            const QString name = q("feed-%1.xml").arg(++number);
            feed->write_feed(name, c.title, {{q("One"), q("One.ogg")}});
            const QString folder = drive == Drive::Ext4 ? c.on_ext4 : c.on_exfat;
            for (int run = 0; run < 2; ++run) {
                app->log_text->clear();
                run_download(feed->url(name));
                EXPECT_EQ(log_lines().last(), q("Download Complete!"))
                    << log_lines().join(q("\n")).toStdString();
            }
            // The second run found the video where the first put it.
            EXPECT_TRUE(
                log_lines().contains(q("To download: 0 of 1 video (1 is in the folder "
                                       "already).")))
                << log_lines().join(q("\n")).toStdString();
            EXPECT_EQ(names_in(point / folder.toStdString()), std::set<std::string>{"One.mp3"});
            fs::remove_all(point / folder.toStdString());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, ChannelFolderTest,
                         ::testing::Values(corvalt::test::YtdlpVersion::Debian,
                                           corvalt::test::YtdlpVersion::Current),
                         corvalt::test::version_name);

}  // namespace
