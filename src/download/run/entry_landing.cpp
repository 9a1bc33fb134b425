// From an entry's download in the staging to its MP3 in the channel folder.
#include "download/run/entry_landing.h"

#include "download/landing/entry_picture.h"
#include "download/run/run_failure.h"
#include "download/ytdlp/write_failure.h"

namespace corvalt {

namespace {

constexpr std::chrono::milliseconds kStopPoll{50};

}  // namespace

EntryLanding::EntryLanding(const RunStaging& staging, ChannelLanding& landing, RunEntries& entries,
                           std::function<bool()> stop_requested, OverlapClock& clock, bool keep)
    : staging_(staging),
      landing_(landing),
      entries_(entries),
      stop_requested_(std::move(stop_requested)),
      keep_(keep),
      conversions_(staging.folder(), stop_requested_,
                   [&clock](bool on) { clock.set_converting(on); }) {}

void EntryLanding::add(int index, const std::string& key, const std::string& download,
                       VideoFields video, std::optional<double> seconds,
                       std::optional<QString> picture_trouble) {
    conversions_.add(
        {index, key, download, std::move(video), keep_, seconds, std::move(picture_trouble)});
    ++to_land_;
}

void EntryLanding::land_done() {
    if (stop_requested_()) {
        return;
    }
    for (EntryConversions::Done& done : conversions_.take_done()) {
        const EntryConversions::Job& job = done.job;
        --to_land_;
        if (done.write_error) {
            throw WriteFailure(staging_.disk_folder(), *done.write_error);
        }
        const RunEntries::Entry& entry = entries_[job.index];
        if (!done.fault) {
            done.fault = landing_.land(staging_.folder(), done, entry.listed, entry.title_taken);
        }
        if (done.fault) {
            entries_.fail(job.index, *done.fault);
        } else {
            entries_.landed();
            if (done.no_picture) {
                entries_.log(
                    no_picture_line(job.video.title.value_or(QString()), *done.no_picture));
            }
        }
    }
}

void EntryLanding::finish() {
    while (to_land_ > 0) {
        wait_and_land();
    }
}

void EntryLanding::make_room(int most) {
    while (conversions_.waiting() >= most) {
        wait_and_land();
    }
}

void EntryLanding::wait_and_land() {
    stop_if_asked();
    conversions_.wait(kStopPoll);
    land_done();
}

void EntryLanding::stop_if_asked() const {
    end_if_stopped(stop_requested_(), to_land_ > 0);
}

}  // namespace corvalt
