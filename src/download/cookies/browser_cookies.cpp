// The yt-dlp option that reads a chosen browser profile's cookies.
#include "download/cookies/browser_cookies.h"

#include "platform/fs_path.h"

namespace corvalt {

QStringList browser_cookie_arguments(const std::optional<BrowserProfile>& profile) {
    if (!profile) {
        return {};
    }
    // A folder, not a profile name: yt-dlp looks for names only in the usual
    // folders, and would pick the profile used last among several.
    return {QStringLiteral("--cookies-from-browser"),
            profile->browser + QLatin1Char(':') + platform::to_display(profile->folder)};
}

}  // namespace corvalt
