// The download run's pure rules, and the parsing of yt-dlp's real output.
#include "download/channel_folder.h"
#include "download/failure_kind.h"
#include "download/failure_notes.h"
#include "download/progress_value.h"
#include "download/videos_address.h"
#include "download/ytdlp_arguments.h"
#include "download/ytdlp_output.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <optional>

namespace {

using corvalt::ProgressReport;
using corvalt::test::q;
using Text = std::optional<QString>;

QByteArray data_file(const char* name) {
    QFile file(QStringLiteral(CORVALT_TEST_DATA_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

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

TEST(YtdlpOutput, ReadsAnEntryDownloadTranscript) {
    std::vector<ProgressReport> reports;
    std::vector<QString> paths;
    for (const QByteArray& line : data_file("entry_download_stdout.txt").split('\n')) {
        if (auto report = corvalt::parse_progress_line(line)) {
            reports.push_back(*report);
        } else if (auto path = corvalt::parse_final_path_line(line)) {
            paths.push_back(*path);
        }
    }
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].status, q("downloading"));
    EXPECT_EQ(reports[0].percent, q(" 19.4%"));
    EXPECT_EQ(reports[3].status, q("finished"));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], q("/tmp/dlx/chan/Three.mp3"));

    const auto missing =
        corvalt::parse_progress_line("corvalt-progress {\"status\": \"downloading\"}");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->percent);
    EXPECT_EQ(corvalt::parse_final_path_line("corvalt-file \"a \\\"b\\\"\\ncd.mp3\""),
              q("a \"b\"\ncd.mp3"));
    for (const char* other : {"", "[download] 5%", "corvalt-progress nope", "corvalt-file 12",
                              "corvalt-file", "corvalt-progress [1]"}) {
        EXPECT_FALSE(corvalt::parse_progress_line(other)) << other;
        EXPECT_FALSE(corvalt::parse_final_path_line(other)) << other;
    }
}

TEST(YtdlpOutput, ReadsListingsAsRecords) {
    const auto feed = corvalt::parse_list_record(data_file("feed_listing.json"));
    ASSERT_TRUE(feed.entries);
    ASSERT_EQ(feed.entries->size(), 2u);
    EXPECT_EQ((*feed.entries)[1].url, q("http://127.0.0.1:18777/Two%20Song.mp3"));
    EXPECT_EQ((*feed.entries)[1].title, q("Second"));
    const auto feed_channel = corvalt::parse_channel_record(data_file("feed_listing.json"));
    EXPECT_FALSE(feed_channel.uploader);
    EXPECT_EQ(feed_channel.title, q("My Feed"));

    // A single video has no entry list at all.
    EXPECT_FALSE(corvalt::parse_list_record(data_file("single_video.json")).entries);

    const auto odd = corvalt::parse_list_record(
        R"({"uploader": null, "entries": [{"url": "u1"}, {"title": ""}, null]})");
    ASSERT_TRUE(odd.entries);
    ASSERT_EQ(odd.entries->size(), 3u);
    EXPECT_EQ((*odd.entries)[0].url, q("u1"));
    EXPECT_FALSE((*odd.entries)[0].title);
    EXPECT_EQ((*odd.entries)[1].title, q(""));
    EXPECT_FALSE((*odd.entries)[2].url);
    EXPECT_FALSE(corvalt::parse_channel_record(R"({"uploader": null, "title": 5})").uploader);
    EXPECT_TRUE(corvalt::parse_list_record(R"({"entries": []})").entries->empty());

    // What yt-dlp prints on standard output after a failure.
    EXPECT_THROW(corvalt::parse_channel_record("null\n"), corvalt::OutputError);
    EXPECT_THROW(corvalt::parse_list_record(""), corvalt::OutputError);
}

TEST(YtdlpArguments, KeepTheAddressFromBeingReadAsAnOption) {
    const QString address = q("-f oo");
    for (const QStringList& arguments :
         {corvalt::channel_extraction_arguments(address),
          corvalt::list_extraction_arguments(address),
          corvalt::entry_download_arguments(address, false, q(".staging"))}) {
        ASSERT_GE(arguments.size(), 4);
        EXPECT_EQ(arguments.mid(0, 2), QStringList({q("--ignore-config"), q("--no-update")}));
        EXPECT_EQ(arguments.mid(arguments.size() - 2), QStringList({q("--"), address}));
        EXPECT_EQ(arguments.count(q("--")), 1);
        EXPECT_FALSE(arguments.contains(q("-i")));
    }
    EXPECT_FALSE(corvalt::entry_download_arguments(address, false, q("s")).contains(q("-k")));
    EXPECT_TRUE(corvalt::entry_download_arguments(address, true, q("s")).contains(q("-k")));
}

}  // namespace

TEST(FailureKind, TellsTheTroubleFromYtdlpsOwnMessages) {
    using corvalt::FailureKind;
    struct Case {
        const char* message;
        FailureKind kind;
    };
    // As yt-dlp 2023.03.04 and 2026.08.19 print them, ids and links shortened.
    const Case cases[] = {
        {"ERROR: [youtube] a1: Sign in to confirm you\u2019re not a bot. Use "
         "--cookies-from-browser "
         "or --cookies for the authentication.",
         FailureKind::BotCheck},
        {"ERROR: [youtube] a1: Sign in to confirm you are not a bot", FailureKind::BotCheck},
        {"ERROR: [youtube] a1: Sign in to confirm you\u00e2\u0080\u0099re not a bot",
         FailureKind::BotCheck},
        {"ERROR: unable to download video data: HTTP Error 429: Too Many Requests",
         FailureKind::RateLimit},
        {"ERROR: [youtube] a1: Video unavailable. This content isn't available, try again later. "
         "The current session has been rate-limited by YouTube for up to an hour.",
         FailureKind::RateLimit},
        {"WARNING: [youtube] a1: No supported JavaScript runtime could be found. Only deno is "
         "enabled by default; to use another runtime add --js-runtimes RUNTIME[:PATH]",
         FailureKind::NoJsRuntime},
        {"WARNING: [youtube] a1: n challenge solving failed: Some formats may be missing.",
         FailureKind::NoJsRuntime},
        {"WARNING: [youtube] a1: Signature solving failed: Some formats may be missing.",
         FailureKind::NoJsRuntime},
        {"WARNING: [youtube] a1: nsig extraction failed: You may experience throttling for some "
         "formats",
         FailureKind::StaleYtdlp},
        {"ERROR: [youtube] a1: Signature extraction failed: Some formats may be missing",
         FailureKind::StaleYtdlp},
        {"ERROR: [youtube] a1: Unable to extract uploader id; please report this issue",
         FailureKind::StaleYtdlp},
        {"ERROR: [youtube] a1: Requested format is not available. Use --list-formats for a list "
         "of available formats",
         FailureKind::StaleYtdlp},
        {"WARNING: Only images are available for download. use --list-formats to see them",
         FailureKind::StaleYtdlp},
        {"WARNING: Your yt-dlp version (2023.03.04) is older than 90 days!",
         FailureKind::StaleYtdlp},
        {"yt-dlp: error: no such option: --js-runtimes", FailureKind::StaleYtdlp},
        {"ERROR: [youtube] a1: Private video. Sign in if you've been granted access to this video",
         FailureKind::VideoOnly},
        {"ERROR: [youtube] a1: Video unavailable. This video has been removed by the uploader",
         FailureKind::VideoOnly},
        {"ERROR: [youtube] a1: Sign in to confirm your age. This video may be inappropriate for "
         "some users.",
         FailureKind::VideoOnly},
        {"ERROR: [youtube] a1: Join this channel to get access to members-only content like this "
         "video, and other exclusive perks.",
         FailureKind::VideoOnly},
        {"ERROR: [youtube] a1: The uploader has not made this video available in your country",
         FailureKind::VideoOnly},
        {"ERROR: unable to download video data: HTTP Error 404: Not Found", FailureKind::Other},
        {"ERROR: Postprocessing: audio conversion failed: Error opening input files",
         FailureKind::Other},
        {"", FailureKind::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvalt::classify_failure(QString::fromUtf8(c.message)), c.kind) << c.message;
    }
    EXPECT_TRUE(corvalt::is_request_limit(FailureKind::BotCheck));
    EXPECT_TRUE(corvalt::is_request_limit(FailureKind::RateLimit));
    EXPECT_FALSE(corvalt::is_request_limit(FailureKind::StaleYtdlp));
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
    EXPECT_TRUE(lines[0].contains(q("cookies"))) << lines[0].toStdString();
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
