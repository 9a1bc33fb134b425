// Reads which video an MP3 in the channel folder holds, and plans a re-run from it.
#include "download/plan/video_tag.h"

#include "download/plan/title_file_name.h"
#include "id3/id3v2_reader.h"
#include "id3/id3v2_text.h"
#include "platform/fs_path.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <string>
#include <string_view>

namespace corvalt {

namespace fs = std::filesystem;

namespace {

// A tag larger than this holds more than names (a cover, mostly); the frames
// that name the video come first, but a run never needs to read that much.
constexpr long long kMaxTagBytes = 64LL << 20;

std::optional<id3v2::Tag> tag_of(const fs::path& file) {
    QFile input(platform::to_display(file));
    if (!input.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray head = input.read(10);
    const auto header = id3v2::parse_header(std::string_view(head.constData(), head.size()));
    if (!header || header->size > kMaxTagBytes) {
        return std::nullopt;
    }
    const QByteArray bytes = head + input.read(header->size);
    try {
        return id3v2::read_tag(std::string_view(bytes.constData(), bytes.size()));
    } catch (const id3v2::TagError&) {
        return std::nullopt;
    }
}

// The file name that earlier runs had yt-dlp give a title.
QString file_name_of(const QString& title) {
    return title_file_stem(title) + QStringLiteral(".mp3");
}

}  // namespace

std::optional<VideoTag> read_video_tag(const fs::path& file) {
    const auto tag = tag_of(file);
    if (!tag) {
        return std::nullopt;
    }
    VideoTag video;
    bool named = false;
    for (const id3v2::Frame& frame : tag->frames) {
        if (frame.id == "TIT2") {
            if (const auto title = id3v2::first_text_of(frame)) {
                video.title = *title;
            }
            continue;
        }
        const auto text = frame.id == "TXXX" ? id3v2::user_text_of(frame) : std::nullopt;
        if (!text) {
            continue;
        }
        if (text->description == QLatin1String(kAddressFrame)) {
            video.address = text->value;
        } else if (text->description == QLatin1String(kVideoFrame)) {
            // "<extractor> <id>", as yt-dlp keys its download archive.
            const qsizetype space = text->value.indexOf(QLatin1Char(' '));
            if (space > 0 && space + 1 < text->value.size()) {
                video.extractor = text->value.left(space);
                video.id = text->value.mid(space + 1);
                named = true;
            }
        }
    }
    if (!named) {
        return std::nullopt;
    }
    return video;
}

bool is_video_of(const VideoTag& tag, const EntryRecord& entry) {
    if (entry.id) {
        return tag.id == *entry.id &&
               (!entry.ie_key || tag.extractor.compare(*entry.ie_key, Qt::CaseInsensitive) == 0);
    }
    return entry.url && !tag.address.isEmpty() && tag.address == *entry.url;
}

std::vector<FolderFile> read_folder_files(const fs::path& folder) {
    std::vector<FolderFile> files;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        const QString name = platform::to_display(item.path().filename());
        std::error_code type_error;
        // Only regular files: a named pipe called *.mp3 would hold the run at its open.
        if (!name.endsWith(QStringLiteral(".mp3")) || !item.is_regular_file(type_error)) {
            continue;
        }
        files.push_back({name, read_video_tag(item.path())});
    }
    return files;
}

namespace {

// The folder's files, by what a listing entry is matched with, so that the
// plan takes a lookup per entry however many files the folder holds.
struct FolderIndex {
    QHash<QString, QStringList> extractors_by_id;  // of the files with our tag
    QSet<QString> addresses;
    QSet<QString> titles;
    QSet<QString> tagged_names;    // by their comparison key
    QSet<QString> untagged_names;  // by their comparison key

    bool has_video_of(const EntryRecord& entry) const {
        if (entry.id) {
            const auto extractors = extractors_by_id.constFind(*entry.id);
            if (extractors == extractors_by_id.cend()) {
                return false;
            }
            // is_video_of's rule, on each extractor that has a file of the id.
            return !entry.ie_key ||
                   std::any_of(extractors->cbegin(), extractors->cend(), [&](const QString& name) {
                       return name.compare(*entry.ie_key, Qt::CaseInsensitive) == 0;
                   });
        }
        return entry.url && addresses.contains(*entry.url);
    }
};

// What two entries of a listing that name one video have in common: the id
// with its extractor, an extractor given and none told apart.
QString listed_video_key(const QString& id, const std::optional<QString>& ie_key) {
    return ie_key ? QString::number(ie_key->size()) + QLatin1Char(':') + *ie_key + id
                  : QLatin1Char('-') + id;
}

}  // namespace

EntryPlan plan_entries(const std::vector<EntryRecord>& entries,
                       const std::vector<FolderFile>& files,
                       const std::function<QString(const QString&)>& name_key) {
    const auto key = [&](const QString& name) { return name_key ? name_key(name) : name; };
    FolderIndex folder;
    const auto count = static_cast<qsizetype>(files.size());
    folder.extractors_by_id.reserve(count);
    folder.addresses.reserve(count);
    folder.titles.reserve(count);
    folder.tagged_names.reserve(count);
    for (const FolderFile& file : files) {
        if (!file.tag) {
            folder.untagged_names.insert(key(file.name));
            continue;
        }
        folder.extractors_by_id[file.tag->id].append(file.tag->extractor);
        if (!file.tag->address.isEmpty()) {
            folder.addresses.insert(file.tag->address);
        }
        folder.titles.insert(file.tag->title);
        folder.tagged_names.insert(key(file.name));
    }
    EntryPlan plan;
    QSet<QString> listed_ids;        // of the entries planned so far
    QSet<QString> listed_addresses;  // of those planned so far without an id
    QSet<QString> names_of_run;      // by their comparison key
    for (int index = 0; index < static_cast<int>(entries.size()); ++index) {
        const EntryRecord& entry = entries[index];
        if (folder.has_video_of(entry)) {
            ++plan.present;
            continue;
        }
        const std::optional<QString> name_key_of_entry =
            entry.title ? std::optional<QString>(key(file_name_of(*entry.title))) : std::nullopt;
        // A file without our tag under the entry's name is the entry's, as
        // yt-dlp has always taken it; handed to yt-dlp, it would be tagged
        // anew, and lose what FFmpeg does not carry over.
        if (name_key_of_entry && folder.untagged_names.contains(*name_key_of_entry)) {
            ++plan.present;
            continue;
        }
        // A video that the listing names twice is downloaded once.
        if (entry.id) {
            const QString video = listed_video_key(*entry.id, entry.ie_key);
            if (listed_ids.contains(video)) {
                continue;
            }
            listed_ids.insert(video);
        } else if (entry.url) {
            if (listed_addresses.contains(*entry.url)) {
                continue;
            }
            listed_addresses.insert(*entry.url);
        }
        bool taken = false;
        if (name_key_of_entry) {
            // A file of another video under this title or this name, or an
            // earlier entry of the run that is saved under it.
            taken = folder.titles.contains(*entry.title) ||
                    folder.tagged_names.contains(*name_key_of_entry) ||
                    names_of_run.contains(*name_key_of_entry);
            names_of_run.insert(*name_key_of_entry);
        }
        plan.downloads.push_back({index, taken});
    }
    return plan;
}

}  // namespace corvalt
