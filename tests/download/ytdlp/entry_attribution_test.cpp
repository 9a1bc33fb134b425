// Which entry each record of a download child belongs to: over the captured
// output of both yt-dlp versions, and over the cases that loopback runs do not
// show (YouTube's ids, entries that end without a word).
#include "download/ytdlp/entry_attribution.h"
#include "support/qt_printers.h"
#include "support/test_data.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

using corvalt::test::data_file;

using corvalt::EntryAttribution;
using corvalt::test::q;

// What became of each closed entry, in the order they were closed:
// "index: file PATH", "index: error TEXT", both, or "index:" for an entry that
// the child passed by without a word.
QStringList outcomes(const std::vector<EntryAttribution::Closed>& closed) {
    QStringList lines;
    for (const auto& entry : closed) {
        QString line = QString::number(entry.index) + q(":");
        if (entry.final_path) {
            line += q(" file ") + *entry.final_path;
        }
        if (entry.error) {
            line += q(" error ") + *entry.error;
        }
        lines << line;
    }
    return lines;
}

QStringList attribute(const std::vector<EntryAttribution::Entry>& entries, const QByteArray& output,
                      QStringList* progress = nullptr) {
    EntryAttribution attribution(entries);
    std::vector<EntryAttribution::Closed> closed;
    for (const QByteArray& line : output.split('\n')) {
        for (const QByteArray& record : corvalt::split_records(line)) {
            auto step = attribution.take(corvalt::parse_output_record(record));
            closed.insert(closed.end(), step.closed.begin(), step.closed.end());
            if (progress && step.progress) {
                *progress << QString::number(attribution.open()) + q(" ") + step.progress->status;
            }
        }
    }
    const auto rest = attribution.finish(q("<end>"));
    closed.insert(closed.end(), rest.begin(), rest.end());
    return outcomes(closed);
}

// One child over a feed of five entries on loopback: one that converts, one
// whose conversion fails, a 404, one that always answers 429, and one more
// that converts. Both versions' errors name no entry there. The child either
// had the addresses as arguments, or read them as a playlist record from its
// input (in the run folder's link to the channel folder); the playlist adds
// records of its own, which belong to no entry.
TEST(EntryAttribution, TellsEachEntryOfBothVersionsOutputApart) {
    const QString base = q("http://127.0.0.1:38419/");
    const std::vector<EntryAttribution::Entry> entries = {
        {base + q("One.ogg"), std::nullopt},  {base + q("Bad.ogg"), std::nullopt},
        {base + q("Gone.ogg"), std::nullopt}, {base + q("limit/always/Busy.ogg"), std::nullopt},
        {base + q("Two.ogg"), std::nullopt},
    };
    struct Capture {
        const char* name;
        const char* folder;
        int bad_reports;  // of the broken entry's transfer
    };
    const Capture captures[] = {
        {"entries_download_%1.txt", "/tmp/exp11/out/", 5},
        {"fed_download_%1.txt", "/tmp/exp11b/run/channel/", 2},
    };
    for (const Capture& capture : captures) {
        for (const char* version : {"2023.03.04", "2026.08.19"}) {
            const QString name = q(capture.name).arg(q(version));
            SCOPED_TRACE(name.toStdString());
            QStringList progress;
            const QStringList closed = attribute(entries, data_file(name), &progress);
            ASSERT_EQ(closed.size(), 5) << closed.join(q("\n")).toStdString();
            EXPECT_EQ(closed[0], q("0: file %1One.mp3").arg(q(capture.folder)));
            EXPECT_EQ(closed[1], q("1: error Postprocessing: WARNING: unable to obtain file "
                                   "audio codec with ffprobe"));
            EXPECT_TRUE(closed[2].startsWith(q("2: error [generic] ")));
            EXPECT_TRUE(closed[2].contains(q("HTTP Error 404: File not found")));
            EXPECT_TRUE(closed[3].startsWith(q("3: error [generic] ")));
            EXPECT_TRUE(closed[3].contains(q("HTTP Error 429: Too Many Requests")));
            EXPECT_EQ(closed[4], q("4: file %1Two.mp3").arg(q(capture.folder)));
            // Every progress report comes while its own entry is the open one.
            EXPECT_EQ(progress.filter(q("downloading")).size(), 3 + capture.bad_reports + 3);
            EXPECT_EQ(progress.filter(QRegularExpression(q("^[014] "))).size(), progress.size());
        }
    }
}

TEST(EntryAttribution, FollowsTheRulesWhereTheOutputSaysLittle) {
    struct Case {
        const char* name;
        const char* output;
        QStringList expected;
    };
    const Case cases[] = {
        {"errors naming an id go to that entry, even past one that said nothing",
         "corvalt-entry \"a1\" \"https://y/a1\"\n"
         "ERROR: [youtube] c3: Video unavailable\n",
         {q("0:"), q("1:"), q("2: error [youtube] c3: Video unavailable")}},
        {"an error naming the next entry ends the one at work",
         "corvalt-entry \"a1\" \"https://y/a1\"\n"
         "ERROR: [youtube] b2: Private video\n"
         "corvalt-entry \"c3\" \"https://y/c3\"\n"
         "corvalt-file \"c3\" {\"filepath\": \"/f/C.mp3\"}\n",
         {q("0:"), q("1: error [youtube] b2: Private video"), q("2: file /f/C.mp3")}},
        {"an entry whose start never came before a later one's failed",
         "corvalt-entry \"c3\" \"https://y/c3\"\n"
         "corvalt-file \"c3\" {\"filepath\": \"/f/C.mp3\"}\n",
         {q("0:"), q("1:"), q("2: file /f/C.mp3")}},
        {"a started entry that never got its file failed, and so did the rest at the end",
         "corvalt-entry \"a1\" \"https://y/a1\"\ncorvalt-entry \"b2\" \"https://y/b2\"\n",
         {q("0:"), q("1: error <end>"), q("2: error <end>")}},
        {"an error without an id goes to the entry at work, a second one to the next",
         "corvalt-entry \"a1\" \"https://y/a1\"\n"
         "ERROR: unable to download video data: HTTP Error 403: Forbidden\n"
         "ERROR: [generic] None: Unable to download webpage\n"
         "corvalt-entry \"c3\" \"https://y/c3\"\n"
         "corvalt-file \"c3\" {\"filepath\": \"/f/C.mp3\"}\n",
         {q("0: error unable to download video data: HTTP Error 403: Forbidden"),
          q("1: error [generic] None: Unable to download webpage"), q("2: file /f/C.mp3")}},
        {"a progress report of an entry that had not started starts it",
         "corvalt-progress \"b2\" {\"status\": \"downloading\"}\n"
         "corvalt-file \"b2\" {\"filepath\": \"/f/B.mp3\"}\n",
         {q("0:"), q("1: file /f/B.mp3"), q("2: error <end>")}},
        {"the address tells apart entries that share an id",
         "corvalt-entry \"a1\" \"https://y/a1\"\n"
         "corvalt-file \"a1\" {\"filepath\": \"/f/A.mp3\"}\n"
         "corvalt-entry \"a1\" \"https://y/dup\"\n"
         "corvalt-file \"a1\" {\"filepath\": \"/f/D.mp3\"}\n",
         {q("0: file /f/A.mp3"), q("1:"), q("2: file /f/D.mp3")}},
        {"records after the last entry change nothing",
         "corvalt-entry \"a1\" \"https://y/a1\"\n"
         "corvalt-file \"a1\" {\"filepath\": \"/f/A.mp3\"}\n"
         "corvalt-entry \"b2\" \"https://y/b2\"\n"
         "corvalt-file \"b2\" {\"filepath\": \"/f/B.mp3\"}\n"
         "corvalt-entry \"c3\" \"https://y/c3\"\n"
         "corvalt-file \"c3\" {\"filepath\": \"/f/C.mp3\"}\n"
         "ERROR: Interrupted by user\n"
         "corvalt-file \"c3\" {\"filepath\": \"/f/X.mp3\"}\n",
         {q("0: file /f/A.mp3"), q("1: file /f/B.mp3"), q("2: file /f/C.mp3")}},
    };
    const std::vector<EntryAttribution::Entry> entries = {
        {q("https://y/a1"), q("a1")},
        {q("https://y/b2"), q("b2")},
        {q("https://y/c3"), q("c3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto listed = entries;
        if (QByteArray(c.output).contains("https://y/dup")) {
            listed[2] = {q("https://y/dup"), std::nullopt};
        }
        EXPECT_EQ(attribute(listed, c.output), c.expected);
    }
}

}  // namespace
