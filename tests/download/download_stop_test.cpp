// Stopping a run: from the window during a slow transfer, right at the start,
// and by the program's own end.
#include "download/report/run_lines.h"
#include "download_fixture.h"
#include "library/mp3_list_area.h"
#include "support/run_log.h"
#include "support/text.h"
#include "support/wait.h"

#include <QProcess>

namespace {

using corvalt::test::DownloadWindowTest;
using corvalt::test::one_video_run_log;
using corvalt::test::processes_mentioning;
using corvalt::test::processes_working_in;
using corvalt::test::q;
using corvalt::test::wait_until;
using corvalt::test::without_clock;
namespace fs = std::filesystem;

// Long enough that its trickled transfer is still running when the test acts.
constexpr double kLongSeconds = 90.0;

TEST_F(DownloadWindowTest, StopDuringATransferEndsTheRunAndLeavesNoChild) {
    feed->add_audio(q("Big"), kLongSeconds);
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("Stopper"),
                     {{q("Big"), q("slow/Big.ogg")}, {q("One"), q("One.ogg")}});
    app->channel_url.set(feed->url(q("feed.xml")));
    click_download();
    ASSERT_TRUE(wait_until([this] { return app->progress.get() > 0.0; }, 30000))
        << "the transfer never reported";
    ASSERT_LT(app->progress.get(), 1.0);
    for (int click = 0; click < 3; ++click) {
        click_download();
    }
    ASSERT_TRUE(wait_for_end());

    EXPECT_EQ(log_lines(), QStringList({q("Initializing..."), q("Extracting playlist..."),
                                        q("To download: 2 of 2 videos."), q("Downloading 1/2: Big"),
                                        q("Stopping download..."), q("Stopping download..."),
                                        q("Stopping download..."), q("Error: Stopped")}));
    EXPECT_TRUE(dialogs->boxes.empty());
    const fs::path folder = save_root.root() / "Stopper";
    EXPECT_EQ(names_in(folder), std::set<std::string>());
    EXPECT_EQ(processes_mentioning(feed->port_text()), QStringList());
    EXPECT_EQ(processes_mentioning(QString::fromStdString(save_root.root().string())),
              QStringList());
    EXPECT_EQ(processes_working_in(cache_root.root()), QStringList());
    EXPECT_EQ(names_in(temp_root.root()), std::set<std::string>());
    EXPECT_EQ(run_folders(), std::set<std::string>());
    EXPECT_EQ(app->progress.get(), 0.0);
    {
        const std::lock_guard lock(app->dirs_mutex);
        EXPECT_EQ(app->displayed_dir, folder);
    }
    // The list never enters the staging folder with its part file.
    EXPECT_EQ(app->mp3_scroll_frame->message(), q("No MP3 files found in this folder."));

    // The next run starts with the flag clear and runs through.
    feed->write_feed(q("short.xml"), q("Stopper"), {{q("One"), q("One.ogg")}});
    run_download(feed->url(q("short.xml")));
    EXPECT_EQ(log_lines().mid(8), one_video_run_log());
    EXPECT_TRUE(names_in(folder).count("One.mp3"));
}

TEST_F(DownloadWindowTest, StopDuringARequestLimitWaitEndsTheRunAtOnce) {
    // Far longer than the test may take: only the stop can end this wait.
    const corvalt::test::ScopedEnv wait("CORVALT_RATE_LIMIT_WAIT", "600");
    feed->add_audio(q("One"));
    // Slow, so that yt-dlp, which goes on to it while the run stops it, gets nowhere.
    feed->add_audio(q("Two"), kLongSeconds);
    feed->write_feed(q("feed.xml"), q("Waiting"),
                     {{q("One"), q("limit/always/One.ogg")}, {q("Two"), q("slow/Two.ogg")}});
    app->channel_url.set(feed->url(q("feed.xml")));
    click_download();
    const QString waiting =
        q("127.0.0.1 limits requests: waiting 10 minutes, until HH:MM (Stop ends the run).");
    ASSERT_TRUE(wait_until([&] { return without_clock(log_lines()).contains(waiting); }, 30000))
        << log_lines().join(q("\n")).toStdString();
    // No child waits along with the run.
    EXPECT_EQ(processes_mentioning(feed->port_text(), q("yt-dlp")), QStringList());
    EXPECT_EQ(processes_working_in(cache_root.root()), QStringList());
    click_download();
    ASSERT_TRUE(wait_for_end(30000)) << "the stop did not end the wait";

    EXPECT_EQ(without_clock(log_lines()),
              QStringList({q("Initializing..."), q("Extracting playlist..."),
                           q("To download: 2 of 2 videos."), q("Downloading 1/2: One"), waiting,
                           q("Stopping download..."), q("Error: Stopped")}));
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_FALSE(names_in(save_root.root() / "Waiting").count("Two.mp3"));
    EXPECT_EQ(processes_mentioning(feed->port_text()), QStringList());
}

TEST_F(DownloadWindowTest, StopWhileThePaceHoldsTheNextEntryEndsTheRunBeforeIt) {
    // An hour between entries: only the stop can end this wait.
    const corvalt::test::ScopedEnv pace("CORVALT_VIDEOS_PER_HOUR", "1");
    feed->add_audio(q("One"));
    feed->add_audio(q("Two"));
    feed->write_feed(q("feed.xml"), q("Paced"),
                     {{q("One"), q("One.ogg")}, {q("Two"), q("Two.ogg")}});
    app->channel_url.set(feed->url(q("feed.xml")));
    const QDateTime started = QDateTime::currentDateTime();
    click_download();
    const fs::path folder = save_root.root() / "Paced";
    ASSERT_TRUE(wait_until([&] { return names_in(folder).count("One.mp3") > 0; }, 30000));
    // The plan's end: two hours at that pace, from a moment of the listing's end.
    const QDateTime listed = QDateTime::currentDateTime();
    const QStringList ends = {corvalt::clock_text(started.addSecs(7200), started),
                              corvalt::clock_text(listed.addSecs(7200), listed)};
    const QString plan = log_lines().value(2);
    EXPECT_TRUE(ends.contains(plan.section(q("done at about "), 1).chopped(1)))
        << plan.toStdString() << " " << ends.join(q(" or ")).toStdString();
    click_download();
    ASSERT_TRUE(wait_for_end(30000)) << "the stop did not end the wait";

    // Not a YouTube address: the pacing line speaks of this run alone.
    EXPECT_EQ(without_clock(log_lines()),
              QStringList({q("Initializing..."), q("Extracting playlist..."),
                           q("To download: 2 of 2 videos, done at about HH:MM."),
                           q("This run asks for at most 1 video an hour (about 2 h for 2 videos)."),
                           q("Downloading 1/2: One"), q("Stopping download...")}));
    EXPECT_TRUE(dialogs->boxes.empty());
    // The child waited at the gate: Two was never asked for, and the gate is gone.
    EXPECT_EQ(names_in(folder), std::set<std::string>{"One.mp3"});
    for (const auto& request : feed->requests()) {
        EXPECT_FALSE(request.path.contains(q("Two"))) << request.path.toStdString();
    }
    EXPECT_EQ(processes_mentioning(feed->port_text()), QStringList());
    EXPECT_EQ(processes_working_in(cache_root.root()), QStringList());
}

TEST_F(DownloadWindowTest, DoubleClickStartsARunAndStopsItBeforeTheFirstEntry) {
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("Double"), {{q("One"), q("One.ogg")}});
    app->channel_url.set(feed->url(q("feed.xml")));
    click_download();
    click_download();
    ASSERT_TRUE(wait_for_end());
    // The stop ends the first listing at once: no folder is made.
    EXPECT_EQ(log_lines(), QStringList({q("Initializing..."), q("Stopping download...")}));
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_EQ(names_in(save_root.root()), std::set<std::string>());
    EXPECT_EQ(run_folders(), std::set<std::string>());
}

// Closing the window or killing the program takes yt-dlp with it, also while
// yt-dlp writes nothing that would fail on the closed pipe (a slow listing).
TEST_F(DownloadWindowTest, ChildrenEndWithTheProgramThatStartedThem) {
    feed->write_feed(q("feed.xml"), q("Killed"), {}, 4 << 20);
    QProcess runner;
    runner.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    runner.start(
        QStringLiteral(CORVALT_DOWNLOAD_RUNNER),
        {feed->url(q("slow/feed.xml")), QString::fromStdString(save_root.root().string())});
    ASSERT_TRUE(runner.waitForStarted(5000));
    // yt-dlp's warning that it reads the feed comes just before the silent fetch.
    QByteArray messages;
    ASSERT_TRUE(wait_until(
        [&] {
            messages += runner.readAllStandardError();
            return messages.contains("Falling back on generic information extractor");
        },
        20000))
        << "the listing never began";
    const QString ytdlp = q("yt-dlp");
    ASSERT_FALSE(processes_mentioning(feed->port_text(), ytdlp).isEmpty());
    // The download child, waiting for its entries.
    ASSERT_FALSE(processes_working_in(cache_root.root()).isEmpty());

    runner.kill();
    ASSERT_TRUE(runner.waitForFinished(5000));
    EXPECT_TRUE(
        wait_until([&] { return processes_mentioning(feed->port_text(), ytdlp).isEmpty(); }, 10000))
        << processes_mentioning(feed->port_text(), ytdlp).join(q("\n")).toStdString();
    EXPECT_TRUE(
        wait_until([&] { return processes_working_in(cache_root.root()).isEmpty(); }, 10000))
        << processes_working_in(cache_root.root()).join(q("\n")).toStdString();
}

}  // namespace
