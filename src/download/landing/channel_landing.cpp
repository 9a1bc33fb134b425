// Moves each finished entry from the staging into the channel folder, under a name of its own.
#include "download/landing/channel_landing.h"

#include "download/landing/mp3_wholeness.h"
#include "download/plan/title_file_name.h"
#include "download/ytdlp/write_failure.h"
#include "platform/folder_names.h"
#include "platform/fs_path.h"
#include "platform/no_replace_move.h"
#include "platform/own_leftovers.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvalt {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxNameBytes = 255;
// Room kept for " [{id}]" and the longest extension.
constexpr int kExtensionRoom = 16;
constexpr int kNumberedNames = 20;

using Move = platform::NoReplaceMove::Result;

void remove_entry_files(const platform::PrivateFolder& staging, const std::string& key) {
    const std::string prefix = key + ".";
    for (const std::string& name : staging.names()) {
        if (name.rfind(prefix, 0) == 0) {
            staging.remove(name);
        }
    }
}

QString name_of(const QString& stem, const std::string& extension) {
    return stem + QLatin1Char('.') + QString::fromStdString(extension);
}

// Whether the MP3's tag has the frame that names its video (see download_tag_of):
// a name's "[{id}]" is then the id the tag gives.
bool tag_names_video(const VideoFields& video) {
    return video.extractor_key && !video.extractor_key->isEmpty() && video.id &&
           !video.id->isEmpty();
}

}  // namespace

std::unique_ptr<ChannelLanding> ChannelLanding::open(const std::filesystem::path& folder,
                                                     QString* why) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("Cannot open the folder %1: %2")
                   .arg(platform::to_display(folder), QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // What a killed run left in the folder goes before anything of this run's is there.
    platform::remove_own_leftovers(fd);
    return std::unique_ptr<ChannelLanding>(new ChannelLanding(folder, fd));
}

ChannelLanding::ChannelLanding(std::filesystem::path folder, int fd)
    : folder_(std::move(folder)), fd_(fd), comparison_(platform::name_comparison_of(fd)) {}

ChannelLanding::~ChannelLanding() {
    ::close(fd_);
}

std::set<QString> ChannelLanding::taken_names() const {
    std::set<QString> taken = placed_;
    for (const std::string& name : platform::folder_names(fd_)) {
        taken.insert(comparison_.key(QString::fromStdString(name)));
    }
    return taken;
}

bool ChannelLanding::place(const platform::PrivateFolder& staging, const QString& stem,
                           const std::vector<Staged>& files) {
    std::vector<std::string> moved;
    const auto undo = [&] {
        for (const std::string& name : moved) {
            ::unlinkat(fd_, name.c_str(), 0);  // ours, placed a moment ago
        }
    };
    for (const Staged& file : files) {
        const std::string name = name_of(stem, file.extension).toStdString();
        const auto outcome = platform::move_without_replacing(staging.fd(), file.name, fd_, name);
        if (outcome.result == Move::NameTaken) {
            undo();
            return false;
        }
        if (outcome.result == Move::Failed) {
            undo();
            throw WriteFailure(folder_, outcome.error);
        }
        moved.push_back(name);
    }
    for (const Staged& file : files) {
        placed_.insert(comparison_.key(name_of(stem, file.extension)));
    }
    return true;
}

std::optional<QString> ChannelLanding::land(const platform::PrivateFolder& staging,
                                            const EntryConversions::Done& done,
                                            const EntryRecord& listed, bool title_taken) {
    const EntryConversions::Job& job = done.job;
    // The MP3 last: once it is in the folder, the entry counts as there.
    std::vector<Staged> files;
    if (done.kept) {
        files.push_back({*done.kept, fs::path(*done.kept).extension().string().substr(1)});
    }
    files.push_back({done.mp3, "mp3"});
    const int fd = staging.open_file(done.mp3, O_RDONLY);
    std::optional<QString> fault = fd < 0 ? std::optional(QStringLiteral("cannot be read"))
                                          : mp3_wholeness_fault(fd, job.seconds);
    if (fd >= 0) {
        ::close(fd);
    }
    if (fault) {
        remove_entry_files(staging, job.key);
        return QStringLiteral("the MP3 ") + *fault;
    }
    const bool tagged = tag_names_video(job.video);
    // The extraction's id, as yt-dlp names its files; else the listing's.
    const QString id = tagged      ? *job.video.id
                       : listed.id ? *listed.id
                                   : QString::fromStdString(job.key);
    const QString title =
        fitted_stem(title_file_stem(listed.title ? *listed.title
                                    : tagged     ? job.video.title.value_or(QString())
                                                 : QString()),
                    kMaxNameBytes - static_cast<int>(id.toUtf8().size()) - kExtensionRoom);
    const QString with_id = (title.isEmpty() ? QString() : title + QLatin1Char(' ')) +
                            QStringLiteral("[%1]").arg(title_file_stem(id));
    std::vector<QString> stems;
    if (!title_taken && !title.isEmpty()) {
        stems.push_back(title);
    }
    stems.push_back(with_id);
    for (int number = 2; number <= kNumberedNames; ++number) {
        stems.push_back(with_id + QStringLiteral(" (%1)").arg(number));
    }
    for (const QString& stem : stems) {
        const std::set<QString> taken = taken_names();
        const bool free = std::none_of(files.begin(), files.end(), [&](const Staged& file) {
            return taken.count(comparison_.key(name_of(stem, file.extension))) > 0;
        });
        if (free && place(staging, stem, files)) {
            remove_entry_files(staging, job.key);
            return std::nullopt;
        }
    }
    remove_entry_files(staging, job.key);
    return QStringLiteral("every name for its MP3 is taken in %1")
        .arg(platform::to_display(folder_));
}

}  // namespace corvalt
