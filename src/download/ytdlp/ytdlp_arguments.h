#pragma once

#include <QString>
#include <QStringList>

namespace corvalt {

// The command lines of the three stages of a run. Addresses come after "--", or
// in a record that the child reads, so that no address can be read as an option.

// Learns the address's uploader and title without listing its entries.
QStringList channel_extraction_arguments(const QString& address);
// Lists the entries flat, each with its address and title.
QStringList list_extraction_arguments(const QString& address);
// Downloads the best audio of each entry of a playlist record (see
// entries_record()), in order, going on past an entry that fails; the run
// converts each download itself. Every file is made in the working folder (the
// run's staging) under the name the record gives its entry. The record is read
// from `record_file`, relative to the working folder.
QStringList loaded_download_arguments(const QString& record_file);
// The same for a child that starts before its entries are known: it reads the
// record from its standard input.
QStringList fed_download_arguments();

}  // namespace corvalt
