// The progress value read from yt-dlp, and the fix lines for failures the run can repair.
#include "download/report/failure_notes.h"
#include "download/report/progress_value.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using corvalt::ProgressReport;
using corvalt::test::q;
using Text = std::optional<QString>;

TEST(ProgressValue, ReadsDownloadingPercentagesAndIgnoresTheRest) {
    struct Case {
        const char* status;
        Text percent;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"downloading", q(" 42.5%"), 0.425},
        {"downloading", q("100.0%"), 1.0},
        {"downloading", q("100%"), 1.0},
        {"downloading", q("  7%  "), 0.07},
        {"downloading", q("150%"), 1.5},  // not clamped
        {"downloading", q("0%"), 0.0},
        {"downloading", q("12"), 0.12},
        {"downloading", q("%5%0%"), 0.5},
        {"downloading", std::nullopt, 0.0},  // no percentage counts as 0%
        {"downloading", q("  N/A%"), std::nullopt},
        {"downloading", q("Unknown"), std::nullopt},
        {"downloading", q(""), std::nullopt},
        {"downloading", q("nan%"), std::nullopt},
        {"finished", q("100.0%"), std::nullopt},
        {"error", q("3%"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto value = corvalt::progress_value(ProgressReport{q(c.status), c.percent});
        ASSERT_EQ(value.has_value(), c.expected.has_value())
            << c.status << " " << c.percent.value_or(q("<none>")).toStdString();
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.expected) << c.percent.value_or(q("<none>")).toStdString();
        }
    }
}

TEST(FailureNotes, OneFixLinePerKindTheRunMetAndTheRepairAskedOnce) {
    using corvalt::FailureKind;
    using corvalt::test::q;
    corvalt::FailureNotes notes;
    for (const char* reason : {
             "[youtube] a1: Sign in to confirm you\u2019re not a bot. Use --cookies-from-browser",
             "[youtube] a2: Sign in to confirm you're not a bot",
             "[youtube] a3: Private video. Sign in if you've been granted access",
             "unable to download video data: HTTP Error 404: Not Found",
             "[youtube] a4: nsig extraction failed: Some formats may be missing",
             "[youtube] a5: Requested format is not available",
         }) {
        notes.note(q(reason));
    }
    std::vector<FailureKind> asked;
    const QStringList lines = notes.fix_lines([&asked](FailureKind kind) {
        asked.push_back(kind);
        return q("the program updates it");
    });
    EXPECT_EQ(asked, std::vector<FailureKind>{FailureKind::StaleYtdlp});
    ASSERT_EQ(lines.size(), 2) << lines.join(q("\n")).toStdString();
    EXPECT_TRUE(lines[0].contains(q("bot check"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(q("or choose a signed-in browser under Browser cookies.")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], q("This yt-dlp is too old for YouTube. Fix: the program updates it."));

    // Each kind names its fix; the ones with nothing to do give no line.
    struct Case {
        FailureKind kind;
        const char* fix;
    };
    const Case cases[] = {
        {FailureKind::RateLimit, "wait, up to an hour"},
        {FailureKind::NoJsRuntime, "Fix: repaired."},
        {FailureKind::StaleYtdlp, "Fix: repaired."},
        {FailureKind::VideoOnly, ""},
        {FailureKind::Other, ""},
    };
    for (const Case& c : cases) {
        const QString line = corvalt::fix_line(c.kind, q("repaired"));
        EXPECT_EQ(line.isEmpty(), *c.fix == '\0') << line.toStdString();
        EXPECT_TRUE(line.contains(q(c.fix))) << line.toStdString();
    }
    EXPECT_EQ(corvalt::FailureNotes().fix_lines({}), QStringList());
}

TEST(FailureNotes, CookieTroubleNamesTheBrowserAndWhatToDo) {
    using corvalt::FailureKind;
    using corvalt::test::q;
    const struct {
        FailureKind kind;
        const char* line;
    } cases[] = {
        {FailureKind::CookiesUnreadable,
         "Brave's cookies could not be read: its cookie database is locked, damaged or missing. "
         "Fix: close Brave and start the download again, or choose another profile under Browser "
         "cookies."},
        {FailureKind::CookieKeyring,
         "Brave's cookies could not be read: the desktop's keyring gave no key for them. Fix: "
         "unlock the keyring and start the download again, or choose another browser under "
         "Browser cookies."},
        {FailureKind::CookiesUndecrypted,
         "Brave's cookies could not be decrypted. Fix: sign in to YouTube again in Brave and "
         "close it, or choose another browser under Browser cookies."},
        {FailureKind::CookiesRotated,
         "YouTube no longer accepts Brave's cookies: the browser has renewed them. Fix: sign in "
         "to YouTube again in Brave, close it, then start the download again."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corvalt::fix_line(c.kind, QString(), q("Brave")), q(c.line));
    }
    EXPECT_TRUE(corvalt::fix_line(FailureKind::CookiesUnreadable, QString(), QString())
                    .startsWith(q("The browser's cookies could not be read")));

    // A keyring that gave no key is why nothing could be decrypted: one line.
    corvalt::FailureNotes notes;
    notes.note(q("WARNING: cannot decrypt v11 cookies: no key found"));
    notes.note(q("Extracted 0 cookies from chromium (1 could not be decrypted)"));
    notes.note(q("[youtube] a1: Sign in to confirm you're not a bot"));
    const QStringList lines = notes.fix_lines({}, q("Chromium"));
    ASSERT_EQ(lines.size(), 2) << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines[0], corvalt::fix_line(FailureKind::CookieKeyring, QString(), q("Chromium")));
    EXPECT_EQ(lines[1], corvalt::fix_line(FailureKind::BotCheck, QString()));
}

}  // namespace
