#pragma once

#include "download/run/download_stage.h"
#include "download/run/entry_landing.h"
#include "download/ytdlp/child_line_reader.h"
#include "platform/ytdlp_process.h"

#include <QString>
#include <memory>
#include <optional>

namespace corvalt {

// How a download child came to its end.
struct ChildEnd {
    enum class Kind {
        Ended,        // by itself; `next` is the first entry it never came to, or its span's end
        GateFailed,   // a gate could not be made or opened: a new child goes on from `next`
        Limited,      // YouTube refused entry `next` for now, with `reason`
        NetworkDown,  // the network failed entry `next`, with `reason`
    };
    Kind kind = Kind::Ended;
    int next = 0;
    QString reason;
};

// Runs a run's yt-dlp download children, one at a time, each over a span of
// its entries. The run handles what each line of a child tells in one loop:
// it announces and closes entries, hands their downloads to the landing, and
// lets the child past each entry's gate once the pace allows. Every child has
// ended by the time run() is back; the stage decides what comes next.
class ChildTransfers {
public:
    ChildTransfers(const DownloadStage& stage, EntryLanding& landing)
        : stage_(stage), landing_(landing) {}

    // A child for entries [first, end): `early` when given (the one started
    // beside the listings, waiting for its record), else one of its own.
    ChildEnd run(int first, int end, std::unique_ptr<platform::YtdlpFedChild> early);
    // Waits until the pace lets entry `index` start, then says so; an entry
    // without an address ends the run there.
    void open_entry(int index);

private:
    // The entries one child works on, and how far its gates hold it.
    struct Span {
        int first;
        int count;
        EntryGates& gates;
        bool gated;  // the child waits at the gate after the entry it is at
    };

    // Reads the child's output to its end, each line's events handled in
    // turn; how the child was cut off, if it was.
    std::optional<ChildEnd> follow(platform::YtdlpChild& child, ChildLineReader& reader,
                                   Span& span);
    std::optional<ChildEnd> handle(const ChildEvent& event, Span& span);
    // The child is done with entry `done` (of its span) and waits at its
    // gate: lets it start the next one once the pace allows, and once fewer
    // than two downloads wait for their conversion.
    std::optional<ChildEnd> pass_gate(Span& span, int done);
    // The child is done with entry `index`: its download goes to the landing.
    void close_entry(int index, const EntryAttribution::Closed& closed);
    void note_gate_trouble();

    const DownloadStage& stage_;
    EntryLanding& landing_;
    bool gate_trouble_noted_ = false;
};

}  // namespace corvalt
