#pragma once

#include "download/ytdlp/video_fields.h"
#include "platform/private_folder.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvalt {

// Turns a run's finished downloads into tagged MP3s in its staging, one at a
// time, on a thread of its own, so that the next transfer goes on meanwhile.
// Each download becomes "{key}.mp3" (or "{key}.converted.mp3" when it is an
// MP3 itself) with the program's tag in front; the download goes, unless it
// is kept. Nothing of a conversion that failed or was stopped stays.
class EntryConversions {
public:
    struct Job {
        int index = 0;         // the run's entry
        std::string key;       // what the entry's staged names begin with, before "."
        std::string download;  // the staged download's name
        VideoFields video;
        bool keep = false;              // the download stays beside the MP3
        std::optional<double> seconds;  // the video's length, for the run's check of the MP3
        // Why the child could not fetch the video's picture, as it said.
        std::optional<QString> picture_trouble = std::nullopt;
    };
    struct Done {
        Job job;
        std::optional<QString> fault;     // why there is no MP3
        std::string mp3;                  // the staged MP3, when there is one
        std::optional<std::string> kept;  // the staged download that stays with it
        // The errno of a write into the staging that failed: the run ends.
        std::optional<int> write_error;
        // Why the MP3 has no picture although the video named one.
        std::optional<QString> no_picture = std::nullopt;
    };

    // `stop_requested` is asked during each conversion, from the worker's
    // thread: once it says so, the conversion is ended at once.
    // `on_converting` is told, from that thread, when a conversion begins and ends.
    EntryConversions(const platform::PrivateFolder& staging, std::function<bool()> stop_requested,
                     std::function<void(bool converting)> on_converting);
    // Ends a conversion under way and waits for the worker.
    ~EntryConversions();
    EntryConversions(const EntryConversions&) = delete;
    EntryConversions& operator=(const EntryConversions&) = delete;

    void add(Job job);
    // Downloads that wait for their turn, the one being converted not among them.
    int waiting() const;
    // The conversions finished since the last call, in order.
    std::vector<Done> take_done();
    // Returns once a conversion has finished, or after `timeout`.
    void wait(std::chrono::milliseconds timeout);

private:
    void work();
    Done convert(const Job& job);

    const platform::PrivateFolder& staging_;
    std::function<bool()> stop_requested_;
    std::function<void(bool)> on_converting_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> waiting_;
    std::vector<Done> done_;
    std::atomic<bool> ending_{false};
    std::thread worker_;  // last: it starts once everything above is there
};

}  // namespace corvalt
