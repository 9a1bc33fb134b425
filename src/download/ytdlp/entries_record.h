#pragma once

#include "download/ytdlp/entry_gates.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace corvalt {

// One entry of a download child's record.
struct RecordEntry {
    QString address;
    std::optional<QString> title;  // the listing's
    QString name;                  // of its files in the staging, before the extension
    std::optional<QString> thumbnail = std::nullopt;  // the listing's picture
};

// The playlist record that hands `entries` to a download child: each in a
// playlist of its own, whose end the child marks in the entry's gate, so that
// it starts no entry before the run opens the gate of the one before. A child
// reads it from a file, or from its input when it was started before its
// entries were known (see fed_download_arguments()).
// `channel` names the channel in the tags where the video does not.
QByteArray entries_record(const std::vector<RecordEntry>& entries, const QString& channel,
                          const EntryGates& gates);

}  // namespace corvalt
