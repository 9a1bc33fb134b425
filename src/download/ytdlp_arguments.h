#pragma once

#include <QString>
#include <QStringList>

namespace corvalt {

// The command lines of the three stages of a run. Each ends with "--" and the
// address, so that no address can be read as an option.

// Learns the address's uploader and title without listing its entries.
QStringList channel_extraction_arguments(const QString& address);
// Lists the entries flat, each with its address and title.
QStringList list_extraction_arguments(const QString& address);
// Downloads one entry's best audio as MP3 at 192 kbit/s into the working folder,
// staging every file in `staging_folder` (relative to it) until it is finished.
QStringList entry_download_arguments(const QString& address, bool keep_download,
                                     const QString& staging_folder);

}  // namespace corvalt
