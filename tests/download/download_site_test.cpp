// What a run says of the site it asks, with both Debian's and a current
// yt-dlp: a first listing that reaches nothing ends the run at once, and a
// site that limits requests is named by its host.
#include "download/report/run_lines.h"
#include "support/text.h"
#include "ytdlp_version_test.h"

namespace {

using corvalt::test::q;
using corvalt::test::ScopedEnv;
using corvalt::test::VersionedRunTest;
using corvalt::test::without_clock;

using SiteTest = VersionedRunTest;

// The user is there and the address may be wrong: no wait for the network.
TEST_P(SiteTest, AFirstListingThatReachesNothingEndsTheRunAtOnce) {
    // Far longer than the test may take: a wait would show as a run that does not end.
    const ScopedEnv wait("CORVALT_NETWORK_WAIT", "60");
    run_download(q("http://127.0.0.1:9/feed.xml"));
    const QStringList lines = log_lines();
    ASSERT_EQ(lines.size(), 2) << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines[0], q("Initializing..."));
    EXPECT_TRUE(lines[1].startsWith(q("Error: "))) << lines[1].toStdString();
    EXPECT_FALSE(lines.contains(corvalt::network_away_line()));
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_EQ(names_in(save_root.root()), std::set<std::string>());
    EXPECT_EQ(run_folders(), std::set<std::string>());
}

TEST_P(SiteTest, ASiteThatLimitsRequestsIsNamedByItsHost) {
    const ScopedEnv pause("CORVALT_RATE_LIMIT_WAIT", "0.05");
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("Limited"), {{q("One"), q("limit/1/One.ogg")}});
    run_download(feed->url(q("feed.xml")));
    const QStringList lines = without_clock(log_lines());
    EXPECT_EQ(lines.filter(q("limits requests")),
              QStringList({q("127.0.0.1 limits requests: waiting 0.05 seconds, until HH:MM (Stop "
                             "ends the run).")}))
        << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines.filter(q("YouTube")), QStringList());
    EXPECT_EQ(lines.last(), q("Download Complete!"));
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, SiteTest,
                         ::testing::Values(corvalt::test::YtdlpVersion::Debian,
                                           corvalt::test::YtdlpVersion::Current),
                         corvalt::test::version_name);

}  // namespace
