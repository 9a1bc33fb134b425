#pragma once

#include "download/progress_report.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvalt {

// What the first extraction tells about the address.
struct ChannelRecord {
    std::optional<QString> uploader;
    std::optional<QString> title;
};

// One entry of a flat listing.
struct EntryRecord {
    std::optional<QString> url;
    std::optional<QString> title;
};

// What the second extraction lists; no entry list when the address names a
// single video rather than a list.
struct ListRecord {
    std::optional<std::vector<EntryRecord>> entries;
};

// The component's output did not read as what it should be.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Both take the JSON document that `-J` prints; they throw OutputError when
// it is not a JSON object.
ChannelRecord parse_channel_record(const QByteArray& json);
ListRecord parse_list_record(const QByteArray& json);

// The lines that our --progress-template and --print ask for, told apart from
// anything else yt-dlp writes to standard output.
std::optional<ProgressReport> parse_progress_line(const QByteArray& line);
std::optional<QString> parse_final_path_line(const QByteArray& line);

// The templates that write those lines.
QString progress_template();
QString final_path_template();

}  // namespace corvalt
