// What a long run decides by itself: which entries it leaves out, and the
// lines that say its plan.
#include "download/plan/left_out_entries.h"
#include "download/run/run_estimate.h"
#include "support/text.h"

#include <gtest/gtest.h>

namespace {

using corvalt::test::q;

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
