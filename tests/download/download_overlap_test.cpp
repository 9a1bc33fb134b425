// The run converts each download while the next transfer goes on: shown by
// the order of what the server is asked and what reaches the folder, with a
// stop during a conversion and one while downloads wait for theirs.
#include "support/run_log.h"
#include "support/text.h"
#include "support/wait.h"
#include "ytdlp_version_test.h"

#include <algorithm>

namespace {

using corvalt::test::DownloadWindowTest;
using corvalt::test::landed_run_log;
using corvalt::test::q;
using corvalt::test::VersionedRunTest;
using corvalt::test::wait_until;
namespace fs = std::filesystem;

// Ten minutes of audio: seconds of libmp3lame, against a transfer on loopback
// that takes a moment.
constexpr double kLongSeconds = 600;

QString text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

bool asked_for(const corvalt::test::LoopbackFeed& feed, const QString& path) {
    const auto requests = feed.requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const auto& request) { return request.path == path; });
}

// The files in the run's staging, of every run folder there is.
std::set<std::string> staged_files(const fs::path& cache) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& run : fs::directory_iterator(cache / "corvalt/runs", error)) {
        for (const auto& file : fs::directory_iterator(run.path(), error)) {
            names.insert(file.path().filename().string());
        }
    }
    return names;
}

class OverlapTest : public VersionedRunTest {
protected:
    // FFmpeg at work on a file of the run's staging.
    QStringList conversions() const {
        return corvalt::test::processes_mentioning(text(cache_root.root()), q("ffmpeg"));
    }

    // A stop ends the run at once: "Stopped", and nothing of it is left.
    void expect_stopped_leaving_nothing(const fs::path& channel) {
        click_download();
        ASSERT_TRUE(wait_for_end(30000));
        EXPECT_EQ(log_lines().last(), q("Error: Stopped"));
        EXPECT_TRUE(wait_until([this] { return conversions().isEmpty(); }, 5000))
            << conversions().join(q("\n")).toStdString();
        EXPECT_TRUE(wait_until(
            [this] { return corvalt::test::processes_mentioning(feed->port_text()).isEmpty(); },
            5000));
        EXPECT_EQ(run_folders(), std::set<std::string>());
        EXPECT_EQ(names_in(channel), std::set<std::string>());
    }
};

TEST_P(OverlapTest, TheNextTransferRunsWhileTheLongEntryIsConverted) {
    feed->add_audio(q("Long"), kLongSeconds);
    feed->add_audio(q("Short"));
    feed->write_feed(q("feed.xml"), q("Overlap"),
                     {{q("Long"), q("Long.ogg")}, {q("Short"), q("Short.ogg")}});
    app->channel_url.set(feed->url(q("feed.xml")));
    click_download();
    const fs::path channel = save_root.root() / "Overlap";
    // The moment the server hears of Short, Long's MP3 is not in the folder yet.
    ASSERT_TRUE(wait_until([this] { return asked_for(*feed, q("/Short.ogg")); }, 60000));
    EXPECT_EQ(names_in(channel).count("Long.mp3"), 0u);
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(log_lines().mid(2), landed_run_log({.plan = {q("To download: 2 of 2 videos.")},
                                                  .titles = {q("Long"), q("Short")}})
                                      .mid(2));
    EXPECT_EQ(names_in(channel), (std::set<std::string>{"Long.mp3", "Short.mp3"}));
    EXPECT_NEAR(corvalt::test::seconds_of(channel / "Long.mp3").value_or(0), kLongSeconds, 0.1);
    EXPECT_EQ(corvalt::test::decoded_mp3_bit_rate(channel / "Long.mp3"), 192000);
    EXPECT_EQ(run_folders(), std::set<std::string>());
}

TEST_P(OverlapTest, StopDuringAConversionEndsItAndTheTransferBesideIt) {
    feed->add_audio(q("Long"), kLongSeconds);
    feed->add_audio(q("Slow"));
    feed->write_feed(q("feed.xml"), q("Stopped"),
                     {{q("Long"), q("Long.ogg")}, {q("Slow"), q("slow/Slow.ogg")}});
    app->channel_url.set(feed->url(q("feed.xml")));
    click_download();
    ASSERT_TRUE(wait_until([this] { return !conversions().isEmpty(); }, 60000));
    ASSERT_TRUE(wait_until([this] { return asked_for(*feed, q("/slow/Slow.ogg")); }, 30000));
    expect_stopped_leaving_nothing(save_root.root() / "Stopped");
}

// Two finished downloads wait for the conversion at most: the child is held
// at its gate before a third transfer, and a stop then leaves nothing.
TEST_P(OverlapTest, TwoDownloadsWaitAtMostAndAStopThenLeavesNothing) {
    feed->add_audio(q("Long"), kLongSeconds);
    for (const char* title : {"A", "B", "C"}) {
        feed->add_audio(q(title));
    }
    feed->write_feed(q("feed.xml"), q("Waiting"),
                     {{q("Long"), q("Long.ogg")},
                      {q("A"), q("A.ogg")},
                      {q("B"), q("B.ogg")},
                      {q("C"), q("C.ogg")}});
    app->channel_url.set(feed->url(q("feed.xml")));
    click_download();
    ASSERT_TRUE(wait_until(
        [this] {
            const auto staged = staged_files(cache_root.root());
            return staged.count("entry-1.ogg") && staged.count("entry-2.ogg");
        },
        60000));
    ASSERT_FALSE(conversions().isEmpty()) << "Long was converted before B was downloaded";
    corvalt::test::settle(1500);
    EXPECT_FALSE(asked_for(*feed, q("/C.ogg")));
    expect_stopped_leaving_nothing(save_root.root() / "Waiting");
    EXPECT_FALSE(asked_for(*feed, q("/C.ogg")));
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, OverlapTest,
                         ::testing::Values(corvalt::test::YtdlpVersion::Debian,
                                           corvalt::test::YtdlpVersion::Current),
                         corvalt::test::version_name);

}  // namespace
