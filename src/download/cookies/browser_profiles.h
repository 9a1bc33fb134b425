#pragma once

#include <QString>
#include <filesystem>
#include <vector>

namespace corvalt {

// Where a browser was installed from: each keeps its profiles in folders of its own.
enum class BrowserInstall { Usual, Flatpak, Snap };

// One browser profile whose cookies yt-dlp can read.
struct BrowserProfile {
    QString browser;       // yt-dlp's name for the browser: "firefox", "chromium", ...
    QString browser_name;  // as people call it: "Firefox", "Chromium", ...
    BrowserInstall install = BrowserInstall::Usual;
    QString profile;               // the profile folder's own name
    std::filesystem::path folder;  // the profile folder, absolute
    QString label;                 // how the program offers it

    bool operator==(const BrowserProfile&) const = default;
};

// The profiles of Firefox, Chromium, Chrome, Brave, Edge, Opera and Vivaldi
// below `home`, in their usual, Flatpak and Snap folders, in that order of
// browsers and installs. `config_home` is where the usual installs keep their
// configuration (empty: home/.config). A profile counts once it holds a cookie
// database. Labels name the install when it is not the usual one, and the
// profile when its browser has more than one.
std::vector<BrowserProfile> find_browser_profiles(const std::filesystem::path& home,
                                                  const std::filesystem::path& config_home = {});

// Whether yt-dlp takes `folder` unchanged as the profile in --cookies-from-browser:
// it expands "$" and "~", splits at "::" and trims white space before the path.
bool cookie_profile_keeps(const std::filesystem::path& folder);

}  // namespace corvalt
