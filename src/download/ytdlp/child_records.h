#pragma once

#include "download/ytdlp/entry_attribution.h"
#include "download/ytdlp/entry_gates.h"
#include "download/ytdlp/progress_report.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace corvalt {

// YouTube refused entry `index` (of the run) for now; the child is gone once
// this has left its wait().
struct RequestLimited {
    int index;
    QString reason;
};

// The network failed entry `index` (of the run); the child is gone once this
// has left its wait().
struct NetworkDown {
    int index;
    QString reason;
};

// Reads the output of one download child, line by line: tells each record's
// entry apart, and has the run close entries, announce them, let the child
// past a gate and show progress. Indexes count within the child's entries.
class ChildRecords {
public:
    struct Actions {
        std::function<void(const EntryAttribution::Closed& closed)> close;
        std::function<void(int index)> announce;
        // The child waits at the gate after `done`; whether it waits at the next too.
        std::function<bool(int done)> let_next_in;
        std::function<void(const ProgressReport& report)> progress;
        // A warning that the browser's cookies could not be used.
        std::function<void(const QString& text)> cookie_trouble;
        // The child's first word about an entry: it has made its first request.
        std::function<void()> first_heard;
        // An error line that names a failed write; it ends the run.
        std::function<void(int error)> write_failed;
    };

    // `first` is the run's index of the child's first entry.
    ChildRecords(int first, std::vector<EntryAttribution::Entry> entries, const EntryGates& gates,
                 bool gated, Actions actions);

    // One line of the child's output; throws RequestLimited or NetworkDown.
    void take_line(const QByteArray& line);
    EntryAttribution& attribution() { return attribution_; }
    // Whether the child is at work on an entry (a transfer, a conversion) as
    // far as its last record tells.
    bool working() const { return working_; }

private:
    void take(const QByteArray& record_line);

    int first_;
    int count_;
    const EntryGates& gates_;
    bool gated_;
    Actions actions_;
    EntryAttribution attribution_;
    bool first_heard_ = false;
    bool working_ = false;
};

}  // namespace corvalt
