#pragma once

#include "download/ytdlp/progress_report.h"
#include "download/ytdlp/ytdlp_output.h"

#include <QString>
#include <optional>
#include <vector>

namespace corvalt {

// Tells which entry of one download child each of its records belongs to. The
// child works through its entries in order, and says little about those that
// fail: an entry whose start never came before a later entry's (or the end)
// failed, an ERROR line that names an entry's id is that entry's, and one that
// names none goes to the entry being worked on, else to the next in order.
class EntryAttribution {
public:
    struct Entry {
        QString address;
        std::optional<QString> id;  // from the listing, when it gives one
    };
    // An entry that the child is done with, in order; `index` counts from 0
    // within the child's entries.
    struct Closed {
        int index = 0;
        std::optional<QString> final_path;
        std::optional<QString> error;      // the first error that was its
        std::optional<double> seconds;     // the video's length, where the child knew it
        std::optional<VideoFields> video;  // what its tag names, where the child said
        // Why its picture could not be fetched, as the child said.
        std::optional<QString> picture_trouble = std::nullopt;
    };
    // What one record means.
    struct Step {
        std::vector<Closed> closed;
        std::optional<ProgressReport> progress;
        // The entry that an ERROR line was given to; it may still be open.
        std::optional<int> error_entry;
    };

    // A gated child (see EntryGates) starts no entry before the one before it
    // is done, so that an error line naming no entry is always the current one's.
    explicit EntryAttribution(std::vector<Entry> entries, bool gated = false);

    Step take(const OutputRecord& record);
    // Once the child has ended: closes the entry it was at, if any, and leaves
    // the entries it never came to open. An entry closed here without an error
    // of its own gets `reason`.
    std::vector<Closed> finish_current(const QString& reason);
    // Closes every entry still open, each with `reason`.
    std::vector<Closed> finish(const QString& reason);
    // The child is done with entry `index`: closes it and every open one before
    // it, each without a file or an error of its own with `reason`.
    std::vector<Closed> done(int index, const QString& reason);

    // The first entry that is not closed (the count of entries when none is left).
    int open() const { return open_; }
    // Whether any record came that belongs to an entry.
    bool reached_any() const { return reached_any_; }

private:
    enum class State { Waiting, Started, Closed };
    struct Tracked {
        Entry entry;
        std::optional<QString> seen_id;
        State state = State::Waiting;
        std::optional<QString> final_path;
        std::optional<QString> error;
        std::optional<double> seconds;
        std::optional<VideoFields> video;
        std::optional<QString> picture_trouble = std::nullopt;
    };

    std::optional<int> find(const std::optional<QString>& id, const QString* address) const;
    // Starts entry `index`, closing the entries before it that are still open.
    void start(int index, Step& step);
    void close(int index, Step& step);
    int size() const { return static_cast<int>(entries_.size()); }

    std::vector<Tracked> entries_;
    bool gated_ = false;
    int open_ = 0;
    bool reached_any_ = false;
};

}  // namespace corvalt
