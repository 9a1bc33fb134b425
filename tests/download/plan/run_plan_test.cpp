// Which listed entries a run leaves out, and the line that names them.
#include "download/plan/left_out_entries.h"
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

}  // namespace
