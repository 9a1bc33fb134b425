// The download run's pure rules, and the parsing of yt-dlp's real output.
#include "download/plan/channel_folder.h"
#include "download/plan/title_file_name.h"
#include "download/plan/video_tag.h"
#include "download/plan/videos_address.h"
#include "download/report/failure_notes.h"
#include "download/report/progress_value.h"
#include "download/run/request_limit_pause.h"
#include "download/run/request_pacing.h"
#include "download/run/run_times.h"
#include "download/ytdlp/entry_gates.h"
#include "download/ytdlp/failure_kind.h"
#include "download/ytdlp/fed_download.h"
#include "download/ytdlp/ytdlp_arguments.h"
#include "download/ytdlp/ytdlp_output.h"
#include "platform/name_comparison.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>

namespace {

namespace fs = std::filesystem;
using corvalt::ProgressReport;
using corvalt::test::q;
using Text = std::optional<QString>;

// Reads a whole file from the test data folder. The folder's name must come in as a string
// literal, since it is joined to "/" at compile time. A file that cannot be opened is reported
// with EXPECT, as ASSERT needs a function that returns void, so the caller goes on with empty
// bytes, which parse_list_record answers with OutputError.
QByteArray data_file(const char* name) {
    QFile file(QStringLiteral(CORVALT_TEST_DATA_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The uploader names the folder if it holds text, otherwise the title does, otherwise
// Unknown_Channel. A space becomes an underscore, and so does a slash, so that the result stays
// one path component: "../up" turns into ".._up" and no longer points outside the save folder. A
// name made of dots alone falls back to Unknown_Channel, since "." and ".." mean existing folders,
// while ".hidden" keeps its dot.
TEST(ChannelFolderName, FollowsTheUploaderThenTitleRuleAndStaysOneName) {
    // std::nullopt stands for a field that the listing lacks, an empty string for one that is
    // there but blank. Both must fall through to the next choice.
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
    // The NUL is added as a QChar because a C string ends at its first NUL, so this name cannot
    // stand in the table. A Linux file name cannot hold one either, and it becomes an underscore
    // as a slash does.
    QString with_nul = q("a");
    with_nul += QChar(u'\0');
    with_nul += q("b");
    EXPECT_EQ(corvalt::channel_folder_name(with_nul, std::nullopt), q("a_b"));
}

// The address is matched as plain text, case included: @name, /channel/, /user/ and /c/ get the
// suffix, /C/ and /Channel/ do not. Trailing slashes go first, so "@name///" ends in a single
// "/videos". The rest is not parsed: a query gets the suffix after it, and an address that already
// ends in /videos gets a second one, so the rule must be applied just once to an address.
TEST(VideosListAddress, AppendsVideosToChannelAddressesOnly) {
    // Addresses of other kinds come back unchanged to the last character: "watch?v=abc/" keeps its
    // slash, because stripping belongs to the channel rule.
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

// Only a "downloading" report gives a value. Percent signs and outer spaces are dropped, then the
// rest is read as a number and divided by 100: " 42.5%" gives 0.425, and "%5%0%" reads as 50 and
// gives 0.5. Text that is not a number, nan included, gives no value.
TEST(ProgressValue, ReadsDownloadingPercentagesAndIgnoresTheRest) {
    struct Case {
        const char* status;
        Text percent;
        // No value and 0.0 are different answers: the first means that the report is to be
        // ignored, the second that a transfer stands at its start.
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
        // Both sides must agree on having a value before the loop goes on, so testing value alone
        // is enough to dereference expected as well.
        ASSERT_EQ(value.has_value(), c.expected.has_value())
            << c.status << " " << c.percent.value_or(q("<none>")).toStdString();
        if (value) {
            // A division by 100 is rounded in binary, so the comparison allows a few units in the
            // last place.
            EXPECT_DOUBLE_EQ(*value, *c.expected) << c.percent.value_or(q("<none>")).toStdString();
        }
    }
}

// split_records cuts a line into records where several were written without a newline between
// them, and parse_output_record then reads each by itself. The three glued corvalt records in the
// table must come out as three, in the order written. A corvalt record of the wrong shape is not
// dropped but becomes Other with its raw text.
TEST(YtdlpOutput, CutsGluedLinesIntoRecordsAndReadsEach) {
    using Kind = corvalt::OutputRecord::Kind;
    // text is the address for EntryStart, the path for FinalFile, the message without its "ERROR:
    // " for Error and the raw line for Other. For Converting it is left blank and not compared.
    struct Record {
        Kind kind;
        // An error has an id only if it opens with a site in brackets and a real id: "[youtube]
        // a-1_b:" gives a-1_b, while "[generic] None:" gives none. A JSON null gives none either.
        Text id;
        const char* text;
    };
    struct Case {
        const char* line;
        std::vector<Record> records;
    };
    // The raw literals hold JSON as it is printed, so \" and \n in a path are JSON escapes that
    // parsing must undo, whereas the expected texts write the same characters with C++ escapes.
    // The id "B}" has a brace inside a JSON string, so a cut made at the first closing brace would
    // fall in the wrong place.
    const Case cases[] = {
        {R"(corvalt-entry "a1" "https://x/watch?v=a1")",
         {{Kind::EntryStart, q("a1"), "https://x/watch?v=a1"}}},
        {R"(corvalt-file "a1" "/f/A \"b\"\nc.mp3")",
         {{Kind::FinalFile, q("a1"), "/f/A \"b\"\nc.mp3"}}},
        {R"(corvalt-file null "/f/A.mp3")", {{Kind::FinalFile, std::nullopt, "/f/A.mp3"}}},
        // As yt-dlp 2023.03.04 writes its post-processing records.
        {R"(corvalt-convert "One" {"status": "started", "postprocessor": "ExtractAudio"})"
         R"(corvalt-convert "One" {"status": "finished", "postprocessor": "ExtractAudio"})"
         R"(corvalt-file "One" "/o/One.mp3")",
         {{Kind::Converting, q("One"), ""},
          {Kind::Converting, q("One"), ""},
          {Kind::FinalFile, q("One"), "/o/One.mp3"}}},
        {R"(corvalt-convert "B}" {"status": "started", "postprocessor": "ExtractAudio"})"
         "ERROR: WARNING: unable to obtain file audio codec with ffprobe",
         {{Kind::Converting, q("B}"), ""},
          {Kind::Error, std::nullopt, "WARNING: unable to obtain file audio codec with ffprobe"}}},
        {"ERROR: [youtube] a-1_b: Private video. Sign in",
         {{Kind::Error, q("a-1_b"), "[youtube] a-1_b: Private video. Sign in"}}},
        {"ERROR: [generic] None: Unable to download webpage: HTTP Error 404",
         {{Kind::Error, std::nullopt,
           "[generic] None: Unable to download webpage: HTTP Error 404"}}},
        {"ERROR: unable to download video data: HTTP Error 429: Too Many Requests",
         {{Kind::Error, std::nullopt,
           "unable to download video data: HTTP Error 429: Too Many Requests"}}},
        {"[download] 5%", {{Kind::Other, std::nullopt, "[download] 5%"}}},
        {"corvalt-progress nope", {{Kind::Other, std::nullopt, "corvalt-progress nope"}}},
        {R"(corvalt-file "a" 12)", {{Kind::Other, std::nullopt, R"(corvalt-file "a" 12)"}}},
        {R"(corvalt-progress "a" {"status": )",
         {{Kind::Other, std::nullopt, R"(corvalt-progress "a" {"status": )"}}},
        {"", {{Kind::Other, std::nullopt, ""}}},
    };
    for (const Case& c : cases) {
        // Names the line in the failures below, which print just the index of the record.
        SCOPED_TRACE(c.line);
        const auto records = corvalt::split_records(QByteArray(c.line));
        // The loop indexes c.records by the size of records, so the two sizes must agree first.
        // Even a blank line yields one record, of kind Other.
        ASSERT_EQ(records.size(), c.records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            const auto parsed = corvalt::parse_output_record(records[i]);
            EXPECT_EQ(parsed.kind, c.records[i].kind) << i;
            EXPECT_EQ(parsed.id, c.records[i].id) << i;
            // A progress record keeps its content in progress rather than in text, and is checked
            // after the loop.
            if (parsed.kind != Kind::Converting && parsed.kind != Kind::Progress) {
                EXPECT_EQ(parsed.text, QString::fromUtf8(c.records[i].text)) << i;
            }
        }
    }
    const auto report = corvalt::parse_output_record(
        R"(corvalt-progress "a" {"status": "downloading", "_percent_str": " 19.4%"})");
    EXPECT_EQ(report.kind, Kind::Progress);
    EXPECT_EQ(report.progress.status, q("downloading"));
    // The leading space is still there: parsing hands the percentage on as written, and
    // progress_value does the trimming.
    EXPECT_EQ(report.progress.percent, q(" 19.4%"));
    // A report without a percentage is still a Progress record, not a malformed one, and
    // progress_value then counts it as 0%.
    const auto missing =
        corvalt::parse_output_record(R"(corvalt-progress "a" {"status": "downloading"})");
    EXPECT_EQ(missing.kind, Kind::Progress);
    EXPECT_FALSE(missing.progress.percent);
}

TEST(YtdlpOutput, ReadsTheVideosFieldsWithItsFinalFile) {
    const auto record = corvalt::parse_output_record(
        R"(corvalt-file "a1" {"filepath": "/s/entry-0.webm", "duration": 3.5, "title": "T", )"
        R"("artist": null, "channel": "C", "upload_date": "20240517", "extractor_key": "Youtube", )"
        R"("id": "a1", "corvalt_channel": "Ch", "corvalt_address": "https://x/a1"})");
    ASSERT_EQ(record.kind, corvalt::OutputRecord::Kind::FinalFile);
    EXPECT_EQ(record.text, q("/s/entry-0.webm"));
    EXPECT_EQ(record.seconds, 3.5);
    corvalt::VideoFields expected;
    expected.title = q("T");
    expected.channel = q("C");  // a field yt-dlp has as null is not there
    expected.upload_date = q("20240517");
    expected.extractor_key = q("Youtube");
    expected.id = q("a1");
    expected.corvalt_channel = q("Ch");
    expected.corvalt_address = q("https://x/a1");
    EXPECT_TRUE(record.video == expected);
}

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

// One listing is read by two parsers, parse_list_record for its entries and parse_channel_record
// for its uploader and title. A missing entry list, an empty one and output that is no listing
// must stay three separate results: no list, a list of size zero, and a thrown OutputError.
TEST(YtdlpOutput, ReadsListingsAsRecords) {
    const auto feed = corvalt::parse_list_record(data_file("feed_listing.json"));
    // entries is optional, so the test has to stop here before it is dereferenced.
    ASSERT_TRUE(feed.entries);
    ASSERT_EQ(feed.entries->size(), 2u);
    // The address keeps its %20 as listed, neither decoded nor encoded a second time.
    EXPECT_EQ((*feed.entries)[1].url, q("http://127.0.0.1:18777/Two%20Song.mp3"));
    EXPECT_EQ((*feed.entries)[1].title, q("Second"));
    const auto feed_channel = corvalt::parse_channel_record(data_file("feed_listing.json"));
    EXPECT_FALSE(feed_channel.uploader);
    EXPECT_EQ(feed_channel.title, q("My Feed"));

    // A single video has no entry list at all.
    EXPECT_FALSE(corvalt::parse_list_record(data_file("single_video.json")).entries);

    // A null item still takes up a place, so positions in entries match those of the listing. A
    // title that is missing also stays apart from one that is there but blank, as items 0 and 1
    // show.
    const auto odd = corvalt::parse_list_record(
        R"({"uploader": null, "entries": [{"url": "u1"}, {"title": ""}, null]})");
    ASSERT_TRUE(odd.entries);
    ASSERT_EQ(odd.entries->size(), 3u);
    EXPECT_EQ((*odd.entries)[0].url, q("u1"));
    EXPECT_FALSE((*odd.entries)[0].title);
    EXPECT_EQ((*odd.entries)[1].title, q(""));
    EXPECT_FALSE((*odd.entries)[2].url);
    // A null uploader and a title of the wrong type do not make the record an error; the uploader
    // just reads as missing.
    EXPECT_FALSE(corvalt::parse_channel_record(R"({"uploader": null, "title": 5})").uploader);
    // A channel without videos has a list, only an empty one, and must not be confused with a
    // single video, which has no list and ends the run with an error.
    EXPECT_TRUE(corvalt::parse_list_record(R"({"entries": []})").entries->empty());

    // What yt-dlp prints on standard output after a failure.
    EXPECT_THROW(corvalt::parse_channel_record("null\n"), corvalt::OutputError);
    // No output at all is a failure too, not a listing without entries.
    EXPECT_THROW(corvalt::parse_list_record(""), corvalt::OutputError);
}

TEST(YtdlpArguments, KeepTheAddressesFromBeingReadAsOptions) {
    const QString address = q("-f oo");
    for (const QStringList& arguments : {corvalt::channel_extraction_arguments(address),
                                         corvalt::list_extraction_arguments(address)}) {
        ASSERT_GE(arguments.size(), 4);
        EXPECT_EQ(arguments.mid(0, 2), QStringList({q("--ignore-config"), q("--no-update")}));
        EXPECT_EQ(arguments.mid(arguments.size() - 2), QStringList({q("--"), address}));
        EXPECT_EQ(arguments.count(q("--")), 1);
        EXPECT_FALSE(arguments.contains(q("-i")));
    }
    // The download children name no address: they read them from a record.
    const QStringList fed = corvalt::fed_download_arguments();
    EXPECT_EQ(fed.mid(fed.size() - 2), QStringList({q("--load-info-json"), q("/dev/stdin")}));
    const QStringList loaded = corvalt::loaded_download_arguments(q("s/list.json"));
    EXPECT_EQ(loaded.mid(loaded.size() - 2),
              QStringList({q("--load-info-json"), q("s/list.json")}));
    for (const QStringList& arguments : {fed, loaded}) {
        EXPECT_EQ(arguments.mid(0, 3),
                  QStringList({q("--ignore-config"), q("--no-update"), q("--no-abort-on-error")}));
        EXPECT_FALSE(arguments.contains(q("-i")));
        EXPECT_FALSE(arguments.contains(q("--")));
    }
    // The run converts and tags each download itself.
    for (const QString& conversion : {q("-x"), q("-k"), q("--embed-metadata")}) {
        EXPECT_FALSE(fed.contains(conversion));
        EXPECT_FALSE(loaded.contains(conversion));
    }
}

// The record is a playlist of playlists: the outer one holds an inner playlist for each entry, and
// that holds the entry as its single item. Each inner playlist bears the name of its gate, both as
// its id and in corvalt_gate, so the playlist that yt-dlp is working on tells which gate belongs
// to it. The order of the entries gives the gate's index.
TEST(EntriesRecord, CarriesEachAddressExactlyInAPlaylistOfItsOwnNamedAfterItsGate) {
    QTemporaryDir staging;
    const corvalt::EntryGates gates(fs::path(staging.path().toStdString()), 3);
    // A space, a fragment mark, a newline, a quote and a letter beyond ASCII: each would suffer if
    // the address were pasted into the JSON unescaped or were normalised as a URL.
    const QString odd = q("http://h/a #frag\n\"\u00e9");
    const QByteArray record = corvalt::entries_record({{q("-f oo"), q("T"), q("entry-0")},
                                                       {odd, std::nullopt, q("entry-1")},
                                                       {q("http://h/b"), q(""), q("entry-2")}},
                                                      q("My Channel"), gates);
    const QJsonObject outer = QJsonDocument::fromJson(record).object();
    EXPECT_EQ(outer.value(q("_type")).toString(), q("playlist"));
    EXPECT_EQ(outer.value(q("webpage_url")).toString(), q("about:invalid"));
    // Index -1 names the gate of the outer playlist, apart from those of the entries, which count
    // from 0.
    EXPECT_EQ(outer.value(q("corvalt_gate")).toString(), gates.name(-1));
    const QJsonArray nested = outer.value(q("entries")).toArray();
    // The loop below indexes three nested playlists, so the test stops here if there are fewer.
    ASSERT_EQ(nested.size(), 3);
    const QString addresses[] = {q("-f oo"), odd, q("http://h/b")};
    for (int index = 0; index < 3; ++index) {
        const QJsonObject playlist = nested[index].toObject();
        EXPECT_EQ(playlist.value(q("_type")).toString(), q("playlist"));
        EXPECT_EQ(playlist.value(q("id")).toString(), gates.name(index));
        EXPECT_EQ(playlist.value(q("corvalt_gate")).toString(), gates.name(index));
        // yt-dlp would skip a second playlist of the same page address.
        EXPECT_FALSE(playlist.contains(q("webpage_url")));
        const QJsonArray items = playlist.value(q("entries")).toArray();
        ASSERT_EQ(items.size(), 1);
        const QJsonObject entry = items[0].toObject();
        // With url_transparent yt-dlp follows the address but lets the fields given here win over
        // those it extracts, which is how the title and the corvalt_ fields reach the download.
        EXPECT_EQ(entry.value(q("_type")).toString(), q("url_transparent"));
        EXPECT_EQ(entry.value(q("url")).toString(), addresses[index]);
        // The address stands in the entry twice because extraction replaces url with that of the
        // media, while this copy stays as it was listed.
        EXPECT_EQ(entry.value(q("corvalt_address")).toString(), addresses[index]);
        EXPECT_EQ(entry.value(q("corvalt_channel")).toString(), q("My Channel"));
        // Its files' name in the staging, which the program gives.
        EXPECT_EQ(entry.value(q("corvalt_name")).toString(), q("entry-%1").arg(index));
        // Entry 1 came without a title, so its key is left out and yt-dlp takes the title from the
        // page. Entry 2's blank title is still written, as it was given.
        EXPECT_EQ(entry.contains(q("title")), index != 1);
    }
    // Every gate name differs, from another child's too.
    const corvalt::EntryGates other(fs::path(staging.path().toStdString()), 3);
    EXPECT_NE(gates.name(0), gates.name(1));
    // Both objects stand over the same folder with the same count, so folder and index cannot be
    // all that makes up a name; each object must add something of its own.
    EXPECT_NE(gates.name(0), other.name(0));
}

// A setting above 0 holds for any site, and 0 turns the pacing off even for YouTube. A setting
// that is negative or not a number counts as not set, which means 250 an hour for YouTube and no
// pacing elsewhere: "fast" gives 250 for YouTube, and "-5" gives no value for another site.
TEST(RequestPacing, KeepsYoutubeWithinItsLimitUnlessTheSettingSaysOtherwise) {
    using std::chrono::milliseconds;
    struct Case {
        const char* setting;  // nullptr: not set
        bool youtube;
        // No value means that the entries are not spaced out at all.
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
            // The last argument overwrites the value that the case before left in the environment,
            // which the whole test process shares.
            setenv("CORVALT_VIDEOS_PER_HOUR", c.setting, 1);
        } else {
            // Clears a value left by an earlier case as well as one that the test process was
            // started with.
            unsetenv("CORVALT_VIDEOS_PER_HOUR");
        }
        EXPECT_EQ(corvalt::videos_per_hour(c.youtube), c.per_hour)
            << (c.setting ? c.setting : "unset") << " " << c.youtube;
    }
    // Later tests in the same process must find the default again.
    unsetenv("CORVALT_VIDEOS_PER_HOUR");
    // An hour has 3,600,000 ms: divided by 250 that is 14,400, and by 1800 it is 2,000.
    EXPECT_EQ(corvalt::entry_spacing(250), milliseconds(14400));
    EXPECT_EQ(corvalt::entry_spacing(1800), milliseconds(2000));
    // 1000 videos at 250 an hour take 4 hours. The last argument chooses the wording that speaks
    // of YouTube's own limit.
    EXPECT_EQ(corvalt::pacing_line(250, 1000, true),
              q("YouTube allows about 300 videos an hour: this run asks for at most 250 an hour "
                "(about 4 h for 1000 videos)."));
    // 50 videos are a fifth of the hourly 250, so 12 minutes; a time below one hour is given in
    // minutes.
    EXPECT_EQ(corvalt::pacing_line(250, 50, true),
              q("YouTube allows about 300 videos an hour: this run asks for at most 250 an hour "
                "(about 12 min for 50 videos)."));
    // Three videos at 2 seconds each take 6 seconds, which the line gives as 1 min rather than 0.
    EXPECT_EQ(corvalt::pacing_line(1800, 3, false),
              q("This run asks for at most 1800 videos an hour (about 1 min for 3 videos)."));
}

// plan_entries finds each entry to be present, to be downloaded, or a repeat of an earlier one in
// the listing, which is counted nowhere. These 14 entries give 4 present (0, 1, 2 and 5), 8
// downloads and 2 repeats (12 and 13). An entry with an id is matched by it and the extractor, one
// without an id by its address, and a file name decides only where the file has no tag.
TEST(EntryPlan, LeavesOutWhatTheFolderHoldsAndNamesTheLaterOfTwoTitlesByItsId) {
    using corvalt::EntryRecord;
    using corvalt::FolderFile;
    using corvalt::VideoTag;
    // A tag holds title, extractor, id and address, in that order. The tag and not the file's name
    // tells which video a file is, so the one renamed by hand still counts as y2. The untagged
    // file has just its name to go by.
    const std::vector<FolderFile> files = {
        {q("Here.mp3"), VideoTag{q("Here"), q("Youtube"), q("y1"), q("https://y/1")}},
        {q("Renamed by hand.mp3"), VideoTag{q("Moved"), q("Youtube"), q("y2"), q("https://y/2")}},
        {q("Feed item.mp3"), VideoTag{q("Feed item"), q("Generic"), q("x"), q("http://f/1.ogg")}},
        {q("Taken.mp3"), VideoTag{q("Taken"), q("Youtube"), q("y9"), q("https://y/9")}},
        {q("Untagged.mp3"), std::nullopt},
    };
    // The fields are address, title, id and extractor. Entry 1 lacks an extractor and is matched
    // by its id alone. Entry 8 has the id of Taken.mp3 but comes from another site, so it is a
    // different video.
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
        // index is the entry's place in the listing, not in downloads: the first download here has
        // index 3, because entries 0 to 2 are present.
        downloads.emplace_back(planned.index, planned.title_taken);
    }
    // title_taken is true where a file in the folder (3 and 4) or an earlier entry of the run (7
    // and 10) already has the name. Entry 10 differs from 9 as a title but not as a file name,
    // since the slash of "Either/or" becomes U+29F8 there. Entry 11, of which nothing is known, is
    // still planned rather than dropped.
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
    // blind.key gives names that differ only in case the same key, and plan_entries compares keys
    // instead of the names themselves.
    const corvalt::platform::NameComparison blind{true, false};
    const auto plan =
        corvalt::plan_entries(entries, files, [&](const QString& name) { return blind.key(name); });
    EXPECT_EQ(plan.present, 1);
    // Intro is found in the folder, which leaves Song at 0 and SONG at 1; the checks below index
    // both.
    ASSERT_EQ(plan.downloads.size(), 2u);
    EXPECT_FALSE(plan.downloads[0].title_taken);
    EXPECT_TRUE(plan.downloads[1].title_taken);
    // Without a key function names are compared exactly: intro.mp3 is not Intro.mp3, so all three
    // entries are downloaded, and SONG moves to place 2 with its name free.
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
    // A.mp3 and B.mp3 share the id s1 under two extractors, so a lookup by id has to consider both
    // files and not just the first it finds. B.mp3 has a blank address, which an entry with a
    // blank address must not match.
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
    // The extractor's case does not matter when an entry is matched with a file. An id settles the
    // matter alone: the entry c2 has C.mp3's address and is still another video. A name counts
    // only for an untagged file, so LOOSE finds loose.mp3, but the title "c" does not find C.mp3,
    // which is tagged as c1.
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
        // Each entry is planned in a listing of its own, so no other case can turn it into a
        // repeat or take its name.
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
    // Seven entries give five downloads, because 3 repeats 0 and 5 repeats 4, the latter by its
    // address although the title's case differs. An extractor in another case was enough to match
    // a file above, but it does not make entry 2 a repeat here.
    const corvalt::EntryPlan plan =
        corvalt::plan_entries(listing, files, [&](const QString& name) { return blind.key(name); });
    std::vector<std::pair<int, bool>> downloads;
    for (const auto& planned : plan.downloads) {
        downloads.emplace_back(planned.index, planned.title_taken);
    }
    // Entry 0 alone finds its name free. 1, 2 and 4 are other videos with the same title, and 6
    // meets C.mp3: a tagged file still occupies its name, even though it does not make the entry
    // present.
    EXPECT_EQ(downloads, (std::vector<std::pair<int, bool>>{
                             {0, false}, {1, true}, {2, true}, {4, true}, {6, true}}));
}

// The names that yt-dlp gave titles, which a file of an earlier run still has.
TEST(TitleFileStem, MakesTitlesSafeAsYtdlpDoes) {
    // A colon between digits becomes an underscore and any other the full-width U+FF1A, so "At
    // 1:02:03, a: b" shows both. Slashes, quotes and the like turn into lookalikes, a run of
    // newlines into one space, and other control characters vanish. What a newline leaves at
    // either end is trimmed, as in "\n - Lead", while a dash that opens the title stays. A title
    // of which nothing is left becomes "_".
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
    // The limit counts UTF-8 bytes, not characters. Each of these letters takes two, so 5 bytes
    // hold two letters and the fifth byte stays unused.
    EXPECT_EQ(corvalt::fitted_stem(q("\u00e9\u00e9\u00e9"), 5), q("\u00e9\u00e9"));
    // The emoji takes four bytes and only three are left after the "a", so it is dropped whole. In
    // a QString it is a pair of units, and cutting between them would leave half a character.
    EXPECT_EQ(corvalt::fitted_stem(q("a\U0001F600"), 4), q("a"));
}

// The setting counts seconds, with fractions and outer spaces allowed: " 0.25 " gives 250 ms. 0 is
// valid and means no pause. A setting that is blank, negative, not a number, infinite or as large
// as 1e9 gives the default of five minutes, so a slip in it cannot hold a run up for years.
TEST(RequestLimitPause, ComesFromItsSettingAndReadsAsTheLogSaysIt) {
    using std::chrono::milliseconds;
    const std::pair<const char*, milliseconds> settings[] = {
        {"", milliseconds(300000)},    {"60", milliseconds(60000)},
        {" 0.25 ", milliseconds(250)}, {"0", milliseconds(0)},
        {"-1", milliseconds(300000)},  {"soon", milliseconds(300000)},
        {"inf", milliseconds(300000)}, {"1e9", milliseconds(300000)},
    };
    for (const auto& [setting, pause] : settings) {
        // A variable that is set but blank is not the same as one that is not set; the table tries
        // the first, and the check after the loop the second.
        setenv("CORVALT_RATE_LIMIT_WAIT", setting, 1);
        EXPECT_EQ(corvalt::first_request_limit_pause(), pause) << setting;
    }
    unsetenv("CORVALT_RATE_LIMIT_WAIT");
    EXPECT_EQ(corvalt::first_request_limit_pause(), milliseconds(300000));

    // A whole number of minutes reads as minutes and the rest as seconds, so 60000 ms is "1
    // minute" but 90000 ms "90 seconds". One takes the singular, and zero reads as seconds. 40
    // minutes is what the default of five comes to when doubled three times.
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

// The opening words of a message do not settle its kind. "Sign in to confirm" begins both the bot
// check and the age check, which is VideoOnly. "Video unavailable" is VideoOnly unless the session
// was rate-limited. "Unable to download webpage" is Network when the connection failed, but Other
// when the server answered with a 403. A new pattern therefore has to be tried against the whole
// table.
TEST(FailureKind, TellsTheTroubleFromYtdlpsOwnMessages) {
    using corvalt::FailureKind;
    // The message is a whole line as yt-dlp prints it, with its ERROR or WARNING in front, a
    // Python exception's name, or neither.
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
        // What both versions say of a browser's cookies.
        {"ERROR: could not find firefox cookies database in '/home/a/.mozilla/firefox/x'",
         FailureKind::CookiesUnreadable},
        {"FileNotFoundError: could not find chromium cookies database in \"/home/a/.config/c\"",
         FailureKind::CookiesUnreadable},
        {"sqlite3.DatabaseError: file is not a database", FailureKind::CookiesUnreadable},
        {"ERROR: [Errno 21] Is a directory: '/home/a/.mozilla/firefox/x/cookies.sqlite'",
         FailureKind::CookiesUnreadable},
        {"sqlite3.OperationalError: database is locked", FailureKind::CookiesUnreadable},
        {"ERROR: database disk image is malformed", FailureKind::CookiesUnreadable},
        {"ERROR: no such table: moz_cookies", FailureKind::CookiesUnreadable},
        {"ERROR: failed to read from keyring", FailureKind::CookieKeyring},
        {"ERROR: secretstorage not available No module named 'secretstorage'",
         FailureKind::CookieKeyring},
        {"ERROR: kwallet-query command not found. KWallet and kwallet-query must be installed to "
         "read from KWallet. kwallet-query should be included in the kwallet package for your "
         "distribution",
         FailureKind::CookieKeyring},
        {"WARNING: failed to read NetworkWallet", FailureKind::CookieKeyring},
        {"WARNING: cannot decrypt v11 cookies: no key found", FailureKind::CookieKeyring},
        {"[Cookies] Extracted 3 cookies from chrome (2 could not be decrypted)",
         FailureKind::CookiesUndecrypted},
        {"WARNING: failed to decrypt cookie (AES-CBC) because UTF-8 decoding failed. Possibly the "
         "key is wrong?",
         FailureKind::CookiesUndecrypted},
        {"WARNING: [youtube] The provided YouTube account cookies are no longer valid. They have "
         "likely been rotated in the browser as a security measure.",
         FailureKind::CookiesRotated},
        // The way to the site, not the video: each of yt-dlp 2023.03.04's texts, then
        // 2026.08.19's where they differ.
        {"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] "
         "Connection refused> (caused by URLError(ConnectionRefusedError(111, 'Connection "
         "refused')))",
         FailureKind::Network},
        {"ERROR: [generic] a: Unable to download webpage: [Errno 111] Connection refused (caused "
         "by TransportError('[Errno 111] Connection refused'))",
         FailureKind::Network},
        {"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno -2] Name or "
         "service not known> (caused by URLError(gaierror(-2, 'Name or service not known')))",
         FailureKind::Network},
        {"ERROR: [youtube] a1: Unable to download API page: [Errno -3] Temporary failure in name "
         "resolution (caused by TransportError('[Errno -3] Temporary failure in name "
         "resolution'))",
         FailureKind::Network},
        {"ERROR: [generic] None: Unable to download webpage: [Errno 104] Connection reset by peer "
         "(caused by ConnectionResetError(104, 'Connection reset by peer')); please report this "
         "issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate "
         "issue template.",
         FailureKind::Network},
        {"ERROR: [generic] a: Unable to download webpage: Remote end closed connection without "
         "response (caused by TransportError('Remote end closed connection without response'))",
         FailureKind::Network},
        {"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 113] No route "
         "to host> (caused by URLError(OSError(113, 'No route to host')))",
         FailureKind::Network},
        {"ERROR: [youtube] a1: Unable to download webpage: <urlopen error [Errno 101] Network is "
         "unreachable>",
         FailureKind::Network},
        {"ERROR: [generic] None: Unable to download webpage: timed out (caused by "
         "TimeoutError('timed out'))",
         FailureKind::Network},
        {"ERROR: [generic] a: Unable to download webpage: _ssl.c:975: The handshake operation "
         "timed out (caused by TransportError('_ssl.c:975: The handshake operation timed out'))",
         FailureKind::Network},
        {"ERROR: [generic] None: Unable to download webpage: <urlopen error TLS/SSL connection "
         "has been closed (EOF) (_ssl.c:992)> (caused by URLError(SSLZeroReturnError(6, 'TLS/SSL "
         "connection has been closed (EOF) (_ssl.c:992)')))",
         FailureKind::Network},
        {"ERROR: [youtube] a1: Unable to download webpage: [SSL: UNEXPECTED_EOF_WHILE_READING] "
         "EOF occurred in violation of protocol (_ssl.c:992)",
         FailureKind::Network},
        {"ERROR: unable to download video data: <urlopen error [Errno 111] Connection refused>",
         FailureKind::Network},
        // The server answered: the video's own failure.
        {"ERROR: [generic] a: Unable to download webpage: HTTP Error 403: Forbidden (caused by "
         "<HTTPError 403: Forbidden>)",
         FailureKind::Other},
        {"ERROR: [youtube] a1: Video unavailable", FailureKind::VideoOnly},
        {"Extracted 12 cookies from firefox", FailureKind::Other},
        {"ERROR: unable to download video data: HTTP Error 404: Not Found", FailureKind::Other},
        {"ERROR: Postprocessing: audio conversion failed: Error opening input files",
         FailureKind::Other},
        {"", FailureKind::Other},
    };
    // Some messages differ by little: "Signature solving failed" means that a JavaScript runtime
    // is lacking, "Signature extraction failed" that yt-dlp is outdated. Likewise "Extracted 12
    // cookies" is no cookie trouble, but the same line with "2 could not be decrypted" is.
    for (const Case& c : cases) {
        // The table is UTF-8, as the apostrophe of the bot check needs. It appears there as
        // U+2019, not at all ("are not"), and as U+00E2 U+0080 U+0099, which are its three UTF-8
        // bytes read as one character each; all of them must give BotCheck.
        EXPECT_EQ(corvalt::classify_failure(QString::fromUtf8(c.message)), c.kind) << c.message;
    }
    // A bot check counts as a limit on requests, just as a 429 does. An outdated yt-dlp does not,
    // since waiting would not cure it.
    EXPECT_TRUE(corvalt::is_request_limit(FailureKind::BotCheck));
    EXPECT_TRUE(corvalt::is_request_limit(FailureKind::RateLimit));
    EXPECT_FALSE(corvalt::is_request_limit(FailureKind::StaleYtdlp));
}

// Six failures come down to two lines. The two bot checks share one, the nsig failure and the
// missing format share that of an outdated yt-dlp, and the private video and the 404 give none,
// because the user can do nothing about them.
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
    // fix_lines calls this function for a kind that the program may repair, and puts the answer
    // between "Fix: " and a full stop. asked keeps the kinds it was called with.
    const QStringList lines = notes.fix_lines([&asked](FailureKind kind) {
        asked.push_back(kind);
        return q("the program updates it");
    });
    // One call, although two of the reasons were of this kind, and no call for the bot check,
    // whose line has a fixed text.
    EXPECT_EQ(asked, std::vector<FailureKind>{FailureKind::StaleYtdlp});
    // The checks below index both lines, so the test stops here if one is missing.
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
    // The rate limit has advice of its own and does not use the repair text, while the two yt-dlp
    // kinds take the text handed in.
    const Case cases[] = {
        {FailureKind::RateLimit, "wait, up to an hour"},
        {FailureKind::NoJsRuntime, "Fix: repaired."},
        {FailureKind::StaleYtdlp, "Fix: repaired."},
        {FailureKind::VideoOnly, ""},
        {FailureKind::Other, ""},
    };
    for (const Case& c : cases) {
        const QString line = corvalt::fix_line(c.kind, q("repaired"));
        // A blank fix in the table stands for a kind that must give no line at all, rather than a
        // line without advice.
        EXPECT_EQ(line.isEmpty(), *c.fix == '\0') << line.toStdString();
        EXPECT_TRUE(line.contains(q(c.fix))) << line.toStdString();
    }
    // With nothing noted there is no line, even when no repair function is given.
    EXPECT_EQ(corvalt::FailureNotes().fix_lines({}), QStringList());
}

// fix_line takes the browser's name as its third argument and puts it wherever the text speaks of
// that browser. The four kinds differ in cause and so in advice: close the browser, unlock the
// keyring, or sign in again. None of them uses the repair text, which is blank here.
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
    // Without a name the sentence must still read well, so "The browser's" takes the place of
    // "Brave's".
    EXPECT_TRUE(corvalt::fix_line(FailureKind::CookiesUnreadable, QString(), QString())
                    .startsWith(q("The browser's cookies could not be read")));

    // A keyring that gave no key is why nothing could be decrypted: one line.
    corvalt::FailureNotes notes;
    notes.note(q("WARNING: cannot decrypt v11 cookies: no key found"));
    // Noted alone, this would be CookiesUndecrypted with a line of its own, and its advice to sign
    // in again would not help while the keyring gives no key.
    notes.note(q("Extracted 0 cookies from chromium (1 could not be decrypted)"));
    notes.note(q("[youtube] a1: Sign in to confirm you're not a bot"));
    const QStringList lines = notes.fix_lines({}, q("Chromium"));
    // Three notes give two lines, the keyring's before the bot check's.
    ASSERT_EQ(lines.size(), 2) << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines[0], corvalt::fix_line(FailureKind::CookieKeyring, QString(), q("Chromium")));
    // No browser is passed here, yet the line must equal the one made for Chromium: the text for a
    // bot check does not name the browser in use.
    EXPECT_EQ(lines[1], corvalt::fix_line(FailureKind::BotCheck, QString()));
}
