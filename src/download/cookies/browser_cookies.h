#pragma once

#include "download/cookies/browser_profiles.h"
#include "platform/ytdlp_process.h"

#include <QStringList>
#include <optional>

namespace corvalt {

// The option that has yt-dlp read the cookies of `profile` itself, from the
// profile's own folder; none without a profile. The program never reads them.
QStringList browser_cookie_arguments(const std::optional<BrowserProfile>& profile);

// Starts every child through `inner` with the browser's cookies, so that each
// yt-dlp of a run, listings and downloads alike, is signed in the same way.
class CookieReadingRunner final : public platform::YtdlpRunner {
public:
    CookieReadingRunner(platform::YtdlpRunner& inner, std::optional<BrowserProfile> profile)
        : inner_(inner), leading_(browser_cookie_arguments(profile)) {}

    std::unique_ptr<platform::YtdlpChild> start(const QStringList& arguments,
                                                const QString& working_dir,
                                                platform::ChildOutput output) override {
        return inner_.start(leading_ + arguments, working_dir, output);
    }
    std::unique_ptr<platform::YtdlpFedChild> start_fed(const QStringList& arguments,
                                                       const QString& working_dir) override {
        return inner_.start_fed(leading_ + arguments, working_dir);
    }

private:
    platform::YtdlpRunner& inner_;
    QStringList leading_;
};

}  // namespace corvalt
