#pragma once

#include <QString>

class QIODevice;

namespace corvalt::platform {

// Writes the regular file `entry_name` at the top of the zip archive open at
// `archive_fd` (read from its start) into `out`; false, with the reason in
// `error`, when the archive is damaged, lacks that entry, holds more than one
// entry of that name (which one a reader takes is up to the reader), or it is
// larger than `max_bytes`. Nothing else of the archive is written anywhere.
bool extract_zip_entry(int archive_fd, const QString& entry_name, QIODevice& out, qint64 max_bytes,
                       QString* error);

}  // namespace corvalt::platform
