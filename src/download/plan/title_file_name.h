#pragma once

#include <QString>

namespace corvalt {

// The file name stem that yt-dlp makes of a title: full-width forms in place
// of the characters a file name should not hold, "_" between the numbers of a
// time ("12:30" gives "12_30"), no control characters, a line break as a space,
// "_" for a title that leaves nothing. The landing names each MP3 so, and so
// the plan finds under the same name an MP3 of the entry that yt-dlp named.
QString title_file_stem(const QString& title);

// The look-alike that stands in a file name for a character that FAT, exFAT,
// NTFS and SMB refuse there (`\ " * : < > ? |`), as yt-dlp writes it: a
// full-width form, or U+29F9 for the backslash; any other character itself.
QChar file_name_look_alike(QChar c);

// `stem` cut at a character's end so that its UTF-8 form takes at most
// `max_bytes`, since a file name holds 255 bytes at most.
QString fitted_stem(const QString& stem, int max_bytes);

}  // namespace corvalt
