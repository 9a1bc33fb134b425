#pragma once

#include "download/cookies/browser_profiles.h"

#include <QComboBox>
#include <functional>
#include <optional>
#include <vector>

namespace corvalt {

// The "Browser cookies:" drop-down: "None", then each browser profile found
// at start, by its label. It starts at "None" at every start.
class BrowserCookiesBox final : public QComboBox {
public:
    BrowserCookiesBox(std::vector<BrowserProfile> profiles, QWidget* parent);

    // The chosen profile; none for "None".
    std::optional<BrowserProfile> choice() const;
    const std::vector<BrowserProfile>& profiles() const { return profiles_; }

    // Called once, the first time a browser is chosen.
    std::function<void()> on_first_choice;

private:
    std::vector<BrowserProfile> profiles_;
    bool chosen_before_ = false;
};

// The log line of the first choice of a browser.
QString browser_cookies_note();

}  // namespace corvalt
