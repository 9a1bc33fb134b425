#pragma once

#include "download/report/failure_notes.h"
#include "download/run/download_hooks.h"
#include "download/ytdlp/ytdlp_output.h"

#include <QString>
#include <vector>

namespace corvalt {

// The entries a run downloads, in list order, and what the log says of each
// as it goes: that it is under way, that it failed, and how many landed.
class RunEntries {
public:
    struct Entry {
        EntryRecord listed;
        // Another video's file has its title, so it is saved as "{title} [{id}]".
        bool title_taken = false;
    };

    RunEntries(const DownloadHooks& hooks, FailureNotes& failures)
        : hooks_(hooks), failures_(failures) {}

    void add(EntryRecord listed, bool title_taken);
    const Entry& operator[](int index) const { return entries_[index]; }
    int count() const { return static_cast<int>(entries_.size()); }
    // The first entry without an address, or count().
    int first_without_address() const;

    // "Downloading 3/40: ...", once for each entry, the first time it comes.
    void announce(int index);
    // Each entry from now on is announced again when it comes: it is tried again.
    void announce_again() { announced_ = -1; }
    // Entry `index` failed for the run's own `reason`.
    void fail(int index, const QString& reason);
    // yt-dlp failed entry `index` with `message`: the log says it in the user's words.
    void ytdlp_failed(int index, const QString& message);
    // Fails entry `index` with yt-dlp's `reason` and leaves the rest untried,
    // `because` saying why.
    void give_up(int index, const QString& reason, const QString& because);
    void landed() { ++landed_; }
    // A line of the log about an entry that says nothing of how it ended.
    void log(const QString& line) const { hooks_.log(line); }

    int landed_count() const { return landed_; }  // entries whose files are in the channel folder
    int failed_count() const { return failed_; }

private:
    const DownloadHooks& hooks_;
    FailureNotes& failures_;
    std::vector<Entry> entries_;
    int announced_ = -1;  // the entry whose "Downloading" line came last
    int landed_ = 0;
    int failed_ = 0;
};

}  // namespace corvalt
