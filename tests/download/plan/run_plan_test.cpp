// What a long run decides by itself: how long it waits for the network, which
// entries it leaves out, when it says it will end, and the lines that say so.
#include "download/plan/left_out_entries.h"
#include "download/run/network_wait.h"
#include "download/run/run_estimate.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using corvalt::test::q;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Clock = corvalt::RunEstimate::Clock;

TEST(NetworkWait, DoublesFromItsFirstWaitToAMinuteAndGivesUpAfterSixHours) {
    unsetenv("CORVALT_NETWORK_WAIT");
    const corvalt::NetworkWaits waits = corvalt::network_waits();
    EXPECT_EQ(waits.first, seconds(5));
    struct Case {
        int retry;
        milliseconds outage;
        std::optional<milliseconds> wait;
    };
    const Case cases[] = {
        {0, seconds(0), seconds(5)},
        {1, seconds(5), seconds(10)},
        {2, seconds(15), seconds(20)},
        {3, seconds(35), seconds(40)},
        {4, seconds(75), seconds(60)},
        {40, hours(3), seconds(60)},
        {1000, hours(6) - seconds(60), seconds(60)},  // the last retry comes at six hours
        {1000, hours(6) - seconds(59), std::nullopt},
        {2, hours(7), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvalt::network_wait(waits, c.retry, c.outage), c.wait)
            << c.retry << " " << c.outage.count();
    }

    // The setting scales every wait, for the tests; what it cannot use leaves 5 s.
    const std::pair<const char*, milliseconds> settings[] = {
        {"0.1", milliseconds(100)}, {" 2 ", seconds(2)},  {"0", seconds(5)},
        {"-1", seconds(5)},         {"soon", seconds(5)}, {"1e9", seconds(5)},
    };
    for (const auto& [setting, first] : settings) {
        setenv("CORVALT_NETWORK_WAIT", setting, 1);
        const corvalt::NetworkWaits scaled = corvalt::network_waits();
        EXPECT_EQ(scaled.first, first) << setting;
        EXPECT_EQ(scaled.longest, first * 12) << setting;
        EXPECT_EQ(scaled.limit, first * 4320) << setting;
    }
    unsetenv("CORVALT_NETWORK_WAIT");
}

TEST(LeftOutEntries, LeavesOutWhatCannotBeHadNowAndNamesItOnce) {
    using corvalt::LeftOutKind;
    struct Case {
        const char* availability;  // nullptr: not given
        const char* live_status;
        std::optional<LeftOutKind> signed_out;
        std::optional<LeftOutKind> signed_in;
    };
    const Case cases[] = {
        {nullptr, nullptr, std::nullopt, std::nullopt},
        {"public", "not_live", std::nullopt, std::nullopt},
        {"unlisted", "was_live", std::nullopt, std::nullopt},
        {"subscriber_only", nullptr, LeftOutKind::MembersOnly, std::nullopt},
        {"premium_only", "not_live", LeftOutKind::PremiumOnly, std::nullopt},
        {"needs_auth", nullptr, LeftOutKind::NeedsSignIn, std::nullopt},
        {nullptr, "is_upcoming", LeftOutKind::Upcoming, LeftOutKind::Upcoming},
        {"public", "is_live", LeftOutKind::LiveNow, LeftOutKind::LiveNow},
        {"subscriber_only", "is_upcoming", LeftOutKind::Upcoming, LeftOutKind::Upcoming},
    };
    for (const Case& c : cases) {
        corvalt::EntryRecord entry{q("https://y/1"), q("T"), q("1"), q("Youtube")};
        if (c.availability) {
            entry.availability = q(c.availability);
        }
        if (c.live_status) {
            entry.live_status = q(c.live_status);
        }
        const std::string name = std::string(c.availability ? c.availability : "-") + " " +
                                 (c.live_status ? c.live_status : "-");
        EXPECT_EQ(corvalt::left_out_kind(entry, false), c.signed_out) << name;
        EXPECT_EQ(corvalt::left_out_kind(entry, true), c.signed_in) << name;
    }

    const auto line = [](std::initializer_list<std::pair<LeftOutKind, int>> kinds) {
        corvalt::LeftOutCount count;
        for (const auto& [kind, times] : kinds) {
            for (int n = 0; n < times; ++n) {
                count.add(kind);
            }
        }
        return corvalt::left_out_line(count);
    };
    EXPECT_EQ(line({}), QString());
    EXPECT_EQ(line({{LeftOutKind::MembersOnly, 2}, {LeftOutKind::Upcoming, 1}}),
              q("Left out: 2 members-only videos (choose a signed-in browser under Browser "
                "cookies to get them) and 1 premiere that has not started yet."));
    EXPECT_EQ(line({{LeftOutKind::NeedsSignIn, 1}}),
              q("Left out: 1 video that needs signing in (choose a signed-in browser under "
                "Browser cookies to get it)."));
    EXPECT_EQ(line({{LeftOutKind::LiveNow, 2},
                    {LeftOutKind::PremiumOnly, 1},
                    {LeftOutKind::Upcoming, 3},
                    {LeftOutKind::MembersOnly, 1}}),
              q("Left out: 1 members-only video, 1 premium-only video (choose a signed-in "
                "browser under Browser cookies to get them), 3 premieres that have not started "
                "yet and 2 streams that are live now."));
}

TEST(RunEstimate, TakesTheSlowerOfPaceAndEntryTimeAndRetellsOnlyWhenTheEndHasMoved) {
    const Clock::time_point start{};
    // Paced: the pace alone tells, until the entries are slower than it.
    corvalt::RunEstimate paced(milliseconds(14400), start);
    EXPECT_EQ(paced.time_left(1240), milliseconds(14400) * 1240);
    paced.entry_opened(0, start);
    paced.entry_closed(0, start + seconds(4));
    EXPECT_EQ(paced.time_left(10), milliseconds(14400) * 10);
    paced.entry_opened(1, start + seconds(20));
    paced.entry_closed(1, start + seconds(60));  // a mean of 22 s
    EXPECT_EQ(paced.time_left(10), seconds(220));
    paced.entry_closed(1, start + hours(9));  // closed once only
    paced.entry_opened(2, start + seconds(60));
    paced.entry_closed(3, start + hours(9));  // not the entry that opened
    EXPECT_EQ(paced.time_left(10), seconds(220));

    // Unpaced: nothing tells before the first entry is done, and the first end
    // comes with the hour: a pause gives none, having nothing to have moved from.
    corvalt::RunEstimate unpaced(std::nullopt, start);
    EXPECT_EQ(unpaced.time_left(5), std::nullopt);
    unpaced.said(start, std::nullopt);
    unpaced.entry_opened(0, start);
    unpaced.entry_closed(0, start + seconds(30));
    EXPECT_EQ(unpaced.time_left(4), minutes(2));
    unpaced.paused();
    EXPECT_EQ(unpaced.retell(4, start + minutes(1)), std::nullopt);
    EXPECT_EQ(unpaced.retell(4, start + minutes(61)), minutes(2));

    // Said at the start; then at most once an hour or after a pause, and only
    // when it moved by ten minutes or more.
    struct Step {
        minutes at;
        bool pause;
        int remaining;
        std::optional<minutes> retold;  // the time left, when it is said again
    };
    // One entry a minute, 100 to go: the end first said is 100 min after the start.
    const Step steps[] = {
        {minutes(30), false, 50, std::nullopt},   // 20 min early, but within the hour
        {minutes(59), false, 41, std::nullopt},   // still within the hour
        {minutes(61), false, 39, std::nullopt},   // an hour on, but moved by 0
        {minutes(62), false, 20, minutes(20)},    // 18 min early
        {minutes(70), true, 20, std::nullopt},    // after a pause, moved by 8 min
        {minutes(75), true, 20, minutes(20)},     // after a pause, 13 min late
        {minutes(134), false, 10, std::nullopt},  // 49 min late, but within the hour of the last
        {minutes(136), false, 1, minutes(1)},     // an hour on, 42 min late
    };
    corvalt::RunEstimate run(minutes(1), start);
    run.said(start, run.time_left(100));
    for (const Step& step : steps) {
        if (step.pause) {
            run.paused();
        }
        const auto retold = run.retell(step.remaining, start + step.at);
        EXPECT_EQ(retold, step.retold ? std::optional<Clock::duration>(*step.retold) : std::nullopt)
            << step.at.count();
    }
}

TEST(RunLines, SayThePlanTheEndAndTheNumbersInWords) {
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

    EXPECT_EQ(corvalt::plan_line(1240, 2190, 950, q("03:40")),
              q("To download: 1,240 of 2,190 videos (950 are in the folder already), done at "
                "about 03:40."));
    EXPECT_EQ(corvalt::plan_line(3, 4, 1, std::nullopt),
              q("To download: 3 of 4 videos (1 is in the folder already)."));
    EXPECT_EQ(corvalt::plan_line(1, 1, 0, q("03:40 tomorrow")),
              q("To download: 1 of 1 video, done at about 03:40 tomorrow."));
    EXPECT_EQ(corvalt::plan_line(0, 2, 2, q("03:40")),
              q("To download: 0 of 2 videos (2 are in the folder already)."));
    EXPECT_EQ(corvalt::retold_end_line(q("04:10"), 1100),
              q("Now done at about 04:10, with 1,100 videos to go."));
    EXPECT_EQ(corvalt::end_numbers_line(1236, 950, 2, 3),
              q("Downloaded 1,236, already in the folder 950, failed 2, left out 3."));
}

}  // namespace
