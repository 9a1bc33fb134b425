// Plans a run: which entries to ask for, and which may take their title's name.
#include "download/plan/entry_plan.h"

#include "download/plan/title_file_name.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace corvalt {

namespace {

// The name the landing gives a title's MP3 when that name is free: a file of
// the entry that has no tag of ours is found under it.
QString file_name_of(const QString& title) {
    return title_file_stem(title) + QStringLiteral(".mp3");
}

// The folder's files, by what a listing entry is matched with, so that the
// plan takes a lookup per entry however many files the folder holds.
struct FolderIndex {
    QHash<QString, QStringList> extractors_by_id;  // of the whole files with our tag
    QSet<QString> addresses;
    QSet<QString> titles;
    QSet<QString> tagged_names;    // by their comparison key
    QSet<QString> untagged_names;  // by their comparison key
    // The damaged files: ours by their video, any by their name's key; the
    // names of those that stay, by key.
    QHash<QString, QList<std::pair<QString, int>>> damaged_by_id;
    QHash<QString, QList<int>> damaged_by_address;
    QHash<QString, QList<int>> damaged_by_name;
    QSet<QString> staying_damaged_names;

    // A file of the entry's video: one of the listing's id, by the extractor the
    // listing names (in any case) where it names one; else one of the entry's address.
    bool has_video_of(const EntryRecord& entry) const {
        if (entry.id) {
            const auto extractors = extractors_by_id.constFind(*entry.id);
            if (extractors == extractors_by_id.cend()) {
                return false;
            }
            return !entry.ie_key ||
                   std::any_of(extractors->cbegin(), extractors->cend(), [&](const QString& name) {
                       return name.compare(*entry.ie_key, Qt::CaseInsensitive) == 0;
                   });
        }
        return entry.url && addresses.contains(*entry.url);
    }

    // The damaged files that stand for the entry: ours of its video, by the
    // same rule as has_video_of(), and any under its name.
    std::vector<int> damaged_of(const EntryRecord& entry,
                                const std::optional<QString>& name_key) const {
        std::vector<int> found;
        if (entry.id) {
            for (const auto& [extractor, file] : damaged_by_id.value(*entry.id)) {
                if (!entry.ie_key || extractor.compare(*entry.ie_key, Qt::CaseInsensitive) == 0) {
                    found.push_back(file);
                }
            }
        } else if (entry.url) {
            for (const int file : damaged_by_address.value(*entry.url)) {
                found.push_back(file);
            }
        }
        if (name_key) {
            for (const int file : damaged_by_name.value(*name_key)) {
                if (std::find(found.begin(), found.end(), file) == found.end()) {
                    found.push_back(file);
                }
            }
        }
        return found;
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
    for (int at = 0; at < static_cast<int>(count); ++at) {
        const FolderFile& file = files[static_cast<size_t>(at)];
        if (file.fault) {
            folder.damaged_by_name[key(file.name)].append(at);
            if (!file.own_damaged()) {
                folder.staying_damaged_names.insert(key(file.name));
            } else if (!file.tag->id.isEmpty()) {
                folder.damaged_by_id[file.tag->id].append({file.tag->extractor, at});
            }
            if (file.own_damaged() && !file.tag->address.isEmpty()) {
                folder.damaged_by_address[file.tag->address].append(at);
            }
            continue;
        }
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
    QSet<int> damaged_told;          // files named at an entry already
    for (int index = 0; index < static_cast<int>(entries.size()); ++index) {
        const EntryRecord& entry = entries[index];
        if (folder.has_video_of(entry)) {
            ++plan.present;
            continue;
        }
        const std::optional<QString> name_key_of_entry =
            entry.title ? std::optional<QString>(key(file_name_of(*entry.title))) : std::nullopt;
        // A file without our tag under the entry's name is the entry's: the
        // user's own, or one that yt-dlp named. Downloaded again, the entry
        // would only land beside it as a second copy under "{title} [{id}]".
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
            // A file of another video under this title or this name, a damaged
            // file that stays there, or an earlier entry of the run that is
            // saved under it.
            taken = folder.titles.contains(*entry.title) ||
                    folder.tagged_names.contains(*name_key_of_entry) ||
                    folder.staying_damaged_names.contains(*name_key_of_entry) ||
                    names_of_run.contains(*name_key_of_entry);
            names_of_run.insert(*name_key_of_entry);
        }
        std::vector<int> damaged;
        for (const int file : folder.damaged_of(entry, name_key_of_entry)) {
            if (!damaged_told.contains(file)) {
                damaged_told.insert(file);
                damaged.push_back(file);
            }
        }
        plan.downloads.push_back({index, taken, std::move(damaged)});
    }
    return plan;
}

}  // namespace corvalt
