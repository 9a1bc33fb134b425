// Every line a run writes from its numbers, to the letter.
#include "download/report/run_lines.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using corvalt::test::q;
using std::chrono::milliseconds;

TEST(RunLines, TellTheClockToTheMinuteWithItsDay) {
    const QDateTime now(QDate(2026, 12, 19), QTime(23, 10, 12));
    struct Case {
        QDateTime at;
        const char* text;
    };
    const Case cases[] = {
        {now, "23:10"},
        {now.addSecs(20), "23:11"},  // to the nearest minute
        {now.addSecs(49 * 60 + 10), "23:59"},
        {now.addSecs(49 * 60 + 40), "00:00 tomorrow"},
        {now.addSecs(5 * 3600), "04:10 tomorrow"},
        {now.addDays(3), "23:10 on Tue 22 Dec"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvalt::clock_text(c.at, now), q(c.text)) << c.text;
    }
}

TEST(RunLines, SayEachStepOfTheRunInWords) {
    using corvalt::WriteFailure;
    const std::pair<QString, const char*> cases[] = {
        {corvalt::plan_line(1240, 2190, 950, q("03:40")),
         "To download: 1,240 of 2,190 videos (950 are in the folder already), done at about "
         "03:40."},
        {corvalt::plan_line(3, 4, 1, std::nullopt),
         "To download: 3 of 4 videos (1 is in the folder already)."},
        {corvalt::plan_line(1, 1, 0, q("03:40 tomorrow")),
         "To download: 1 of 1 video, done at about 03:40 tomorrow."},
        {corvalt::plan_line(0, 2, 2, q("03:40")),
         "To download: 0 of 2 videos (2 are in the folder already)."},
        {corvalt::pacing_line(250, 1000, true),
         "YouTube allows about 300 videos an hour: this run asks for at most 250 an hour (about "
         "4 h for 1000 videos)."},
        {corvalt::pacing_line(250, 50, true),
         "YouTube allows about 300 videos an hour: this run asks for at most 250 an hour (about "
         "12 min for 50 videos)."},
        {corvalt::pacing_line(1800, 3, false),
         "This run asks for at most 1800 videos an hour (about 1 min for 3 videos)."},
        {corvalt::pacing_line(1, 2, false),
         "This run asks for at most 1 video an hour (about 2 h for 2 videos)."},
        {corvalt::downloading_line(3, 40, q("Intro %1")), "Downloading 3/40: Intro %1"},
        {corvalt::downloading_line(1, 2, std::nullopt), "Downloading 1/2: Unknown"},
        {corvalt::failed_line(q("A"), q("yt-dlp made no audio file")),
         "Failed: A: yt-dlp made no audio file"},
        {corvalt::failed_line(std::nullopt, q("why")), "Failed: Unknown: why"},
        {corvalt::retold_end_line(q("04:10"), 1100),
         "Now done at about 04:10, with 1,100 videos to go."},
        {corvalt::retold_end_line(q("04:10"), 1), "Now done at about 04:10, with 1 video to go."},
        {corvalt::pause_text(milliseconds(300000)), "5 minutes"},
        {corvalt::pause_text(milliseconds(2400000)), "40 minutes"},
        {corvalt::pause_text(milliseconds(60000)), "1 minute"},
        {corvalt::pause_text(milliseconds(90000)), "90 seconds"},
        {corvalt::pause_text(milliseconds(1000)), "1 second"},
        {corvalt::pause_text(milliseconds(20000)), "20 seconds"},
        {corvalt::pause_text(milliseconds(50)), "0.05 seconds"},
        {corvalt::pause_text(milliseconds(0)), "0 seconds"},
        {corvalt::limit_pause_line(q("YouTube"), milliseconds(300000), q("03:40")),
         "YouTube limits requests: waiting 5 minutes, until 03:40 (Stop ends the run)."},
        {corvalt::limit_pause_line(q("127.0.0.1"), milliseconds(10000), q("19:01")),
         "127.0.0.1 limits requests: waiting 10 seconds, until 19:01 (Stop ends the run)."},
        {corvalt::limit_pause_line(QString(), milliseconds(10000), q("19:01")),
         "The site limits requests: waiting 10 seconds, until 19:01 (Stop ends the run)."},
        {corvalt::not_tried_line(1, corvalt::kept_limiting_text(q("media.example.org"))),
         "Not tried: 1 entry, because media.example.org kept limiting requests."},
        {corvalt::network_away_line(), "The network is unreachable: waiting for it to come back."},
        {corvalt::not_tried_line(1, q("the network did not come back")),
         "Not tried: 1 entry, because the network did not come back."},
        {corvalt::not_tried_line(2, q("YouTube kept limiting requests")),
         "Not tried: 2 entries, because YouTube kept limiting requests."},
        {corvalt::gate_trouble_line("/c/runs/run-1"),
         "Note: the gates in /c/runs/run-1 that keep yt-dlp to the pace do not work; each entry "
         "gets a yt-dlp of its own, at the same pace."},
        {corvalt::end_numbers_line(1236, 950, 2, 3),
         "Downloaded 1,236, already in the folder 950, failed 2, left out 3."},
        {corvalt::finished_line(2, 1240), "Download finished: 2 of 1240 failed."},
        {corvalt::write_failure_line(WriteFailure("/m/Feed", ENOSPC), 1, 3),
         "the disk that holds /m/Feed is full: 1 of 3 videos downloaded. Free some space and "
         "start the download again."},
        {corvalt::write_failure_line(WriteFailure("/m/Feed", EDQUOT), 0, 2),
         "the disk that holds /m/Feed is full: 0 of 2 videos downloaded. Free some space and "
         "start the download again."},
        {corvalt::write_failure_line(WriteFailure("/m/Feed", EROFS), 0, 2),
         "the disk that holds /m/Feed is read-only: 0 of 2 videos downloaded. Make it writable "
         "and start the download again."},
        {corvalt::write_failure_line(WriteFailure("/m/Feed", EACCES), 0, 2),
         "cannot write into /m/Feed (Permission denied): 0 of 2 videos downloaded. Start the "
         "download again once it can be written."},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(line, q(expected));
    }
}

}  // namespace
