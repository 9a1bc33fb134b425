// Which proxy variables' values the program refuses, and the line that says so.
#pragma once

#include "platform/proxy_setting.h"

#include <QString>
#include <optional>

namespace corvalt::tools {

// The line that refuses the value of `variable` with `fault`: it names the
// variable, never the value.
QString proxy_refusal(const QString& variable, const QString& fault);

// Why a download run may not start: every yt-dlp it runs reads the same proxy
// variables, for hosts that cannot be told in advance, and would go around or
// misuse a value the program refuses, in any of them. Nothing when no_proxy
// exempts every host.
std::optional<QString> run_proxy_refusal(const platform::ProxyEnvironment& environment);

}  // namespace corvalt::tools
