#pragma once

#include "download/ytdlp/entry_attribution.h"
#include "download/ytdlp/entry_gates.h"
#include "download/ytdlp/progress_report.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace corvalt {

// One thing that a download child's output tells the run. Entries count
// within the child's own, from 0.
struct ChildEvent {
    enum class Kind {
        FirstHeard,      // the child's first word about an entry: it has made its first request
        EntryAnnounced,  // the child is at `entry`
        EntryClosed,     // the child is done with `closed.index`: its file, or why there is none
        GateReached,     // the child is done with `entry` and at its gate (see EntryGates)
        Progress,        // `progress` of the transfer under way
        CookieTrouble,   // `text`: the browser's cookies could not be used, a warning to yt-dlp
        // These end the child: nothing of its line after them is read.
        RequestLimited,  // YouTube refused `entry` for now, with `text`
        NetworkDown,     // the network failed `entry`, with `text`
        WriteFailed,     // a write failed with errno `error`; the run ends
    };
    Kind kind = Kind::FirstHeard;
    int entry = 0;
    EntryAttribution::Closed closed;
    ProgressReport progress;
    QString text;
    int error = 0;
};

// Reads the output of one download child, line by line, and tells what each
// line means for the child's entries, in the order it happened.
class ChildLineReader {
public:
    // `gates` names the entries' gates; `gated`: the child waits at each.
    ChildLineReader(std::vector<EntryAttribution::Entry> entries, const EntryGates& gates,
                    bool gated);

    std::vector<ChildEvent> take_line(const QByteArray& line);
    // Once the child has ended: for the entries it left open.
    EntryAttribution& attribution() { return attribution_; }
    // Whether the child is at work on an entry (a transfer, a conversion) as
    // far as its last record tells.
    bool working() const { return working_; }

private:
    // Adds what one record tells to `events`; true when it ends the child.
    bool take(const QByteArray& record_line, std::vector<ChildEvent>& events);

    int count_;
    const EntryGates& gates_;
    EntryAttribution attribution_;
    bool first_heard_ = false;
    bool working_ = false;
};

}  // namespace corvalt
