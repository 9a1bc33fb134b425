// Parses what yt-dlp prints during a run, one line at a time.
#include "download/ytdlp/ytdlp_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <array>
#include <cctype>

namespace corvalt {

namespace {

const QByteArray kEntryTag = QByteArrayLiteral("corvalt-entry ");
const QByteArray kProgressTag = QByteArrayLiteral("corvalt-progress ");
const QByteArray kConvertTag = QByteArrayLiteral("corvalt-convert ");
const QByteArray kFinalPathTag = QByteArrayLiteral("corvalt-file ");
const QByteArray kDoneTag = QByteArrayLiteral("corvalt-done ");
const QByteArray kErrorPrefix = QByteArrayLiteral("ERROR: ");

// Each of our records is its tag and two JSON values: the entry's id and one more.
constexpr std::array kTags{&kEntryTag, &kProgressTag, &kConvertTag, &kFinalPathTag, &kDoneTag};

// Where the JSON value that starts at `pos` ends, or -1 when none starts there.
// Only as strict as telling one value from what follows it needs.
qsizetype json_value_end(const QByteArray& text, qsizetype pos) {
    if (pos >= text.size()) {
        return -1;
    }
    const char first = text[pos];
    if (first != '"' && first != '{' && first != '[') {
        qsizetype end = pos;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                     text[end] == '.' || text[end] == '-' || text[end] == '+')) {
            ++end;
        }
        return end > pos ? end : -1;
    }
    int depth = 0;
    bool in_string = false;
    for (qsizetype at = pos; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            if (c == '\\') {
                ++at;
            } else if (c == '"') {
                in_string = false;
                if (depth == 0) {
                    return at + 1;
                }
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                return at + 1;
            }
        }
    }
    return -1;
}

const QByteArray* tag_of(const QByteArray& record) {
    for (const QByteArray* tag : kTags) {
        if (record.startsWith(*tag)) {
            return tag;
        }
    }
    return nullptr;
}

// Where our record at the start of `line` ends, or -1 when it is not one of ours.
qsizetype record_end(const QByteArray& line) {
    const QByteArray* tag = tag_of(line);
    if (!tag) {
        return -1;
    }
    const qsizetype id_end = json_value_end(line, tag->size());
    if (id_end < 0 || id_end >= line.size() || line[id_end] != ' ') {
        return -1;
    }
    return json_value_end(line, id_end + 1);
}

std::optional<QJsonValue> json_value(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    return document.array().at(0);
}

std::optional<QString> id_from(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString();
    }
    return std::nullopt;
}

// "[youtube] dQw4w9WgXcQ: Private video" names the entry; "[generic] None: ..."
// names none.
std::optional<QString> id_in_error(const QString& message) {
    static const QRegularExpression named(QStringLiteral("^\\[[^\\]\\s]+\\] (.+?): "));
    const QRegularExpressionMatch match = named.match(message);
    if (!match.hasMatch() || match.captured(1) == QStringLiteral("None")) {
        return std::nullopt;
    }
    return match.captured(1);
}

QJsonObject parse_object(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw OutputError("yt-dlp gave no readable record");
    }
    return document.object();
}

// A member that is missing, null or not a text counts as absent.
std::optional<QString> text_member(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

VideoFields video_fields_of(const QJsonObject& fields) {
    const auto text = [&fields](const char* name) {
        return text_member(fields, QString::fromLatin1(name));
    };
    return {
        text("title"),       text("artist"),          text("album"),       text("channel"),
        text("uploader"),    text("corvalt_channel"), text("upload_date"), text("corvalt_address"),
        text("webpage_url"), text("extractor_key"),   text("id"),          text("thumbnail")};
}

}  // namespace

ChannelRecord parse_channel_record(const QByteArray& json) {
    const QJsonObject record = parse_object(json);
    return {text_member(record, QStringLiteral("uploader")),
            text_member(record, QStringLiteral("title"))};
}

ListRecord parse_list_record(const QByteArray& json) {
    const QJsonObject record = parse_object(json);
    const QJsonValue entries = record.value(QStringLiteral("entries"));
    if (!entries.isArray()) {
        return {};
    }
    std::vector<EntryRecord> list;
    for (const QJsonValue entry : entries.toArray()) {
        const QJsonObject object = entry.toObject();  // a null entry has neither member
        list.push_back({text_member(object, QStringLiteral("url")),
                        text_member(object, QStringLiteral("title")),
                        text_member(object, QStringLiteral("id")),
                        text_member(object, QStringLiteral("ie_key")),
                        text_member(object, QStringLiteral("availability")),
                        text_member(object, QStringLiteral("live_status")),
                        text_member(object, QStringLiteral("thumbnail"))});
    }
    return {std::move(list)};
}

std::vector<QByteArray> split_records(const QByteArray& line) {
    std::vector<QByteArray> records;
    QByteArray rest = line;
    for (;;) {
        const qsizetype end = record_end(rest);
        if (end < 0 || end == rest.size()) {
            break;
        }
        records.push_back(rest.left(end));
        rest.remove(0, end);
    }
    records.push_back(rest);
    return records;
}

OutputRecord parse_output_record(const QByteArray& record) {
    OutputRecord parsed;
    parsed.text = QString::fromUtf8(record);
    if (record.startsWith(kErrorPrefix)) {
        parsed.kind = OutputRecord::Kind::Error;
        parsed.text = QString::fromUtf8(record.mid(kErrorPrefix.size())).trimmed();
        parsed.id = id_in_error(parsed.text);
        return parsed;
    }
    const QByteArray* tag = tag_of(record);
    if (!tag || record_end(record) != record.size()) {
        return parsed;
    }
    const qsizetype id_end = json_value_end(record, tag->size());
    const auto id = json_value(record.mid(tag->size(), id_end - tag->size()));
    const auto value = json_value(record.mid(id_end + 1));
    if (!id || !value) {
        return parsed;
    }
    OutputRecord ours;
    ours.id = id_from(*id);
    if (tag == &kProgressTag || tag == &kConvertTag) {
        if (!value->isObject()) {
            return parsed;
        }
        const QJsonObject report = value->toObject();
        ours.kind =
            tag == &kProgressTag ? OutputRecord::Kind::Progress : OutputRecord::Kind::Converting;
        ours.progress = ProgressReport{report.value(QStringLiteral("status")).toString(),
                                       text_member(report, QStringLiteral("_percent_str"))};
        return ours;
    }
    if (tag == &kDoneTag) {
        ours.kind = OutputRecord::Kind::EntryDone;
        return ours;
    }
    if (tag == &kFinalPathTag && value->isObject()) {
        const QJsonObject final_file = value->toObject();
        if (!final_file.value(QStringLiteral("filepath")).isString()) {
            return parsed;
        }
        ours.kind = OutputRecord::Kind::FinalFile;
        ours.text = final_file.value(QStringLiteral("filepath")).toString();
        if (final_file.value(QStringLiteral("duration")).isDouble()) {
            ours.seconds = final_file.value(QStringLiteral("duration")).toDouble();
        }
        ours.video = video_fields_of(final_file);
        return ours;
    }
    if (tag != &kEntryTag || !value->isString()) {
        return parsed;
    }
    ours.kind = OutputRecord::Kind::EntryStart;
    ours.text = value->toString();
    return ours;
}

QString entry_start_template() {
    return QStringLiteral("before_dl:") + QString::fromLatin1(kEntryTag) +
           QStringLiteral("%(id)j %(original_url)j");
}

QString progress_template() {
    // Only the members that a report carries: a missing percentage stays missing.
    return QStringLiteral("download:") + QString::fromLatin1(kProgressTag) +
           QStringLiteral("%(info.id)j %(progress.{status,_percent_str})j");
}

QString conversion_template() {
    return QStringLiteral("postprocess:") + QString::fromLatin1(kConvertTag) +
           QStringLiteral("%(info.id)j %(progress.{status,postprocessor})j");
}

QString final_path_template() {
    // The path comes as JSON, so that nothing in it can end the line, with
    // the video's length where the extraction knows it and the fields of its tag.
    return QStringLiteral("after_move:") + QString::fromLatin1(kFinalPathTag) +
           QStringLiteral(
               "%(id)j %(.{filepath,duration,title,artist,album,channel,uploader,"
               "corvalt_channel,upload_date,corvalt_address,webpage_url,"
               "extractor_key,id,thumbnail})j");
}

QString entry_done_template() {
    // At the end of the one-entry playlist that holds each entry, whether it
    // succeeded or not, and at the end of the whole list.
    return QStringLiteral("playlist:") + QString::fromLatin1(kDoneTag) +
           QStringLiteral("%(id)j null");
}

}  // namespace corvalt
