// The rules of what a run tells the desktop: its overall progress, which
// launcher updates go out, and the text at its end. Whom the end is told is
// tried in download_desktop_test.
#include "download/report/desktop_report.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using corvalt::test::q;

TEST(OverallProgress, CountsTheEntriesBehindAndTheCurrentTransfer) {
    struct Case {
        int current;
        int total;
        double transfer;
        std::optional<double> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {1, 4, 0.0, 0.0},           // the first entry's line
        {1, 4, 0.5, 0.125},         // half of the first of four
        {3, 4, 0.0, 0.5},           // two behind
        {4, 4, 1.0, 1.0},           // the last one's end
        {0, 4, 0.5, 0.125},         // a report before the first entry's line
        {2, 4, 1.7, 0.5},           // a report past 100% counts as the whole entry
        {2, 4, -0.3, 0.25},         // and one below 0 as nothing of it
        {2, 4, nan, 0.25},          // a report that is no number, likewise
        {9, 4, 0.5, 1.0},           // never past the whole run
        {0, 0, 0.0, std::nullopt},  // nothing to download: nothing to show
        {1, -1, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = corvalt::overall_progress(c.current, c.total, c.transfer);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.current << "/" << c.total;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << c.current << "/" << c.total << " " << c.transfer;
        }
    }
}

TEST(LauncherProgressFilter, SendsVisibilityChangesAndSteadyStepsOnly) {
    struct Step {
        std::optional<double> progress;
        bool sent;
    };
    const std::vector<Step> steps = {
        {std::nullopt, false},  // hidden at the start already
        {0.0, true},            // shown
        {0.004, false},         // too small a move
        {0.0049, false},        // measured from the last one sent, not the last one seen
        {0.005, true},          // a whole step
        {0.0099, false},        // less than one on from there
        {0.0, true},            // back down by a step, as when an entry starts again
        {0.5, true},            // a leap
        {std::nullopt, true},   // hidden at the end
        {std::nullopt, false},  // and hidden it stays
        {0.5, true},            // shown again by the next run, at whatever value
    };
    corvalt::LauncherProgressFilter filter;
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(filter.should_send(steps[i].progress), steps[i].sent) << "step " << i;
    }
}

TEST(RunEndText, NamesWhatWasDownloadedAndWhatFailed) {
    struct Case {
        int downloaded;
        int failed;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {312, 2, "312 downloaded, 2 failed"},
        {5, 0, "5 downloaded"},  // no failures, no word of them
        {0, 3, "0 downloaded, 3 failed"},
        {1236, 1240, "1,236 downloaded, 1,240 failed"},  // grouped, in any language
        {0, 0, "Nothing new to download"},               // everything was in the folder already
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvalt::run_end_text(c.downloaded, c.failed), q(c.expected));
    }
}

}  // namespace
