#pragma once

#include <QString>
#include <chrono>

namespace corvalt {

// When YouTube limits requests, the run waits before it asks again: the first
// pause (RunSettings::first_limit_pause), then each one twice as long as the one before, and after
// the last it gives up.
inline constexpr int kRequestLimitPauses = 4;

// "5 minutes", "1 minute", "90 seconds", "0.5 seconds".
QString pause_text(std::chrono::milliseconds pause);

}  // namespace corvalt
