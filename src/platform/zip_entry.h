#pragma once

#include <QString>

class QIODevice;

namespace corvalt::platform {

// Writes the regular file `entry_name` at the top of the zip archive `archive`
// into `out`; false, with the reason in `error`, when the archive is damaged,
// lacks that entry or it is larger than `max_bytes`. Nothing else of the
// archive is written anywhere.
bool extract_zip_entry(const QString& archive, const QString& entry_name, QIODevice& out,
                       qint64 max_bytes, QString* error);

}  // namespace corvalt::platform
