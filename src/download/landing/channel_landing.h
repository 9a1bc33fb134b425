#pragma once

#include "download/landing/entry_conversions.h"
#include "download/ytdlp/ytdlp_output.h"
#include "platform/name_comparison.h"
#include "platform/private_folder.h"

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvalt {

// Moves each finished entry from the run's staging into the channel folder,
// under the name the program picks: "{title}.mp3", else "{title} [{id}].mp3"
// when that name is taken, as the folder's file system compares names, by
// anything in the folder or by another file of the run. Nothing in the folder
// that the program did not make is ever renamed, replaced or removed.
class ChannelLanding {
public:
    // Opens the channel folder, which exists, and clears the program's hidden
    // files that killed runs left there; nothing, with `why`, when it cannot.
    static std::unique_ptr<ChannelLanding> open(const std::filesystem::path& folder, QString* why);
    ~ChannelLanding();
    ChannelLanding(const ChannelLanding&) = delete;
    ChannelLanding& operator=(const ChannelLanding&) = delete;

    const platform::NameComparison& comparison() const { return comparison_; }

    // Checks that the MP3 of a finished conversion is whole and moves it, and
    // the download that the keep box keeps, into the folder; the staging's files
    // of the entry (all that begin with "{key}.") go in any case. `listed` is the
    // entry as the listing gives it; `title_taken` (the plan's) lands it as
    // "{title} [{id}]" at once. Why it did not land, or nothing once it has.
    // Throws WriteFailure when a write fails.
    std::optional<QString> land(const platform::PrivateFolder& staging,
                                const EntryConversions::Done& done, const EntryRecord& listed,
                                bool title_taken);

private:
    ChannelLanding(std::filesystem::path folder, int fd);
    std::set<QString> taken_names() const;
    struct Staged {
        std::string name;       // in the staging
        std::string extension;  // in the folder
    };
    bool place(const platform::PrivateFolder& staging, const QString& stem,
               const std::vector<Staged>& files);

    std::filesystem::path folder_;
    int fd_ = -1;
    platform::NameComparison comparison_;
    std::set<QString> placed_;  // the run's own names, by their comparison key
};

}  // namespace corvalt
