// What the user reads of yt-dlp's failures: over the captured lines of both
// versions and the lines built from their source, each case's shown line, and
// none that speaks to a command-line user or a programmer.
#include "download/ytdlp/failure_words.h"
#include "support/plain_words.h"
#include "support/qt_printers.h"
#include "support/test_data.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using corvalt::failure_words;
using corvalt::FailureSubject;
using corvalt::plain_message;
using corvalt::test::command_line_part;
using corvalt::test::data_file;
using corvalt::test::q;

struct Line {
    QString file;
    QString name;
    FailureSubject subject;
    QString message;
};

const char* const kVersions[] = {"2023.03.04", "2026.08.19"};

std::vector<Line> read_lines(const QString& file) {
    std::vector<Line> lines;
    for (const QByteArray& row : data_file(q("failures/") + file).split('\n')) {
        if (row.isEmpty()) {
            continue;
        }
        const QStringList fields = QString::fromUtf8(row).split(QLatin1Char('\t'));
        EXPECT_EQ(fields.size(), 4) << row.toStdString();
        if (fields.size() != 4) {
            continue;
        }
        const auto kind =
            fields[1] == q("address") ? FailureSubject::Kind::Address : FailureSubject::Kind::Video;
        lines.push_back({file, fields[0], {kind, fields[2]}, fields[3]});
    }
    return lines;
}

std::vector<Line> all_lines() {
    std::vector<Line> lines;
    for (const char* version : kVersions) {
        for (const char* kind : {"failures_", "from_source_"}) {
            const auto read = read_lines(q(kind) + q(version) + q(".txt"));
            lines.insert(lines.end(), read.begin(), read.end());
        }
    }
    return lines;
}

#define ONLINE "Check that you are online, then start again"
#define ADDRESS_ONLINE "Check the address and that you are online, then start again"
#define EXAMPLE "Enter a channel's address, e.g. https://www.youtube.com/@name"
#define SIGNED_IN "Choose a signed-in browser under Browser cookies"

// The line each case shows, the same for both versions.
const std::map<QString, QString>& shown_lines() {
    static const std::map<QString, QString> shown{
        {q("http_403"), q("the site refuses access to this address (HTTP 403)")},
        {q("http_404"),
         q("the site has no page at this address (HTTP 404). Check the address, then start again")},
        {q("http_410"),
         q("the site has removed the page at this address for good (HTTP 410). Check the address, "
           "then start again")},
        {q("http_429"),
         q("the site refuses more requests for now: too many came from this computer (HTTP 429)")},
        {q("http_500"), q("the site could not answer, a fault on its side (HTTP 500). Start the "
                          "download again later")},
        {q("http_502"), q("the site could not answer, a fault on its side (HTTP 502). Start the "
                          "download again later")},
        {q("http_503"), q("the site could not answer, a fault on its side (HTTP 503). Start the "
                          "download again later")},
        {q("media_403"), q("the site refuses access to the video (HTTP 403)")},
        {q("media_404"), q("the site has no such video (HTTP 404)")},
        {q("media_429"),
         q("the site refuses more requests for now: too many came from this computer (HTTP 429)")},
        {q("media_500"), q("the site could not answer, a fault on its side (HTTP 500). Start the "
                           "download again later")},
        {q("not_a_url"), q("\"not a url\" is not a web address. " EXAMPLE)},
        {q("unsupported_url"),
         q("http://127.0.0.1:38571/text/page.html is not a channel or video page that can be "
           "downloaded. " EXAMPLE)},
        {q("format_unavailable"),
         q("the site offers no audio of this video that can be downloaded")},
        {q("no_formats"), q("the site offers no audio of this video that can be downloaded")},
        {q("connection_refused"),
         q("nothing answers at 127.0.0.1:9 (connection refused). " ADDRESS_ONLINE)},
        // A video's address is none of the user's to check.
        {q("media_connection_refused"),
         q("nothing answers at 127.0.0.1:9 (connection refused). " ONLINE)},
        {q("connection_reset"),
         q("127.0.0.1:38572 cut the connection off (connection reset). " ONLINE)},
        {q("timed_out"), q("127.0.0.1:38573 did not answer in time (timed out). " ONLINE)},
        {q("tls_garbage"),
         q("the secure connection to 127.0.0.1:38574 failed (TLS error). Check the address, then "
           "start again")},
        {q("tls_untrusted"),
         q("127.0.0.1:38575 shows a certificate that cannot be trusted, so the connection is not "
           "safe (TLS error). Check the address and the computer's clock, then start again")},
        {q("name_not_resolved"),
         q("the name channel.invalid cannot be found: the address is wrong, or this computer is "
           "offline. " ADDRESS_ONLINE)},
        {q("extractor_fault"),
         q("yt-dlp broke down (a fault inside it, not in what you did). Start the download again "
           "later")},
        {q("crash"),
         q("yt-dlp broke down (a fault inside it, not in what you did). Start the download again "
           "later")},
        {q("video_unavailable"), q("the site says the video is unavailable")},
        {q("private_video"),
         q("the video is private: only the people its owner chose can watch it")},
        {q("video_removed"), q("the video has been removed from the site")},
        {q("members_only"),
         q("the video is for the channel's members only. Choose the signed-in browser of a member "
           "under Browser cookies")},
        {q("premiere"),
         q("the video is a premiere that has not been shown yet; a later run downloads it")},
        {q("upcoming_live"),
         q("the live stream has not begun yet; a later run downloads it once it is over")},
        {q("live_not_kept"), q("the live stream was not kept: there is no recording to download")},
        {q("not_live"), q("the channel is not live now: there is nothing to download")},
        {q("empty_channel"), q("the channel has nothing to download: it has no videos tab")},
        {q("age_restricted"),
         q("the video is age-restricted: YouTube shows it only to a signed-in adult. " SIGNED_IN)},
        {q("bot_check"), q("YouTube wants proof that a person is asking (bot check)")},
        {q("country_blocked"), q("the video is not offered in this country")},
    };
    return shown;
}

TEST(FailureWords, EachCapturedAndBuiltLineShowsItsCaseInPlainWords) {
    std::map<QString, std::set<QString>> files_of_case;
    for (const Line& line : all_lines()) {
        const auto expected = shown_lines().find(line.name);
        ASSERT_NE(expected, shown_lines().end()) << "no shown line for " << line.name.toStdString();
        files_of_case[line.name].insert(line.file);
        EXPECT_EQ(failure_words(line.message, line.subject), expected->second)
            << line.file.toStdString() << ": " << line.message.toStdString();
    }
    // Each case is met in the lines of both versions.
    for (const auto& [name, shown] : shown_lines()) {
        EXPECT_EQ(files_of_case[name].size(), 2u) << name.toStdString();
    }
}

TEST(FailureWords, NoShownLineSpeaksToACommandLineUserOrAProgrammer) {
    for (const Line& line : all_lines()) {
        for (const auto kind : {FailureSubject::Kind::Address, FailureSubject::Kind::Video}) {
            const QString shown = failure_words(line.message, {kind, line.subject.address});
            EXPECT_EQ(command_line_part(shown), QString()) << shown.toStdString();
            // yt-dlp's own words with those parts cut off, as an unknown message
            // shows: Python's words of a fault always read as a crash instead.
            if (line.name == q("crash") || line.name == q("extractor_fault")) {
                continue;
            }
            const QString plain = plain_message(line.message);
            EXPECT_FALSE(plain.isEmpty()) << line.message.toStdString();
            EXPECT_EQ(command_line_part(plain), QString())
                << line.message.toStdString() << "\n -> " << plain.toStdString();
        }
    }
}

// A message that no rule knows keeps its words, never dropped; only the parts
// for a command-line user or a programmer go.
TEST(FailureWords, AnUnknownMessageKeepsYtdlpsOwnWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"[youtube] abc: The page needs a newer player", "The page needs a newer player"},
        {"[generic] None: Unable to download webpage: the answer was garbled (caused by "
         "TransportError('garbled (b)')); please report this issue on  "
         "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue "
         "template. Confirm you are on the latest version using  yt-dlp -U",
         "Unable to download webpage: the answer was garbled"},
        {"[vimeo] 12: This video is behind a wall. Use --cookies-from-browser or --cookies for "
         "the authentication. See  https://github.com/yt-dlp/yt-dlp/wiki/FAQ  for how",
         "This video is behind a wall"},
        {"[download] Got error: <urlopen error [Errno 71] Protocol error>. Giving up after 10 "
         "retries",
         "Protocol error. Giving up after 10 retries"},
        {"Unable to rename file: [Errno 2] No such file or directory: 'a.part' -> 'a.ogg'",
         "Unable to rename file: No such file or directory: 'a.part' -> 'a.ogg'"},
        {"[generic] x: ; please report this issue on  https://github.com/yt-dlp/yt-dlp/issues",
         "yt-dlp failed without saying why"},
        // yt-dlp's own error, unhandled: its message is for the user.
        {"yt_dlp.utils.DownloadError: ERROR: [vimeo] 12: The owner has disabled downloads",
         "The owner has disabled downloads"},
    };
    for (const auto& [message, shown] : cases) {
        EXPECT_EQ(
            failure_words(q(message), {FailureSubject::Kind::Video, q("https://a.example/v")}),
            q(shown))
            << message;
    }
}

// The reasons the run itself gives for an entry yt-dlp left without a file
// are none of yt-dlp's words, and the address the user typed is quoted as typed.
TEST(FailureWords, TheProgramsOwnReasonsAndTypedAddressesStandAsTheyAre) {
    for (const char* own : {"yt-dlp made no audio file", "yt-dlp exited with code 2",
                            "FFmpeg: the download: End of file",
                            "the MP3 is cut off: it lasts 1.0 s of the video's 10.0 s"}) {
        EXPECT_EQ(failure_words(q(own), {FailureSubject::Kind::Video, QString()}), q(own));
    }
    EXPECT_EQ(failure_words(q("[generic] '--list-formats' is not a valid URL"),
                            {FailureSubject::Kind::Address, q("--list-formats")}),
              q("\"--list-formats\" is not a web address. " EXAMPLE));
    // Without an address the host is "the site".
    EXPECT_EQ(failure_words(q("unable to download video data: [Errno 111] Connection refused"),
                            {FailureSubject::Kind::Video, QString()}),
              q("nothing answers at the site (connection refused). " ONLINE));
}

}  // namespace
