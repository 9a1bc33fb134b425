// The run's settings, its pace, its waits for the network and after a request
// limit, when it says it will end, and how its time adds up.
#include "download/run/network_wait.h"
#include "download/run/request_pacing.h"
#include "download/run/run_estimate.h"
#include "download/run/run_settings.h"
#include "download/run/run_times.h"
#include "download/run/site_name.h"
#include "support/text.h"

#include <gtest/gtest.h>

namespace {

using corvalt::test::q;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Clock = corvalt::RunEstimate::Clock;

// Transfers and conversions switch on and off at given moments; a moment
// before the last one counts as the last.
TEST(OverlapClock, AddsUpEachActivityAndTheirOverlap) {
    using namespace std::chrono_literals;
    const auto t0 = corvalt::OverlapClock::Clock::time_point{} + 100s;
    corvalt::OverlapClock clock;
    clock.set_transferring(true, t0);
    clock.set_converting(true, t0 + 1s);
    clock.set_transferring(false, t0 + 3s);
    clock.set_transferring(true, t0 + 2s);  // late news: as if at 3 s
    clock.set_converting(false, t0 + 4s);
    const corvalt::RunTimes times = clock.times(t0 + 6s);
    EXPECT_DOUBLE_EQ(times.transferring.count(), 6);
    EXPECT_DOUBLE_EQ(times.converting.count(), 3);
    EXPECT_DOUBLE_EQ(times.both.count(), 3);
    EXPECT_DOUBLE_EQ(corvalt::OverlapClock().times(t0).transferring.count(), 0);
}

TEST(RequestPacing, KeepsYoutubeWithinItsLimitUnlessTheSettingSaysOtherwise) {
    struct Case {
        const char* setting;  // nullptr: not set
        bool youtube;
        std::optional<int> per_hour;
    };
    const Case cases[] = {
        {nullptr, true, 250},        {nullptr, false, std::nullopt},
        {"0", true, std::nullopt},   {"1800", false, 1800},
        {" 40 ", true, 40},          {"fast", true, 250},
        {"-5", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto setting = corvalt::parse_videos_per_hour(c.setting ? q(c.setting) : QString());
        EXPECT_EQ(corvalt::videos_per_hour(setting, c.youtube), c.per_hour)
            << (c.setting ? c.setting : "unset") << " " << c.youtube;
    }
    EXPECT_EQ(corvalt::entry_spacing(250), milliseconds(14400));
    EXPECT_EQ(corvalt::entry_spacing(1800), milliseconds(2000));
}

// The pause lines name the site that limits: its host, unless it is YouTube.
TEST(SiteName, IsYoutubeOrTheHostOfTheEntryElseOfTheRun) {
    struct Case {
        const char* entry;
        const char* address;
        const char* site;
    };
    const Case cases[] = {
        {"", "https://www.youtube.com/@name", "YouTube"},
        {"dQw4w9WgXcQ", "https://www.youtube.com/@name", "YouTube"},  // a bare id
        {"https://youtu.be/dQw4w9WgXcQ", "https://example.org/feed", "YouTube"},
        {"", "http://127.0.0.1:8080/feed.xml", "127.0.0.1"},
        {"http://media.example.org/a.ogg", "http://127.0.0.1:8080/feed.xml", "media.example.org"},
        {"u1", "example.org/feed", "example.org"},
        {"", "not a url", ""},
        {"", "https://notyoutube.com/x", "notyoutube.com"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvalt::entry_site_name(q(c.entry), q(c.address)), q(c.site))
            << c.entry << " " << c.address;
    }
}

TEST(RequestLimitPause, ComesFromItsSetting) {
    const std::pair<const char*, milliseconds> settings[] = {
        {"", milliseconds(300000)},    {"60", milliseconds(60000)},
        {" 0.25 ", milliseconds(250)}, {"0", milliseconds(0)},
        {"-1", milliseconds(300000)},  {"soon", milliseconds(300000)},
        {"inf", milliseconds(300000)}, {"1e9", milliseconds(300000)},
    };
    for (const auto& [setting, pause] : settings) {
        EXPECT_EQ(corvalt::parse_first_limit_pause(q(setting)), pause) << setting;
    }
    EXPECT_EQ(corvalt::RunSettings().first_limit_pause, milliseconds(300000));
}

TEST(NetworkWait, DoublesFromItsFirstWaitToAMinuteAndGivesUpAfterSixHours) {
    const corvalt::NetworkWaits waits =
        corvalt::network_waits(corvalt::RunSettings().first_network_wait);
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
        const corvalt::NetworkWaits scaled =
            corvalt::network_waits(corvalt::parse_first_network_wait(q(setting)));
        EXPECT_EQ(scaled.first, first) << setting;
        EXPECT_EQ(scaled.longest, first * 12) << setting;
        EXPECT_EQ(scaled.limit, first * 4320) << setting;
    }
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

}  // namespace
