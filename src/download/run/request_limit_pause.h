#pragma once

namespace corvalt {

// When YouTube limits requests, the run waits before it asks again: the first
// pause (RunSettings::first_limit_pause), then each one twice as long as the one before, and after
// the last it gives up.
inline constexpr int kRequestLimitPauses = 4;

}  // namespace corvalt
