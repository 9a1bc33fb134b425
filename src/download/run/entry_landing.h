#pragma once

#include "download/landing/channel_landing.h"
#include "download/landing/entry_conversions.h"
#include "download/run/run_entries.h"
#include "download/run/run_staging.h"
#include "download/run/run_times.h"

#include <functional>
#include <optional>
#include <string>

namespace corvalt {

// Takes each entry's download from the child to the channel folder: hands it
// to the run's conversion worker, and lands the MP3 it made (or fails the
// entry) as the run goes on. The worker goes with this object.
class EntryLanding {
public:
    // `keep`: the keep box, as the run read it.
    EntryLanding(const RunStaging& staging, ChannelLanding& landing, RunEntries& entries,
                 std::function<bool()> stop_requested, OverlapClock& clock, bool keep);
    EntryLanding(const EntryLanding&) = delete;
    EntryLanding& operator=(const EntryLanding&) = delete;

    // Entry `index`'s download, `download` in the staging, whose files are named
    // after `key`; `picture_trouble`: why its picture could not be fetched.
    void add(int index, const std::string& key, const std::string& download, VideoFields video,
             std::optional<double> seconds, std::optional<QString> picture_trouble = std::nullopt);
    // Lands what the conversions have made since the last call, or fails it;
    // nothing once Stop was clicked. Throws WriteFailure.
    void land_done();
    // Waits for the conversions still to come and lands them.
    void finish();
    // Lands meanwhile, until fewer than `most` downloads wait for their conversion.
    void make_room(int most);
    // Ends the run when Stop was clicked: with "Stopped" when a download is
    // still to be converted or landed, else quietly, as before an entry.
    void stop_if_asked() const;
    // Downloads handed to the conversions, not landed or failed yet.
    int to_land() const { return to_land_; }

private:
    // Waits a moment for a conversion to finish, and lands it.
    void wait_and_land();

    const RunStaging& staging_;
    ChannelLanding& landing_;
    RunEntries& entries_;
    std::function<bool()> stop_requested_;
    bool keep_;
    int to_land_ = 0;
    EntryConversions conversions_;  // last: its worker starts once everything above is there
};

}  // namespace corvalt
