// Tells which entry of a download child each of its records belongs to.
#include "download/ytdlp/entry_attribution.h"

#include "download/ytdlp/thumbnail_warning.h"

namespace corvalt {

EntryAttribution::EntryAttribution(std::vector<Entry> entries, bool gated) : gated_(gated) {
    entries_.reserve(entries.size());
    for (Entry& entry : entries) {
        entries_.push_back(
            Tracked{std::move(entry), std::nullopt, State::Waiting, {}, {}, {}, {}, {}});
    }
}

std::optional<int> EntryAttribution::find(const std::optional<QString>& id,
                                          const QString* address) const {
    // The address as given tells entries apart even where two share an id.
    if (address) {
        for (int index = open_; index < size(); ++index) {
            if (entries_[index].entry.address == *address) {
                return index;
            }
        }
    }
    if (id) {
        for (int index = open_; index < size(); ++index) {
            const Tracked& tracked = entries_[index];
            if (tracked.seen_id == id || tracked.entry.id == id) {
                return index;
            }
        }
    }
    return std::nullopt;
}

void EntryAttribution::start(int index, Step& step) {
    while (open_ < index) {
        close(open_, step);
    }
    if (entries_[index].state == State::Waiting) {
        entries_[index].state = State::Started;
        reached_any_ = true;
    }
}

void EntryAttribution::close(int index, Step& step) {
    reached_any_ = true;
    Tracked& tracked = entries_[index];
    tracked.state = State::Closed;
    step.closed.push_back(Closed{index, tracked.final_path, tracked.error, tracked.seconds,
                                 tracked.video, tracked.picture_trouble});
    while (open_ < size() && entries_[open_].state == State::Closed) {
        ++open_;
    }
}

EntryAttribution::Step EntryAttribution::take(const OutputRecord& record) {
    using Kind = OutputRecord::Kind;
    Step step;
    if (open_ >= size()) {
        if (record.kind == Kind::Progress) {
            step.progress = record.progress;
        }
        return step;
    }
    const bool current_started = entries_[open_].state == State::Started;
    switch (record.kind) {
        case Kind::EntryStart: {
            // Without a match, the next entry that has not started.
            std::optional<int> index = find(record.id, &record.text);
            if (!index && (!current_started || open_ + 1 < size())) {
                index = current_started ? open_ + 1 : open_;
            }
            if (index) {
                start(*index, step);
                entries_[*index].seen_id = record.id;
            }
            break;
        }
        case Kind::Progress:
        case Kind::Converting: {
            // A record of an entry that has not started says that it has.
            if (const auto index = find(record.id, nullptr);
                index && entries_[*index].state == State::Waiting) {
                start(*index, step);
            }
            if (record.kind == Kind::Progress) {
                step.progress = record.progress;
            }
            break;
        }
        case Kind::FinalFile: {
            std::optional<int> index = find(record.id, nullptr);
            if (!index && current_started) {
                index = open_;
            }
            if (index) {
                start(*index, step);
                entries_[*index].final_path = record.text;
                entries_[*index].seconds = record.seconds;
                entries_[*index].video = record.video;
                close(*index, step);
            }
            break;
        }
        case Kind::Error: {
            // One error to an entry: a second one without an id is the next entry's.
            std::optional<int> index = find(record.id, nullptr);
            if (!index) {
                if (!gated_ && current_started && entries_[open_].error && open_ + 1 < size()) {
                    index = open_ + 1;
                } else {
                    index = open_;
                }
            }
            Tracked& tracked = entries_[*index];
            const bool waiting = tracked.state == State::Waiting;
            while (open_ < *index) {
                close(open_, step);
            }
            if (!tracked.error) {
                tracked.error = record.text;
            }
            step.error_entry = *index;
            // An entry that fails before it starts will not start any more.
            if (waiting) {
                close(*index, step);
            }
            break;
        }
        case Kind::Other:
            // The picture is fetched before the entry's start is told, so
            // the word about it is the first open entry's.
            if (auto trouble = thumbnail_trouble(record.text)) {
                entries_[open_].picture_trouble = std::move(trouble);
            }
            break;
        case Kind::EntryDone:
            break;
    }
    return step;
}

std::vector<EntryAttribution::Closed> EntryAttribution::finish_current(const QString& reason) {
    Step step;
    if (open_ < size() && entries_[open_].state == State::Started) {
        Tracked& tracked = entries_[open_];
        if (!tracked.error && !tracked.final_path) {
            tracked.error = reason;
        }
        close(open_, step);
    }
    return step.closed;
}

std::vector<EntryAttribution::Closed> EntryAttribution::finish(const QString& reason) {
    return done(size() - 1, reason);
}

std::vector<EntryAttribution::Closed> EntryAttribution::done(int index, const QString& reason) {
    Step step;
    while (open_ <= index && open_ < size()) {
        Tracked& tracked = entries_[open_];
        if (!tracked.error && !tracked.final_path) {
            tracked.error = reason;
        }
        close(open_, step);
    }
    return step.closed;
}

}  // namespace corvalt
