#pragma once

#include "platform/ytdlp_process.h"

#include <QString>

namespace corvalt {

// Why a child that did its work badly failed, in the component's own words
// where it gave any.
QString failure_text(const platform::YtdlpExit& exit);

// The reason of an entry that the download child ended without a word about.
QString unreached_reason(const platform::YtdlpExit& exit);

}  // namespace corvalt
