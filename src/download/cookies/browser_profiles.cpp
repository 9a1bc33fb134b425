// Finds the browser profiles a user can choose for signed-in downloads.
#include "download/cookies/browser_profiles.h"

#include "platform/fs_path.h"

#include <algorithm>
#include <array>
#include <map>

namespace corvalt {

namespace fs = std::filesystem;

namespace {

enum class Base { Home, Config };

struct Place {
    BrowserInstall install;
    Base base;
    const char* relative;
};

struct Browser {
    const char* browser;
    const char* name;
    // Chromium-based browsers keep "Default", "Profile 1" and so on in their
    // folder; Opera's folder is its one profile; Firefox's profiles are
    // folders with random names, also below "Profiles".
    enum class Layout { Firefox, Chromium, Single } layout;
    std::vector<Place> places;
};

using enum BrowserInstall;

// Where each build keeps its profiles. yt-dlp knows only some of these places,
// and older releases fewer; the run names the profile's own folder, so any of
// them serves.
const std::array<Browser, 7> kBrowsers{
    Browser{"firefox",
            "Firefox",
            Browser::Layout::Firefox,
            {{Usual, Base::Config, "mozilla/firefox"},
             {Usual, Base::Home, ".mozilla/firefox"},
             {Flatpak, Base::Home, ".var/app/org.mozilla.firefox/config/mozilla/firefox"},
             {Flatpak, Base::Home, ".var/app/org.mozilla.firefox/.mozilla/firefox"},
             {Snap, Base::Home, "snap/firefox/common/.mozilla/firefox"}}},
    Browser{"chromium",
            "Chromium",
            Browser::Layout::Chromium,
            {{Usual, Base::Config, "chromium"},
             {Flatpak, Base::Home, ".var/app/org.chromium.Chromium/config/chromium"},
             {Snap, Base::Home, "snap/chromium/common/chromium"}}},
    Browser{"chrome",
            "Chrome",
            Browser::Layout::Chromium,
            {{Usual, Base::Config, "google-chrome"},
             {Flatpak, Base::Home, ".var/app/com.google.Chrome/config/google-chrome"}}},
    Browser{"brave",
            "Brave",
            Browser::Layout::Chromium,
            {{Usual, Base::Config, "BraveSoftware/Brave-Browser"},
             {Flatpak, Base::Home, ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser"},
             {Snap, Base::Home, "snap/brave/current/.config/BraveSoftware/Brave-Browser"}}},
    Browser{"edge",
            "Edge",
            Browser::Layout::Chromium,
            {{Usual, Base::Config, "microsoft-edge"},
             {Flatpak, Base::Home, ".var/app/com.microsoft.Edge/config/microsoft-edge"}}},
    Browser{"opera",
            "Opera",
            Browser::Layout::Single,
            {{Usual, Base::Config, "opera"},
             {Flatpak, Base::Home, ".var/app/com.opera.Opera/config/opera"},
             {Snap, Base::Home, "snap/opera/current/.config/opera"}}},
    Browser{"vivaldi",
            "Vivaldi",
            Browser::Layout::Chromium,
            {{Usual, Base::Config, "vivaldi"},
             {Flatpak, Base::Home, ".var/app/com.vivaldi.Vivaldi/config/vivaldi"},
             {Snap, Base::Home, "snap/vivaldi/current/.config/vivaldi"}}},
};

// Anything of that name counts, even what is no database: yt-dlp would try it,
// and a run then says why it could not be read.
bool has_entry(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool holds_cookies(const fs::path& folder, Browser::Layout layout) {
    if (layout == Browser::Layout::Firefox) {
        return has_entry(folder / "cookies.sqlite");
    }
    return has_entry(folder / "Cookies") || has_entry(folder / "Network" / "Cookies");
}

std::vector<fs::path> sorted_subfolders(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_directory(error)) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<fs::path> profile_folders(const fs::path& root, Browser::Layout layout) {
    std::vector<fs::path> candidates;
    switch (layout) {
        case Browser::Layout::Firefox:
            candidates = sorted_subfolders(root);
            for (const fs::path& inner : sorted_subfolders(root / "Profiles")) {
                candidates.push_back(inner);
            }
            break;
        case Browser::Layout::Chromium:
            for (const fs::path& folder : sorted_subfolders(root)) {
                // Chromium's own, with no one signed in.
                const auto name = folder.filename();
                if (name != "System Profile" && name != "Guest Profile") {
                    candidates.push_back(folder);
                }
            }
            break;
        case Browser::Layout::Single:
            if (holds_cookies(root, layout) || holds_cookies(root / "Default", layout)) {
                return {root};
            }
            return {};
    }
    std::vector<fs::path> found;
    for (const fs::path& folder : candidates) {
        if (holds_cookies(folder, layout)) {
            found.push_back(folder);
        }
    }
    return found;
}

bool already_listed(const std::vector<BrowserProfile>& listed, const fs::path& folder) {
    return std::any_of(listed.begin(), listed.end(), [&](const BrowserProfile& profile) {
        std::error_code error;
        return fs::equivalent(profile.folder, folder, error);
    });
}

QString install_suffix(BrowserInstall install) {
    switch (install) {
        case Usual:
            break;
        case Flatpak:
            return QStringLiteral(" (Flatpak)");
        case Snap:
            return QStringLiteral(" (Snap)");
    }
    return QString();
}

void give_labels(std::vector<BrowserProfile>& profiles) {
    std::map<QString, int> per_browser;
    for (const BrowserProfile& profile : profiles) {
        ++per_browser[profile.browser];
    }
    std::map<QString, int> per_label;
    for (BrowserProfile& profile : profiles) {
        profile.label = profile.browser_name + install_suffix(profile.install);
        if (per_browser[profile.browser] > 1 && !profile.profile.isEmpty()) {
            profile.label += QStringLiteral(": ") + profile.profile;
        }
        ++per_label[profile.label];
    }
    // Two folders of one name in two places of one install.
    for (BrowserProfile& profile : profiles) {
        if (per_label[profile.label] > 1) {
            profile.label += QStringLiteral(" (%1)").arg(platform::to_display(profile.folder));
        }
    }
}

}  // namespace

std::vector<BrowserProfile> find_browser_profiles(const fs::path& home,
                                                  const fs::path& config_home) {
    const fs::path config = config_home.empty() ? home / ".config" : config_home;
    std::vector<BrowserProfile> profiles;
    for (const Browser& browser : kBrowsers) {
        for (const Place& place : browser.places) {
            const fs::path root = (place.base == Base::Home ? home : config) / place.relative;
            for (const fs::path& folder : profile_folders(root, browser.layout)) {
                if (!cookie_profile_keeps(folder) || already_listed(profiles, folder)) {
                    continue;
                }
                BrowserProfile profile;
                profile.browser = QString::fromLatin1(browser.browser);
                profile.browser_name = QString::fromLatin1(browser.name);
                profile.install = place.install;
                if (browser.layout != Browser::Layout::Single) {
                    profile.profile = platform::to_display(folder.filename());
                }
                profile.folder = folder;
                profiles.push_back(std::move(profile));
            }
        }
    }
    give_labels(profiles);
    return profiles;
}

bool cookie_profile_keeps(const fs::path& folder) {
    const QString text = platform::to_display(folder);
    if (!folder.is_absolute() || platform::to_fs_path(text) != folder) {
        return false;
    }
    const bool has_control = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
    return !has_control && !text.contains(QLatin1Char('$')) && !text.contains(QStringLiteral("::"));
}

}  // namespace corvalt
