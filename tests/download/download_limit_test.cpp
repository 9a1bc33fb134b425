// Runs that YouTube's limit on requests interrupts, on loopback: an entry that
// answers "429 Too Many Requests" for a while, and one that never stops doing so.
#include "download/report/failure_notes.h"
#include "download_fixture.h"
#include "support/text.h"

namespace {

using corvalt::test::DownloadWindowTest;
using corvalt::test::q;
using corvalt::test::ScopedEnv;
using corvalt::test::ScriptedDialogs;
using corvalt::test::without_clock;
namespace fs = std::filesystem;

QString waiting(const char* pause) {
    return q("127.0.0.1 limits requests: waiting %1, until HH:MM (Stop ends the run).")
        .arg(q(pause));
}

// Each pause is twice the one before, so a start of 0.05 seconds gives 0.05 and then 0.1. The log
// must show entry 3 started three times, twice refused and once served, but entries 1 and 2 just
// once, because the run resumes at the entry that was refused.
TEST_F(DownloadWindowTest, LimitIsWaitedOutAndTheRunGoesOnFromTheEntryThatHitIt) {
    // Without this setting the first pause would be five minutes.
    const ScopedEnv wait("CORVALT_RATE_LIMIT_WAIT", "0.05");
    for (const char* title : {"One", "Two", "Three"}) {
        feed->add_audio(q(title));
    }
    // The limit/2 part of the address has the server refuse this entry twice before it serves it.
    feed->write_feed(
        q("feed.xml"), q("Limited"),
        {{q("One"), q("One.ogg")}, {q("Two"), q("Two.ogg")}, {q("Three"), q("limit/2/Three.ogg")}});
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(without_clock(log_lines()),
              QStringList({q("Initializing..."), q("Extracting playlist..."),
                           q("To download: 3 of 3 videos."), q("Downloading 1/3: One"),
                           q("Downloading 2/3: Two"), q("Downloading 3/3: Three"),
                           waiting("0.05 seconds"), q("Downloading 3/3: Three"),
                           waiting("0.1 seconds"), q("Downloading 3/3: Three"),
                           q("Downloaded 3, already in the folder 0, failed 0, left out 0."),
                           q("Download Complete!")}));
    EXPECT_EQ(
        dialogs->boxes,
        (std::vector<ScriptedDialogs::Box>{{q("info"), q("Success"), q("Download Complete")}}));
    EXPECT_EQ(names_in(save_root.root() / "Limited"),
              (std::set<std::string>{"One.mp3", "Three.mp3", "Two.mp3"}));
}

TEST_F(DownloadWindowTest, LimitThatOutlastsTheLastPauseFailsThatEntryAndLeavesTheRestUntried) {
    const ScopedEnv wait("CORVALT_RATE_LIMIT_WAIT", "0.02");
    feed->add_audio(q("One"));
    feed->add_audio(q("Two"));
    // A slow transfer would leave a child that went on to the next entry no
    // time to finish it; but the child must not even start it.
    feed->add_audio(q("Three"), 20.0);
    feed->write_feed(q("feed.xml"), q("Refused"),
                     {{q("One"), q("One.ogg")},
                      {q("Two"), q("limit/always/Two.ogg")},
                      {q("Three"), q("slow/Three.ogg")}});
    run_download(feed->url(q("feed.xml")));
    const QStringList lines = without_clock(log_lines());
    ASSERT_EQ(lines.size(), 18) << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines.mid(0, 13),
              QStringList(
                  {q("Initializing..."), q("Extracting playlist..."),
                   q("To download: 3 of 3 videos."), q("Downloading 1/3: One"),
                   q("Downloading 2/3: Two"), waiting("0.02 seconds"), q("Downloading 2/3: Two"),
                   waiting("0.04 seconds"), q("Downloading 2/3: Two"), waiting("0.08 seconds"),
                   q("Downloading 2/3: Two"), waiting("0.16 seconds"), q("Downloading 2/3: Two")}));
    EXPECT_EQ(lines[13], q("Failed: Two: the site refuses more requests for now: too many came "
                           "from this computer (HTTP 429)"));
    EXPECT_EQ(lines.mid(14),
              QStringList({q("Not tried: 1 entry, because 127.0.0.1 kept limiting requests."),
                           q("Downloaded 1, already in the folder 0, failed 2, left out 0."),
                           q("Download finished: 2 of 3 failed."),
                           corvalt::fix_line(corvalt::FailureKind::RateLimit, QString())}));
    EXPECT_EQ(dialogs->boxes,
              (std::vector<ScriptedDialogs::Box>{
                  {q("error"), q("Error"), q("Download finished: 2 of 3 failed.")}}));
    const auto made = names_in(save_root.root() / "Refused");
    EXPECT_TRUE(made.count("One.mp3"));
    EXPECT_FALSE(made.count("Three.mp3"));
    // The entries not tried were never asked for.
    for (const auto& request : feed->requests()) {
        EXPECT_FALSE(request.path.contains(q("Three"))) << request.path.toStdString();
    }
}

}  // namespace
