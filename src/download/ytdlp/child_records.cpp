// Reads one download child's records and tells the run what became of each entry.
#include "download/ytdlp/child_records.h"

#include "download/ytdlp/failure_kind.h"
#include "download/ytdlp/write_failure.h"
#include "download/ytdlp/ytdlp_output.h"

#include <QRegularExpression>
#include <cstdio>

namespace corvalt {

ChildRecords::ChildRecords(int first, std::vector<EntryAttribution::Entry> entries,
                           const EntryGates& gates, bool gated, Actions actions)
    : first_(first),
      count_(static_cast<int>(entries.size())),
      gates_(gates),
      gated_(gated),
      actions_(std::move(actions)),
      attribution_(std::move(entries), gated) {}

void ChildRecords::take_line(const QByteArray& line) {
    for (const QByteArray& record_line : split_records(line)) {
        take(record_line);
    }
}

void ChildRecords::take(const QByteArray& record_line) {
    const OutputRecord parsed = parse_output_record(record_line);
    // The child may still be starting when it gets its first entry: the pace
    // counts from the first word it says about it, which comes after its
    // first request, never before.
    if (!first_heard_ && parsed.kind != OutputRecord::Kind::Other) {
        first_heard_ = true;
        actions_.first_heard();
    }
    if (parsed.kind != OutputRecord::Kind::Other) {
        working_ = parsed.kind == OutputRecord::Kind::EntryStart ||
                   parsed.kind == OutputRecord::Kind::Progress ||
                   parsed.kind == OutputRecord::Kind::Converting;
    }
    if (parsed.kind == OutputRecord::Kind::Other || parsed.kind == OutputRecord::Kind::Error) {
        // yt-dlp's own messages stay on the program's console.
        std::printf("%s\n", record_line.constData());
    }
    // A failed write in its error line, or in the last line of the traceback
    // of a yt-dlp that died of it ("OSError: [Errno 28] ...").
    static const QRegularExpression python_error(QStringLiteral("^\\w*Error: \\[Errno \\d+\\]"));
    if (parsed.kind == OutputRecord::Kind::Error ||
        (parsed.kind == OutputRecord::Kind::Other && python_error.match(parsed.text).hasMatch())) {
        if (const auto error = write_error_in(parsed.text)) {
            actions_.write_failed(*error);
        }
    }
    if (parsed.kind == OutputRecord::Kind::EntryDone) {
        int done = 0;
        while (done < count_ && parsed.id != gates_.name(done)) {
            ++done;
        }
        if (done == count_) {
            return;  // the whole list's end
        }
        for (const auto& closed :
             attribution_.done(done, QStringLiteral("yt-dlp made no audio file"))) {
            actions_.close(closed);
        }
        if (gated_) {
            gated_ = actions_.let_next_in(done);
        }
        return;
    }
    // Cookies that yt-dlp could not use are only a warning to it: the run
    // goes on unsigned-in, and its end says why.
    if (parsed.kind == OutputRecord::Kind::Other &&
        is_cookie_trouble(classify_failure(parsed.text))) {
        actions_.cookie_trouble(parsed.text);
    }
    const EntryAttribution::Step step = attribution_.take(parsed);
    const FailureKind error_kind = step.error_entry && parsed.kind == OutputRecord::Kind::Error
                                       ? classify_failure(parsed.text)
                                       : FailureKind::Other;
    const bool limited = is_request_limit(error_kind);
    const bool offline = error_kind == FailureKind::Network;
    for (const auto& closed : step.closed) {
        if ((limited || offline) && closed.index == *step.error_entry) {
            break;
        }
        actions_.close(closed);
    }
    if (limited) {
        actions_.announce(*step.error_entry);
        throw RequestLimited{first_ + *step.error_entry, parsed.text};
    }
    if (offline) {
        actions_.announce(*step.error_entry);
        throw NetworkDown{first_ + *step.error_entry, parsed.text};
    }
    if (parsed.kind == OutputRecord::Kind::EntryStart && attribution_.open() < count_) {
        actions_.announce(attribution_.open());
    }
    if (step.progress) {
        actions_.progress(*step.progress);
    }
}

}  // namespace corvalt
