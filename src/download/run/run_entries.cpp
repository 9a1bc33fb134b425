// The entries a run downloads, and the log lines of what becomes of each.
#include "download/run/run_entries.h"

#include "download/report/run_lines.h"
#include "download/ytdlp/failure_words.h"

#include <algorithm>

namespace corvalt {

void RunEntries::add(EntryRecord listed, bool title_taken) {
    entries_.push_back({std::move(listed), title_taken});
}

int RunEntries::first_without_address() const {
    return static_cast<int>(std::find_if(entries_.begin(), entries_.end(),
                                         [](const Entry& entry) { return !entry.listed.url; }) -
                            entries_.begin());
}

void RunEntries::announce(int index) {
    if (index <= announced_) {
        return;
    }
    announced_ = index;
    hooks_.set_current(index + 1);
    hooks_.log(downloading_line(index + 1, count(), entries_[index].listed.title));
}

void RunEntries::fail(int index, const QString& reason) {
    ++failed_;
    failures_.note(reason);
    hooks_.log(failed_line(entries_[index].listed.title, reason));
}

void RunEntries::ytdlp_failed(int index, const QString& message) {
    ++failed_;
    failures_.note(message);
    const EntryRecord& listed = entries_[index].listed;
    hooks_.log(failed_line(listed.title, failure_words(message, {FailureSubject::Kind::Video,
                                                                 listed.url.value_or(QString())})));
}

void RunEntries::give_up(int index, const QString& reason, const QString& because) {
    ytdlp_failed(index, reason);
    const int not_tried = count() - index - 1;
    if (not_tried > 0) {
        failed_ += not_tried;
        hooks_.log(not_tried_line(not_tried, because));
    }
}

}  // namespace corvalt
