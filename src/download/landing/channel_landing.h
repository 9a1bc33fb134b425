#pragma once

#include "platform/name_comparison.h"
#include "platform/private_folder.h"

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace corvalt {

// Moves each finished entry from the run's staging into the channel folder,
// under the name the program picks: "{title}.mp3", else "{title} [{id}].mp3"
// when that name is taken, as the folder's file system compares names, by
// anything in the folder or by another file of the run. Nothing in the folder
// that the program did not make is ever renamed, replaced or removed.
class ChannelLanding {
public:
    // Opens the channel folder, which exists; nothing, with `why`, when it cannot.
    static std::unique_ptr<ChannelLanding> open(const std::filesystem::path& folder, QString* why);
    ~ChannelLanding();
    ChannelLanding(const ChannelLanding&) = delete;
    ChannelLanding& operator=(const ChannelLanding&) = delete;

    const platform::NameComparison& comparison() const { return comparison_; }

    struct Entry {
        std::string key;  // the name the entry's files have in the staging, before the extension
        std::string mp3;  // the staged MP3's name
        // The staged download that the keep box keeps beside the MP3, if any.
        std::optional<std::string> kept;
        std::optional<QString> title;
        std::optional<QString> id;
        bool title_taken = false;       // another video's file has the title: "{title} [{id}]"
        std::optional<double> seconds;  // the video's length, where known
    };
    // Checks that the entry's MP3 is whole and moves it, and the download that
    // the keep box keeps, into the folder; the staging's files of the entry (all
    // that begin with "{key}.") go in any case. Why it did not land, or nothing once it has. Throws
    // WriteFailure when a write fails.
    std::optional<QString> land(const platform::PrivateFolder& staging, const Entry& entry);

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
