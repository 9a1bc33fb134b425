// Runs that the network leaves for a while, on loopback: the feed's server
// taken down in the middle of a run and brought back on the same port.
#include "download/report/run_lines.h"
#include "download_fixture.h"
#include "support/text.h"
#include "support/wait.h"

#include <QTest>

namespace {

using corvalt::test::DownloadWindowTest;
using corvalt::test::q;
using corvalt::test::ScopedEnv;
using corvalt::test::ScriptedDialogs;
using corvalt::test::wait_until;
namespace fs = std::filesystem;

class NetworkOutageTest : public DownloadWindowTest {
protected:
    // Starts a run over `count` videos and takes the server down once the
    // second has started; returns once the run says it waits for the network.
    void start_and_cut(int count) {
        std::vector<corvalt::test::LoopbackFeed::Item> items;
        for (int n = 1; n <= count; ++n) {
            const QString title = q("Video %1").arg(n);
            feed->add_audio(title);
            items.push_back({title, title + q(".ogg")});
        }
        feed->write_feed(q("feed.xml"), q("Outage"), items);
        app->channel_url.set(feed->url(q("feed.xml")));
        click_download();
        ASSERT_TRUE(wait_until(
            [&] { return log_lines().contains(q("Downloading 2/%1: Video 2").arg(count)); }, 60000))
            << log_lines().join(q("\n")).toStdString();
        feed->take_down();
        ASSERT_TRUE(
            wait_until([&] { return log_lines().contains(corvalt::network_away_line()); }, 60000))
            << log_lines().join(q("\n")).toStdString();
    }
};

TEST_F(NetworkOutageTest, EveryVideoLandsOnceTheNetworkIsBack) {
    const ScopedEnv wait("CORVALT_NETWORK_WAIT", "0.2");
    start_and_cut(5);
    // Long enough for a few retries to meet the refused port.
    QTest::qWait(2000);
    QString error;
    ASSERT_TRUE(feed->bring_back(&error)) << error.toStdString();
    ASSERT_TRUE(wait_for_end(120000)) << "the run did not end";

    const QStringList lines = log_lines();
    EXPECT_EQ(lines.filter(q("Failed:")), QStringList()) << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines.count(corvalt::network_away_line()), 1) << lines.join(q("\n")).toStdString();
    // Each entry is named once: the retries go on quietly.
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(lines.filter(q("Downloading %1/5: ").arg(n)).size(), 1) << n;
    }
    EXPECT_EQ(lines.mid(lines.size() - 2),
              QStringList({q("Downloaded 5, already in the folder 0, failed 0, left out 0."),
                           q("Download Complete!")}));
    EXPECT_EQ(
        dialogs->boxes,
        (std::vector<ScriptedDialogs::Box>{{q("info"), q("Success"), q("Download Complete")}}));
    EXPECT_EQ(names_in(save_root.root() / "Outage"),
              (std::set<std::string>{"Video 1.mp3", "Video 2.mp3", "Video 3.mp3", "Video 4.mp3",
                                     "Video 5.mp3"}));
}

TEST_F(NetworkOutageTest, StopDuringTheWaitEndsTheRunAtOnce) {
    // Far longer than the test may take: only the stop can end this wait.
    const ScopedEnv wait("CORVALT_NETWORK_WAIT", "60");
    start_and_cut(3);
    // No child waits along with the run.
    EXPECT_EQ(corvalt::test::processes_mentioning(feed->port_text(), q("yt-dlp")), QStringList());
    click_download();
    ASSERT_TRUE(wait_for_end(30000)) << "the stop did not end the wait";
    const QStringList lines = log_lines();
    EXPECT_EQ(lines.mid(lines.size() - 3),
              QStringList(
                  {corvalt::network_away_line(), q("Stopping download..."), q("Error: Stopped")}));
    EXPECT_EQ(lines.filter(q("Failed:")), QStringList()) << lines.join(q("\n")).toStdString();
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_EQ(corvalt::test::processes_mentioning(feed->port_text()), QStringList());
}

}  // namespace
