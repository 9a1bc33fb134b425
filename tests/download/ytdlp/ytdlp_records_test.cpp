// Parsing yt-dlp's real output, the children's arguments and the kinds of its error messages.
#include "download/ytdlp/entries_record.h"
#include "download/ytdlp/entry_gates.h"
#include "download/ytdlp/failure_kind.h"
#include "download/ytdlp/ytdlp_arguments.h"
#include "download/ytdlp/ytdlp_output.h"
#include "support/test_data.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <optional>

namespace {

using corvalt::test::data_file;

namespace fs = std::filesystem;
using corvalt::test::q;
using Text = std::optional<QString>;

TEST(YtdlpOutput, CutsGluedLinesIntoRecordsAndReadsEach) {
    using Kind = corvalt::OutputRecord::Kind;
    struct Record {
        Kind kind;
        Text id;
        const char* text;
    };
    struct Case {
        const char* line;
        std::vector<Record> records;
    };
    const Case cases[] = {
        {R"(corvalt-entry "a1" "https://x/watch?v=a1")",
         {{Kind::EntryStart, q("a1"), "https://x/watch?v=a1"}}},
        {R"(corvalt-file "a1" {"filepath": "/f/A \"b\"\nc.mp3"})",
         {{Kind::FinalFile, q("a1"), "/f/A \"b\"\nc.mp3"}}},
        {R"(corvalt-file null {"filepath": "/f/A.mp3"})",
         {{Kind::FinalFile, std::nullopt, "/f/A.mp3"}}},
        // As yt-dlp 2023.03.04 writes its post-processing records.
        {R"(corvalt-convert "One" {"status": "started", "postprocessor": "ExtractAudio"})"
         R"(corvalt-convert "One" {"status": "finished", "postprocessor": "ExtractAudio"})"
         R"(corvalt-file "One" {"filepath": "/o/One.mp3"})",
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
        SCOPED_TRACE(c.line);
        const auto records = corvalt::split_records(QByteArray(c.line));
        ASSERT_EQ(records.size(), c.records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            const auto parsed = corvalt::parse_output_record(records[i]);
            EXPECT_EQ(parsed.kind, c.records[i].kind) << i;
            EXPECT_EQ(parsed.id, c.records[i].id) << i;
            if (parsed.kind != Kind::Converting && parsed.kind != Kind::Progress) {
                EXPECT_EQ(parsed.text, QString::fromUtf8(c.records[i].text)) << i;
            }
        }
    }
    const auto report = corvalt::parse_output_record(
        R"(corvalt-progress "a" {"status": "downloading", "_percent_str": " 19.4%"})");
    EXPECT_EQ(report.kind, Kind::Progress);
    EXPECT_EQ(report.progress.status, q("downloading"));
    EXPECT_EQ(report.progress.percent, q(" 19.4%"));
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

TEST(YtdlpOutput, ReadsListingsAsRecords) {
    const auto feed = corvalt::parse_list_record(data_file(QStringLiteral("feed_listing.json")));
    ASSERT_TRUE(feed.entries);
    ASSERT_EQ(feed.entries->size(), 2u);
    EXPECT_EQ((*feed.entries)[1].url, q("http://127.0.0.1:18777/Two%20Song.mp3"));
    EXPECT_EQ((*feed.entries)[1].title, q("Second"));
    const auto feed_channel =
        corvalt::parse_channel_record(data_file(QStringLiteral("feed_listing.json")));
    EXPECT_FALSE(feed_channel.uploader);
    EXPECT_EQ(feed_channel.title, q("My Feed"));

    // A single video has no entry list at all.
    EXPECT_FALSE(
        corvalt::parse_list_record(data_file(QStringLiteral("single_video.json"))).entries);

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

TEST(EntriesRecord, CarriesEachAddressExactlyInAPlaylistOfItsOwnNamedAfterItsGate) {
    QTemporaryDir staging;
    const corvalt::EntryGates gates(fs::path(staging.path().toStdString()), 3);
    const QString odd = q("http://h/a #frag\n\"\u00e9");
    const QByteArray record = corvalt::entries_record({{q("-f oo"), q("T"), q("entry-0")},
                                                       {odd, std::nullopt, q("entry-1")},
                                                       {q("http://h/b"), q(""), q("entry-2")}},
                                                      q("My Channel"), gates);
    const QJsonObject outer = QJsonDocument::fromJson(record).object();
    EXPECT_EQ(outer.value(q("_type")).toString(), q("playlist"));
    EXPECT_EQ(outer.value(q("webpage_url")).toString(), q("about:invalid"));
    EXPECT_EQ(outer.value(q("corvalt_gate")).toString(), gates.name(-1));
    const QJsonArray nested = outer.value(q("entries")).toArray();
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
        EXPECT_EQ(entry.value(q("_type")).toString(), q("url_transparent"));
        EXPECT_EQ(entry.value(q("url")).toString(), addresses[index]);
        EXPECT_EQ(entry.value(q("corvalt_address")).toString(), addresses[index]);
        EXPECT_EQ(entry.value(q("corvalt_channel")).toString(), q("My Channel"));
        // Its files' name in the staging, which the program gives.
        EXPECT_EQ(entry.value(q("corvalt_name")).toString(), q("entry-%1").arg(index));
        EXPECT_EQ(entry.contains(q("title")), index != 1);
    }
    // Every gate name differs, from another child's too.
    const corvalt::EntryGates other(fs::path(staging.path().toStdString()), 3);
    EXPECT_NE(gates.name(0), gates.name(1));
    EXPECT_NE(gates.name(0), other.name(0));
}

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
    for (const Case& c : cases) {
        EXPECT_EQ(corvalt::classify_failure(QString::fromUtf8(c.message)), c.kind) << c.message;
    }
    EXPECT_TRUE(corvalt::is_request_limit(FailureKind::BotCheck));
    EXPECT_TRUE(corvalt::is_request_limit(FailureKind::RateLimit));
    EXPECT_FALSE(corvalt::is_request_limit(FailureKind::StaleYtdlp));
}

}  // namespace
