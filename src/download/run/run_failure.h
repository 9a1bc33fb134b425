#pragma once

#include "platform/ytdlp_process.h"

#include <QString>
#include <stdexcept>

namespace corvalt {

// A failure that ends a download run; its text follows "Error: " in the log.
class RunFailure : public std::runtime_error {
public:
    explicit RunFailure(const QString& text) : std::runtime_error(text.toUtf8().toStdString()) {}
};

// Stop was clicked while a child worked on what reports no progress (a
// listing, a conversion, a wait): the run ends there without a word, as it
// does when the stop comes between entries.
struct StopWhileQuiet {};

// Why a child that did its work badly failed, in the component's own words
// where it gave any.
QString failure_text(const platform::YtdlpExit& exit);

}  // namespace corvalt
