#include "download/video_tag.h"

#include "download/title_file_name.h"
#include "id3/id3v2_reader.h"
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

QString decode_text(int encoding, std::string_view bytes) {
    switch (encoding) {
        case 0:
            return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
        case 1:
        case 2: {
            QByteArray text(bytes.data(), static_cast<qsizetype>(bytes.size()));
            if (encoding == 2) {
                text.prepend("\xFE\xFF");  // big-endian, and said so
            }
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.constData()),
                                      text.size() / 2)
                .remove(QChar(0xFEFF));
        }
        default:
            return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
}

// Where the string that starts at `from` ends (its terminator, or the end).
size_t string_end(int encoding, std::string_view bytes, size_t from) {
    if (encoding == 1 || encoding == 2) {
        for (size_t at = from; at + 1 < bytes.size(); at += 2) {
            if (bytes[at] == '\0' && bytes[at + 1] == '\0') {
                return at;
            }
        }
        return bytes.size();
    }
    const size_t end = bytes.find('\0', from);
    return end == std::string_view::npos ? bytes.size() : end;
}

size_t terminator_size(int encoding) {
    return encoding == 1 || encoding == 2 ? 2 : 1;
}

// The first string of a text frame, and for TXXX its description first.
struct Text {
    QString description;
    QString value;
};
std::optional<Text> text_of(const id3v2::Frame& frame) {
    if (frame.encrypted || frame.data.empty()) {
        return std::nullopt;
    }
    const std::string_view data(frame.data);
    const int encoding = static_cast<unsigned char>(data[0]);
    size_t at = 1;
    Text text;
    if (frame.id == "TXXX") {
        const size_t end = string_end(encoding, data, at);
        text.description = decode_text(encoding, data.substr(at, end - at));
        at = std::min(data.size(), end + terminator_size(encoding));
    }
    const size_t end = string_end(encoding, data, at);
    text.value = decode_text(encoding, data.substr(at, end - at));
    return text;
}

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
        if (frame.id != "TIT2" && frame.id != "TXXX") {
            continue;
        }
        const auto text = text_of(frame);
        if (!text) {
            continue;
        }
        if (frame.id == "TIT2") {
            video.title = text->value;
        } else if (text->description == QLatin1String(kAddressFrame)) {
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
