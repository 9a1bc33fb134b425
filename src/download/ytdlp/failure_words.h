// yt-dlp's failure messages in the user's own terms: the cause and, where the user can act, the
// fix.
#pragma once

#include <QString>

namespace corvalt {

// What a failure happened to: the address the user typed (a listing), or one
// of its videos. The same answer of a site reads differently for each.
struct FailureSubject {
    enum class Kind { Address, Video };
    Kind kind = Kind::Video;
    QString address;  // where the request went, when known: names the host
};

// One of yt-dlp's error messages (an "ERROR: " line without that prefix, or
// the last line of its traceback) as a short sentence that names the cause,
// starting in lower case to follow "Error: " or "Failed: Title: ". A message
// that no rule knows keeps yt-dlp's own words, without its command-line
// advice, extractor tag and Python details.
QString failure_words(const QString& message, const FailureSubject& subject);

// yt-dlp's own words of `message`, with what only a command-line user or a
// programmer could read cut off.
QString plain_message(const QString& message);

}  // namespace corvalt
