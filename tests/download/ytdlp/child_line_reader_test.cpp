// What the run hears from a download child, line by line, in the order it
// happened: over captured output of both yt-dlp versions from a gated child on
// loopback, and over the lines loopback cannot show (a full disk, cookies).
#include "download/ytdlp/child_line_reader.h"
#include "support/qt_printers.h"
#include "support/test_data.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <filesystem>

namespace {

using corvalt::test::data_file;

using corvalt::ChildEvent;
using corvalt::EntryAttribution;
using corvalt::test::q;
using Kind = ChildEvent::Kind;

// The few words of a reason that tell it apart, the same in both versions.
QString gist(const QString& text) {
    static const QRegularExpression words(q("HTTP Error \\d+|Connection refused|no key found"));
    const QRegularExpressionMatch match = words.match(text);
    return match.hasMatch() ? match.captured() : text;
}

// One line for each event; a run of progress reports counts as one.
QStringList told(const std::vector<ChildEvent>& events) {
    QStringList lines;
    for (const ChildEvent& event : events) {
        const QString entry = QString::number(event.entry);
        switch (event.kind) {
            case Kind::FirstHeard:
                lines << q("heard");
                break;
            case Kind::EntryAnnounced:
                lines << q("announce ") + entry;
                break;
            case Kind::EntryClosed:
                lines << q("closed ") + entry +
                             (event.closed.error
                                  ? q(" error: ") + gist(*event.closed.error)
                                  : q(" file ") + QString::fromStdString(
                                                      std::filesystem::path(
                                                          event.closed.final_path->toStdString())
                                                          .filename()
                                                          .string()));
                break;
            case Kind::GateReached:
                lines << q("gate ") + entry;
                break;
            case Kind::Progress:
                if (lines.isEmpty() || lines.back() != q("progress")) {
                    lines << q("progress");
                }
                break;
            case Kind::CookieTrouble:
                lines << q("cookies: ") + gist(event.text);
                break;
            case Kind::RequestLimited:
                lines << q("limited ") + entry + q(": ") + gist(event.text);
                break;
            case Kind::NetworkDown:
                lines << q("network ") + entry + q(": ") + gist(event.text);
                break;
            case Kind::WriteFailed:
                lines << q("write failed: errno ") + QString::number(event.error);
                break;
        }
    }
    return lines;
}

bool ends_child(const ChildEvent& event) {
    return event.kind == Kind::RequestLimited || event.kind == Kind::NetworkDown ||
           event.kind == Kind::WriteFailed;
}

// Reads `output` as the run does, up to the event that has it end the child.
// The child's gates stand as "{gate}" in the transcripts.
QStringList read_lines(const std::vector<EntryAttribution::Entry>& entries,
                       const QByteArray& output) {
    corvalt::EntryGates gates(std::filesystem::temp_directory_path(),
                              static_cast<int>(entries.size()));
    const QByteArray prefix = gates.name(0).chopped(1).toUtf8();
    corvalt::ChildLineReader reader(entries, gates, true);
    std::vector<ChildEvent> events;
    for (const QByteArray& line : QByteArray(output).replace("{gate}", prefix).split('\n')) {
        const auto more = reader.take_line(line);
        events.insert(events.end(), more.begin(), more.end());
        if (!events.empty() && ends_child(events.back())) {
            break;
        }
    }
    return told(events);
}

std::vector<EntryAttribution::Entry> feed_entries(const QStringList& names) {
    std::vector<EntryAttribution::Entry> entries;
    for (const QString& name : names) {
        entries.push_back({name, std::nullopt});
    }
    return entries;
}

// A gated child over a feed on loopback: two entries that download, a 404
// between them, and one that the server always answers with 429; another
// child whose second entry's server refuses the connection. The run ends
// the child at the limit and at the outage: nothing after them is read.
TEST(ChildLineReader, TellsAGatedChildsEntriesInTheOrderTheyHappened) {
    const QString base = q("http://127.0.0.1:38571/");
    struct Capture {
        const char* name;
        QStringList addresses;
        QStringList told;
    };
    const Capture captures[] = {
        {"gated_download_%1.txt",
         {base + q("One.ogg"), base + q("Gone.ogg"), base + q("Two.ogg"),
          base + q("limit/always/Busy.ogg")},
         {q("heard"), q("announce 0"), q("progress"), q("closed 0 file entry-0.ogg"), q("gate 0"),
          q("closed 1 error: HTTP Error 404"), q("gate 1"), q("announce 2"), q("progress"),
          q("closed 2 file entry-2.ogg"), q("gate 2"), q("announce 3"),
          q("limited 3: HTTP Error 429")}},
        {"offline_download_%1.txt",
         {base + q("One.ogg"), q("http://127.0.0.1:9/Away.ogg")},
         {q("heard"), q("announce 0"), q("progress"), q("closed 0 file entry-0.ogg"), q("gate 0"),
          q("announce 1"), q("network 1: Connection refused")}},
    };
    for (const Capture& capture : captures) {
        for (const char* version : {"2023.03.04", "2026.08.19"}) {
            const QString name = q(capture.name).arg(q(version));
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(read_lines(feed_entries(capture.addresses), data_file(name)), capture.told);
        }
    }
}

TEST(ChildLineReader, TellsAFailedWriteAndCookieTroubleAtOnce) {
    struct Case {
        const char* name;
        const char* output;
        QStringList told;
    };
    const Case cases[] = {
        {"a full disk in the error line ends the child there",
         "corvalt-entry \"a1\" \"https://y/a1\"\n"
         "corvalt-progress \"a1\" {\"status\": \"downloading\", \"_percent_str\": \"5%\"}\n"
         "ERROR: unable to write data: [Errno 28] No space left on device\n"
         "corvalt-file \"a1\" \"/s/entry-0.webm\"\n",
         {q("heard"), q("announce 0"), q("progress"), q("write failed: errno 28")}},
        {"a yt-dlp that dies of it says so in its traceback's last line",
         "corvalt-entry \"a1\" \"https://y/a1\"\n"
         "Traceback (most recent call last):\n"
         "  File \"yt_dlp/YoutubeDL.py\", line 1, in process_info\n"
         "OSError: [Errno 122] Disk quota exceeded\n",
         {q("heard"), q("announce 0"), q("write failed: errno 122")}},
        {"cookies that cannot be used are a warning, and the child goes on",
         "WARNING: cannot decrypt v11 cookies: no key found\n"
         "corvalt-entry \"a1\" \"https://y/a1\"\n",
         {q("cookies: no key found"), q("heard"), q("announce 0")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            read_lines({{q("https://y/a1"), q("a1")}, {q("https://y/b2"), q("b2")}}, c.output),
            c.told);
    }
}

}  // namespace
