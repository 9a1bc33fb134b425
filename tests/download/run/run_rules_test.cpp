// The run's pace, its pauses after a request limit, and how its time adds up.
#include "download/run/request_limit_pause.h"
#include "download/run/request_pacing.h"
#include "download/run/run_times.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using corvalt::test::q;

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
    using std::chrono::milliseconds;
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
        if (c.setting) {
            setenv("CORVALT_VIDEOS_PER_HOUR", c.setting, 1);
        } else {
            unsetenv("CORVALT_VIDEOS_PER_HOUR");
        }
        EXPECT_EQ(corvalt::videos_per_hour(c.youtube), c.per_hour)
            << (c.setting ? c.setting : "unset") << " " << c.youtube;
    }
    unsetenv("CORVALT_VIDEOS_PER_HOUR");
    EXPECT_EQ(corvalt::entry_spacing(250), milliseconds(14400));
    EXPECT_EQ(corvalt::entry_spacing(1800), milliseconds(2000));
    EXPECT_EQ(corvalt::pacing_line(250, 1000, true),
              q("YouTube allows about 300 videos an hour: this run asks for at most 250 an hour "
                "(about 4 h for 1000 videos)."));
    EXPECT_EQ(corvalt::pacing_line(250, 50, true),
              q("YouTube allows about 300 videos an hour: this run asks for at most 250 an hour "
                "(about 12 min for 50 videos)."));
    EXPECT_EQ(corvalt::pacing_line(1800, 3, false),
              q("This run asks for at most 1800 videos an hour (about 1 min for 3 videos)."));
}

TEST(RequestLimitPause, ComesFromItsSettingAndReadsAsTheLogSaysIt) {
    using std::chrono::milliseconds;
    const std::pair<const char*, milliseconds> settings[] = {
        {"", milliseconds(300000)},    {"60", milliseconds(60000)},
        {" 0.25 ", milliseconds(250)}, {"0", milliseconds(0)},
        {"-1", milliseconds(300000)},  {"soon", milliseconds(300000)},
        {"inf", milliseconds(300000)}, {"1e9", milliseconds(300000)},
    };
    for (const auto& [setting, pause] : settings) {
        setenv("CORVALT_RATE_LIMIT_WAIT", setting, 1);
        EXPECT_EQ(corvalt::first_request_limit_pause(), pause) << setting;
    }
    unsetenv("CORVALT_RATE_LIMIT_WAIT");
    EXPECT_EQ(corvalt::first_request_limit_pause(), milliseconds(300000));

    const std::pair<milliseconds, const char*> texts[] = {
        {milliseconds(300000), "5 minutes"}, {milliseconds(2400000), "40 minutes"},
        {milliseconds(60000), "1 minute"},   {milliseconds(90000), "90 seconds"},
        {milliseconds(1000), "1 second"},    {milliseconds(20000), "20 seconds"},
        {milliseconds(50), "0.05 seconds"},  {milliseconds(0), "0 seconds"},
    };
    for (const auto& [pause, text] : texts) {
        EXPECT_EQ(corvalt::pause_text(pause), q(text)) << pause.count();
    }
}

}  // namespace
