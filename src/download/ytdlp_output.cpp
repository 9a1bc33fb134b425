#include "download/ytdlp_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace corvalt {

namespace {

const QByteArray kProgressTag = QByteArrayLiteral("corvalt-progress ");
const QByteArray kFinalPathTag = QByteArrayLiteral("corvalt-file ");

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
                        text_member(object, QStringLiteral("title"))});
    }
    return {std::move(list)};
}

std::optional<ProgressReport> parse_progress_line(const QByteArray& line) {
    if (!line.startsWith(kProgressTag)) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.mid(kProgressTag.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject report = document.object();
    return ProgressReport{report.value(QStringLiteral("status")).toString(),
                          text_member(report, QStringLiteral("_percent_str"))};
}

std::optional<QString> parse_final_path_line(const QByteArray& line) {
    if (!line.startsWith(kFinalPathTag)) {
        return std::nullopt;
    }
    // The path comes as one JSON text, so that nothing in it can end the line.
    const QByteArray wrapped = '[' + line.mid(kFinalPathTag.size()) + ']';
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() ||
        !document.array().at(0).isString()) {
        return std::nullopt;
    }
    return document.array().at(0).toString();
}

QString progress_template() {
    // Only the members that a report carries: a missing percentage stays missing.
    return QStringLiteral("download:") + QString::fromLatin1(kProgressTag) +
           QStringLiteral("%(progress.{status,_percent_str})j");
}

QString final_path_template() {
    return QStringLiteral("after_move:") + QString::fromLatin1(kFinalPathTag) +
           QStringLiteral("%(filepath)j");
}

}  // namespace corvalt
