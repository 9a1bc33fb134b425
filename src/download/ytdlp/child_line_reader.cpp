// Reads one download child's lines as the events of its entries.
#include "download/ytdlp/child_line_reader.h"

#include "download/ytdlp/failure_kind.h"
#include "download/ytdlp/write_failure.h"
#include "download/ytdlp/ytdlp_output.h"

#include <QRegularExpression>
#include <cstdio>

namespace corvalt {

namespace {

using Kind = ChildEvent::Kind;

ChildEvent event(Kind kind, int entry = 0) {
    ChildEvent told;
    told.kind = kind;
    told.entry = entry;
    return told;
}

ChildEvent closed_event(const EntryAttribution::Closed& closed) {
    ChildEvent told = event(Kind::EntryClosed, closed.index);
    told.closed = closed;
    return told;
}

ChildEvent text_event(Kind kind, int entry, const QString& text) {
    ChildEvent told = event(kind, entry);
    told.text = text;
    return told;
}

}  // namespace

ChildLineReader::ChildLineReader(std::vector<EntryAttribution::Entry> entries,
                                 const EntryGates& gates, bool gated)
    : count_(static_cast<int>(entries.size())),
      gates_(gates),
      attribution_(std::move(entries), gated) {}

std::vector<ChildEvent> ChildLineReader::take_line(const QByteArray& line) {
    std::vector<ChildEvent> events;
    for (const QByteArray& record_line : split_records(line)) {
        if (take(record_line, events)) {
            break;
        }
    }
    return events;
}

bool ChildLineReader::take(const QByteArray& record_line, std::vector<ChildEvent>& events) {
    const OutputRecord parsed = parse_output_record(record_line);
    // The child may still be starting when it gets its first entry: the pace
    // counts from the first word it says about it, which comes after its
    // first request, never before.
    if (!first_heard_ && parsed.kind != OutputRecord::Kind::Other) {
        first_heard_ = true;
        events.push_back(event(Kind::FirstHeard));
    }
    if (parsed.kind != OutputRecord::Kind::Other) {
        working_ = parsed.kind == OutputRecord::Kind::EntryStart ||
                   parsed.kind == OutputRecord::Kind::Progress ||
                   parsed.kind == OutputRecord::Kind::Converting;
    }
    if (parsed.kind == OutputRecord::Kind::Other || parsed.kind == OutputRecord::Kind::Error) {
        // yt-dlp's own messages stay on the program's console, beside its
        // other diagnostics: standard output is the log alone.
        std::fprintf(stderr, "%s\n", record_line.constData());
    }
    // A failed write in its error line, or in the last line of the traceback
    // of a yt-dlp that died of it ("OSError: [Errno 28] ...").
    static const QRegularExpression python_error(QStringLiteral("^\\w*Error: \\[Errno \\d+\\]"));
    if (parsed.kind == OutputRecord::Kind::Error ||
        (parsed.kind == OutputRecord::Kind::Other && python_error.match(parsed.text).hasMatch())) {
        if (const auto error = write_error_in(parsed.text)) {
            ChildEvent failed = event(Kind::WriteFailed);
            failed.error = *error;
            events.push_back(failed);
            return true;
        }
    }
    if (parsed.kind == OutputRecord::Kind::EntryDone) {
        int done = 0;
        while (done < count_ && parsed.id != gates_.name(done)) {
            ++done;
        }
        if (done == count_) {
            return false;  // the whole list's end
        }
        for (const auto& closed :
             attribution_.done(done, QStringLiteral("yt-dlp made no audio file"))) {
            events.push_back(closed_event(closed));
        }
        events.push_back(event(Kind::GateReached, done));
        return false;
    }
    // Cookies that yt-dlp could not use are only a warning to it: the run
    // goes on unsigned-in, and its end says why.
    if (parsed.kind == OutputRecord::Kind::Other &&
        is_cookie_trouble(classify_failure(parsed.text))) {
        events.push_back(text_event(Kind::CookieTrouble, 0, parsed.text));
    }
    const EntryAttribution::Step step = attribution_.take(parsed);
    const FailureKind error_kind = step.error_entry && parsed.kind == OutputRecord::Kind::Error
                                       ? classify_failure(parsed.text)
                                       : FailureKind::Other;
    // Waited out by the run: the entry is not closed, and is tried again.
    const bool limited = is_request_limit(error_kind);
    const bool offline = error_kind == FailureKind::Network;
    for (const auto& closed : step.closed) {
        if ((limited || offline) && closed.index == *step.error_entry) {
            break;
        }
        events.push_back(closed_event(closed));
    }
    if (limited || offline) {
        const int entry = *step.error_entry;
        events.push_back(event(Kind::EntryAnnounced, entry));
        events.push_back(
            text_event(limited ? Kind::RequestLimited : Kind::NetworkDown, entry, parsed.text));
        return true;
    }
    if (parsed.kind == OutputRecord::Kind::EntryStart && attribution_.open() < count_) {
        events.push_back(event(Kind::EntryAnnounced, attribution_.open()));
    }
    if (step.progress) {
        ChildEvent progress = event(Kind::Progress);
        progress.progress = *step.progress;
        events.push_back(progress);
    }
    return false;
}

}  // namespace corvalt
