// The names a run gives: the channel's folder, the videos address, title file names, and which
// entries the folder already holds.
#include "download/plan/channel_folder.h"
#include "download/plan/entry_plan.h"
#include "download/plan/title_file_name.h"
#include "download/plan/videos_address.h"
#include "platform/name_comparison.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using corvalt::test::q;
using Text = std::optional<QString>;

TEST(ChannelFolderName, FollowsTheUploaderThenTitleRuleAndStaysOneName) {
    struct Case {
        Text uploader;
        Text title;
        const char* expected;
    };
    const Case cases[] = {
        {q("My Channel"), q("ignored"), "My_Channel"},
        {q("  two  spaces "), std::nullopt, "__two__spaces_"},
        {q("tab\tand\nnewline"), std::nullopt, "tab\tand\nnewline"},  // only U+0020 changes
        {q("AC/DC"), std::nullopt, "AC_DC"},
        {q("../up"), std::nullopt, ".._up"},
        {q("back\\slash"), std::nullopt, "back\\slash"},  // no separator on Linux
        {q("100% $HOME"), std::nullopt, "100%_$HOME"},
        {q("Ünïcødé ♪"), std::nullopt, "Ünïcødé_♪"},
        {std::nullopt, q("Feed Title"), "Feed_Title"},
        {q(""), q("Feed Title"), "Feed_Title"},
        {q(""), q(""), "Unknown_Channel"},
        {std::nullopt, std::nullopt, "Unknown_Channel"},
        {q(".."), std::nullopt, "Unknown_Channel"},
        {q("."), std::nullopt, "Unknown_Channel"},
        {q("..."), std::nullopt, "Unknown_Channel"},
        {q(".hidden"), std::nullopt, ".hidden"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvalt::channel_folder_name(c.uploader, c.title), q(c.expected))
            << c.uploader.value_or(q("<none>")).toStdString() << " / "
            << c.title.value_or(q("<none>")).toStdString();
    }
    QString with_nul = q("a");
    with_nul += QChar(u'\0');
    with_nul += q("b");
    EXPECT_EQ(corvalt::channel_folder_name(with_nul, std::nullopt), q("a_b"));
}

// A drive that keeps to Windows names refuses some characters and drops
// trailing dots; on any drive a name holds 255 bytes at most, cut where a
// character ends.
TEST(ChannelFolderName, FitsWhatTheDriveTakes) {
    using corvalt::FolderNames;
    const QString e_acute = q("é").repeated(150);  // 300 bytes, 2 a character
    const QString smiles = q("😀").repeated(70);    // 280 bytes, 4 a character
    const QString long_ascii = q("a").repeated(254);
    struct Case {
        QString name;
        QString on_linux;
        QString on_windows;
    };
    const Case cases[] = {
        {q("AC/DC: Live?"), q("AC_DC:_Live?"), q("AC_DC：_Live？")},
        {q("Q*\"<>|"), q("Q*\"<>|"), q("Q＊＂＜＞｜")},
        {q("back\\slash"), q("back\\slash"), q("back⧹slash")},
        {q("tab\tand\nnewline"), q("tab\tand\nnewline"), q("tabandnewline")},
        {q("Trailing dots..."), q("Trailing_dots..."), q("Trailing_dots")},
        {q("Dot. "), q("Dot._"), q("Dot._")},
        {q("..."), q("Unknown_Channel"), q("Unknown_Channel")},
        {q(".. ."), q(".._."), q(".._")},
        {q("\x01\x02"), q("\x01\x02"), q("Unknown_Channel")},
        {e_acute, q("é").repeated(127), q("é").repeated(127)},
        {smiles, q("😀").repeated(63), q("😀").repeated(63)},
        {long_ascii + q(":"), long_ascii + q(":"), long_ascii},
        {long_ascii + q(".x"), long_ascii + q("."), long_ascii},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvalt::channel_folder_name(c.name, std::nullopt, FolderNames::Linux),
                  c.on_linux)
            << c.name.toStdString();
        EXPECT_EQ(corvalt::channel_folder_name(c.name, std::nullopt, FolderNames::Windows),
                  c.on_windows)
            << c.name.toStdString();
    }
}

TEST(VideosListAddress, AppendsVideosToChannelAddressesOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://www.youtube.com/@name", "https://www.youtube.com/@name/videos"},
        {"https://www.youtube.com/@name///", "https://www.youtube.com/@name/videos"},
        {"https://www.youtube.com/@name/videos", "https://www.youtube.com/@name/videos/videos"},
        {"https://www.youtube.com/@name/shorts", "https://www.youtube.com/@name/shorts/videos"},
        {"https://www.youtube.com/@name?x=1", "https://www.youtube.com/@name?x=1/videos"},
        {"https://www.youtube.com/channel/UC123/", "https://www.youtube.com/channel/UC123/videos"},
        {"https://www.youtube.com/user/old", "https://www.youtube.com/user/old/videos"},
        {"https://www.youtube.com/c/custom", "https://www.youtube.com/c/custom/videos"},
        {"https://www.youtube.com/C/custom", "https://www.youtube.com/C/custom"},
        {"https://www.youtube.com/Channel/UC1", "https://www.youtube.com/Channel/UC1"},
        {"https://www.youtube.com/playlist?list=PL1", "https://www.youtube.com/playlist?list=PL1"},
        {"https://www.youtube.com/watch?v=abc/", "https://www.youtube.com/watch?v=abc/"},
        {"http://127.0.0.1:8000/feed.xml", "http://127.0.0.1:8000/feed.xml"},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(corvalt::videos_list_address(q(address)), q(expected)) << address;
    }
}

TEST(EntryPlan, LeavesOutWhatTheFolderHoldsAndNamesTheLaterOfTwoTitlesByItsId) {
    using corvalt::EntryRecord;
    using corvalt::FolderFile;
    using corvalt::VideoTag;
    const std::vector<FolderFile> files = {
        {q("Here.mp3"), VideoTag{q("Here"), q("Youtube"), q("y1"), q("https://y/1")}},
        {q("Renamed by hand.mp3"), VideoTag{q("Moved"), q("Youtube"), q("y2"), q("https://y/2")}},
        {q("Feed item.mp3"), VideoTag{q("Feed item"), q("Generic"), q("x"), q("http://f/1.ogg")}},
        {q("Taken.mp3"), VideoTag{q("Taken"), q("Youtube"), q("y9"), q("https://y/9")}},
        {q("Untagged.mp3"), std::nullopt},
    };
    const std::vector<EntryRecord> entries = {
        {q("https://y/1"), q("Here"), q("y1"), q("Youtube")},       // 0: there
        {q("https://y/2b"), q("Moved"), q("y2"), std::nullopt},     // 1: there, renamed
        {q("http://f/1.ogg"), q("Feed item"), std::nullopt, {}},    // 2: there, by its address
        {q("http://f/2.ogg"), q("Feed item"), std::nullopt, {}},    // 3: its title is taken
        {q("https://y/3"), q("Taken"), q("y3"), q("Youtube")},      // 4: as is the file's name
        {q("https://y/4"), q("Untagged"), q("y4"), q("Youtube")},   // 5: there, as it always was
        {q("https://y/5"), q("Twice"), q("y5"), q("Youtube")},      // 6
        {q("https://y/6"), q("Twice"), q("y6"), q("Youtube")},      // 7: after 6 in this run
        {q("https://y/9"), q("Other"), q("y9"), q("Soundcloud")},   // 8: another site's y9
        {q("https://y/7"), q("Either/or"), q("y7"), q("Youtube")},  // 9
        {q("https://y/8"), q("Either\u29F8or"), q("y8"), q("Youtube")},  // 10: the same file name
        {std::nullopt, std::nullopt, std::nullopt, {}},                  // 11: no address, no id
        {q("https://y/5?x"), q("Twice"), q("y5"), q("Youtube")},         // 12: 6 again
        {q("http://f/2.ogg"), q("Feed item"), std::nullopt, {}},         // 13: 3 again
    };
    const corvalt::EntryPlan plan = corvalt::plan_entries(entries, files);
    EXPECT_EQ(plan.present, 4);
    std::vector<std::pair<int, bool>> downloads;
    for (const auto& planned : plan.downloads) {
        downloads.emplace_back(planned.index, planned.title_taken);
    }
    EXPECT_EQ(downloads, (std::vector<std::pair<int, bool>>{{3, true},
                                                            {4, true},
                                                            {6, false},
                                                            {7, true},
                                                            {8, false},
                                                            {9, false},
                                                            {10, true},
                                                            {11, false}}));
}

// Where the folder's file system ignores case, a file without our tag under
// the entry's name in another case is the entry's too, and an earlier entry
// of the run takes the name in every case.
TEST(EntryPlan, ComparesNamesAsTheFoldersFileSystemDoes) {
    using corvalt::EntryRecord;
    const std::vector<corvalt::FolderFile> files = {{q("intro.mp3"), std::nullopt}};
    const std::vector<EntryRecord> entries = {
        {q("https://y/1"), q("Intro"), q("y1"), q("Youtube")},
        {q("https://y/2"), q("Song"), q("y2"), q("Youtube")},
        {q("https://y/3"), q("SONG"), q("y3"), q("Youtube")},
    };
    const corvalt::platform::NameComparison blind{true, false};
    const auto plan =
        corvalt::plan_entries(entries, files, [&](const QString& name) { return blind.key(name); });
    EXPECT_EQ(plan.present, 1);
    ASSERT_EQ(plan.downloads.size(), 2u);
    EXPECT_FALSE(plan.downloads[0].title_taken);
    EXPECT_TRUE(plan.downloads[1].title_taken);
    const auto exact = corvalt::plan_entries(entries, files);
    EXPECT_EQ(exact.present, 0);
    EXPECT_FALSE(exact.downloads[2].title_taken);
}

// The cases where finding a file by its id or address, rather than comparing
// the entry with each file, could come out otherwise: one id under two
// extractors, an extractor named in another case or not at all, an address
// that only an entry without an id is matched by, a name in another case.
TEST(EntryPlan, FindsEachEntrysVideoAsComparingItWithEveryFileWould) {
    using corvalt::EntryRecord;
    using corvalt::FolderFile;
    using corvalt::VideoTag;
    const std::vector<FolderFile> files = {
        {q("A.mp3"), VideoTag{q("A"), q("Soundcloud"), q("s1"), q("https://s/1")}},
        {q("B.mp3"), VideoTag{q("B"), q("Youtube"), q("s1"), QString()}},
        {q("C.mp3"), VideoTag{q("C"), q("Youtube"), q("c1"), q("https://c/1")}},
        {q("loose.mp3"), std::nullopt},
    };
    struct Case {
        const char* what;
        EntryRecord entry;
        bool present;
    };
    const Case cases[] = {
        {"the id's second extractor", {q("https://x"), q("x"), q("s1"), q("Youtube")}, true},
        {"its extractor in another case", {q("https://x"), q("x"), q("s1"), q("YOUTUBE")}, true},
        {"no extractor: any file of the id", {q("https://x"), q("x"), q("s1"), std::nullopt}, true},
        {"the id under a third extractor", {q("https://x"), q("x"), q("s1"), q("Vimeo")}, false},
        {"an id is matched by id alone", {q("https://c/1"), q("x"), q("c2"), q("Youtube")}, false},
        {"no id: by the address", {q("https://c/1"), q("x"), std::nullopt, {}}, true},
        {"no id, no address", {std::nullopt, q("x"), std::nullopt, {}}, false},
        {"an empty address is no address", {q(""), q("x"), std::nullopt, {}}, false},
        {"an untagged file's name in another case", {std::nullopt, q("LOOSE"), q("z"), {}}, true},
        {"a tagged file's name is not the entry's", {std::nullopt, q("c"), q("z"), {}}, false},
    };
    const corvalt::platform::NameComparison blind{true, false};
    for (const Case& c : cases) {
        const auto plan = corvalt::plan_entries(
            {c.entry}, files, [&](const QString& name) { return blind.key(name); });
        EXPECT_EQ(plan.present, c.present ? 1 : 0) << c.what;
    }

    // Listed twice: the same id with an extractor and without one, or under
    // another case of it, are two videos; an address is one video only
    // between entries without an id.
    const std::vector<EntryRecord> listing = {
        {q("https://n/1"), q("One"), q("n1"), q("Youtube")},  // 0
        {q("https://n/1"), q("One"), q("n1"), std::nullopt},  // 1: another video
        {q("https://n/1"), q("One"), q("n1"), q("youtube")},  // 2: another video
        {q("https://n/1"), q("One"), q("n1"), q("Youtube")},  // 3: 0 again
        {q("https://n/1"), q("One"), std::nullopt, {}},       // 4: no id
        {q("https://n/1"), q("ONE"), std::nullopt, {}},       // 5: 4 again
        {q("https://n/2"), q("c"), std::nullopt, {}},         // 6: C.mp3 takes its name
    };
    const corvalt::EntryPlan plan =
        corvalt::plan_entries(listing, files, [&](const QString& name) { return blind.key(name); });
    std::vector<std::pair<int, bool>> downloads;
    for (const auto& planned : plan.downloads) {
        downloads.emplace_back(planned.index, planned.title_taken);
    }
    EXPECT_EQ(downloads, (std::vector<std::pair<int, bool>>{
                             {0, false}, {1, true}, {2, true}, {4, true}, {6, true}}));
}

// The names that yt-dlp gave titles, which a file of an earlier run still has.
TEST(TitleFileStem, MakesTitlesSafeAsYtdlpDoes) {
    const std::pair<const char*, const char*> cases[] = {
        {"Plain title", "Plain title"},
        {"12:30 Song", "12_30 Song"},
        {"At 1:02:03, a: b", "At 1_02_03, a\uFF1A b"},
        {"A/B\\C", "A\u29F8B\u29F9C"},
        {"What? \"Yes\" <no> | *", "What\uFF1F \uFF02Yes\uFF02 \uFF1Cno\uFF1E \uFF5C \uFF0A"},
        {"Tab\there\x7f", "Tabhere"},
        {"One\n\n\nTwo", "One Two"},
        {"\n - Lead", "Lead"},
        {"Tail _\n", "Tail"},
        {"-dash .dot", "-dash .dot"},
        {"\n", "_"},
        {"", ""},
    };
    for (const auto& [title, stem] : cases) {
        EXPECT_EQ(corvalt::title_file_stem(QString::fromUtf8(title)), QString::fromUtf8(stem))
            << title;
    }
    EXPECT_EQ(corvalt::fitted_stem(q("\u00e9\u00e9\u00e9"), 5), q("\u00e9\u00e9"));
    EXPECT_EQ(corvalt::fitted_stem(q("a\U0001F600"), 4), q("a"));
}

}  // namespace

namespace {

// A damaged file never counts. The program's own one, found by its video or
// its name, goes and leaves its name to the entry; any other file keeps its
// name, so the entry lands by its id. Each is named at one entry only.
TEST(EntryPlan, DamagedFilesNeverCountAndOnlyOthersKeepTheirName) {
    using corvalt::EntryRecord;
    using corvalt::FolderFile;
    using corvalt::VideoTag;
    const QString cut = q("is cut off (1.0 of 2.0 s)");
    const std::vector<FolderFile> files = {
        {q("Own.mp3"), VideoTag{q("Own"), q("Youtube"), q("o1"), q("https://o/1")}, cut},  // 0
        {q("Renamed.mp3"), VideoTag{q("Moved"), q("Youtube"), q("o2"), QString()}, cut},   // 1
        {q("Users.mp3"), std::nullopt, q("is empty")},                                     // 2
        {q("Link.mp3"), std::nullopt, q("is a link")},                                     // 3
        {q("Whole.mp3"), VideoTag{q("Whole"), q("Youtube"), q("o5"), QString()}},          // 4
        {q("Whole [o5].mp3"), VideoTag{q("Whole"), q("Youtube"), q("o5"), QString()}, cut},
    };
    const std::vector<EntryRecord> entries = {
        {q("https://o/1"), q("Own"), q("o1"), q("Youtube")},    // by its id and its name
        {q("https://o/2"), q("Moved"), q("o2"), q("Youtube")},  // by its id alone
        {q("https://o/3"), q("Users"), q("o3"), q("Youtube")},  // the user's file stays
        {q("https://o/4"), q("Link"), q("o4"), q("Youtube")},   // so does a link
        {q("https://o/6"), q("Users"), q("o6"), q("Youtube")},  // Users.mp3 told already
        {q("https://o/5"), q("Whole"), q("o5"), q("Youtube")},  // a whole copy is there
    };
    const corvalt::EntryPlan plan = corvalt::plan_entries(entries, files);
    EXPECT_EQ(plan.present, 1);
    struct Planned {
        int index;
        bool title_taken;
        std::vector<int> damaged;
        bool operator==(const Planned&) const = default;
    };
    std::vector<Planned> downloads;
    for (const auto& planned : plan.downloads) {
        downloads.push_back({planned.index, planned.title_taken, planned.damaged});
    }
    EXPECT_EQ(
        downloads,
        (std::vector<Planned>{
            {0, false, {0}}, {1, false, {1}}, {2, true, {2}}, {3, true, {3}}, {4, true, {}}}));
}

}  // namespace
