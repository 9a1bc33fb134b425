#include "download/video_tag.h"

#include "download/title_file_name.h"
#include "platform/fs_path.h"
#include "id3/id3v2_reader.h"

#include <QFile>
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

EntryPlan plan_entries(const std::vector<EntryRecord>& entries,
                       const std::vector<FolderFile>& files,
                       const std::function<QString(const QString&)>& name_key) {
    const auto key = [&](const QString& name) { return name_key ? name_key(name) : name; };
    EntryPlan plan;
    std::vector<QString> names_of_run;
    for (int index = 0; index < static_cast<int>(entries.size()); ++index) {
        const EntryRecord& entry = entries[index];
        const std::optional<QString> name =
            entry.title ? std::optional<QString>(file_name_of(*entry.title)) : std::nullopt;
        // A file without our tag under the entry's name is the entry's, as
        // yt-dlp has always taken it; handed to yt-dlp, it would be tagged
        // anew, and lose what FFmpeg does not carry over.
        const bool present = std::any_of(files.begin(), files.end(), [&](const FolderFile& file) {
            return file.tag ? is_video_of(*file.tag, entry) : name && key(file.name) == key(*name);
        });
        if (present) {
            ++plan.present;
            continue;
        }
        // A video that the listing names twice is downloaded once.
        const bool listed_before = std::any_of(
            plan.downloads.begin(), plan.downloads.end(), [&](const PlannedEntry& planned) {
                const EntryRecord& earlier = entries[planned.index];
                return entry.id ? earlier.id == entry.id && earlier.ie_key == entry.ie_key
                                : !earlier.id && entry.url && earlier.url == entry.url;
            });
        if (listed_before) {
            continue;
        }
        bool taken = false;
        if (name) {
            // A file of another video under this title or this name, or an
            // earlier entry of the run that is saved under it.
            taken = std::any_of(files.begin(), files.end(),
                                [&](const FolderFile& file) {
                                    return file.tag && (file.tag->title == *entry.title ||
                                                        key(file.name) == key(*name));
                                }) ||
                    std::find(names_of_run.begin(), names_of_run.end(), key(*name)) !=
                        names_of_run.end();
            names_of_run.push_back(key(*name));
        }
        plan.downloads.push_back({index, taken});
    }
    return plan;
}

}  // namespace corvalt
