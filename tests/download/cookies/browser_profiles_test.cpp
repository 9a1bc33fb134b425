// Which browser profiles the program offers for their cookies: temporary homes
// laid out as each browser, and each way of installing it, lays out its folders.
#include "download/cookies/browser_profiles.h"
#include "download/cookies/browser_cookies.h"
#include "support/qt_printers.h"
#include "support/temp_tree.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using corvalt::test::q;
namespace fs = std::filesystem;

struct Offered {
    const char* label;   // "{home}" stands for the temporary home
    const char* folder;  // below the home
};

struct Case {
    const char* what;
    std::vector<const char*> files;  // below the home, created empty
    std::vector<Offered> offered;
    const char* config_home = "";  // below the home; empty: the default
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"an empty home", {}, {}},
        {"a Firefox profile that holds no cookies yet",
         {".mozilla/firefox/a1.default/prefs.js"},
         {}},
        {"one Firefox profile",
         {".mozilla/firefox/profiles.ini", ".mozilla/firefox/k3j.default-release/cookies.sqlite"},
         {{"Firefox", ".mozilla/firefox/k3j.default-release"}}},
        {"two Firefox profiles",
         {".mozilla/firefox/b2.work/cookies.sqlite", ".mozilla/firefox/a1.default/cookies.sqlite"},
         {{"Firefox: a1.default", ".mozilla/firefox/a1.default"},
          {"Firefox: b2.work", ".mozilla/firefox/b2.work"}}},
        {"Firefox in each of its folders",
         {".config/mozilla/firefox/x.new/cookies.sqlite",
          ".mozilla/firefox/Profiles/p.old/cookies.sqlite",
          ".var/app/org.mozilla.firefox/config/mozilla/firefox/f1.default/cookies.sqlite",
          ".var/app/org.mozilla.firefox/.mozilla/firefox/f2.default/cookies.sqlite",
          "snap/firefox/common/.mozilla/firefox/s.default/cookies.sqlite"},
         {{"Firefox: x.new", ".config/mozilla/firefox/x.new"},
          {"Firefox: p.old", ".mozilla/firefox/Profiles/p.old"},
          {"Firefox (Flatpak): f1.default",
           ".var/app/org.mozilla.firefox/config/mozilla/firefox/f1.default"},
          {"Firefox (Flatpak): f2.default",
           ".var/app/org.mozilla.firefox/.mozilla/firefox/f2.default"},
          {"Firefox (Snap): s.default", "snap/firefox/common/.mozilla/firefox/s.default"}}},
        {"the Chromium-based browsers in their usual folders",
         {".config/vivaldi/Default/Cookies", ".config/opera/Cookies",
          ".config/microsoft-edge/Default/Cookies",
          ".config/BraveSoftware/Brave-Browser/Default/Cookies",
          ".config/google-chrome/Default/Network/Cookies", ".config/chromium/Default/Cookies"},
         {{"Chromium", ".config/chromium/Default"},
          {"Chrome", ".config/google-chrome/Default"},
          {"Brave", ".config/BraveSoftware/Brave-Browser/Default"},
          {"Edge", ".config/microsoft-edge/Default"},
          {"Opera", ".config/opera"},
          {"Vivaldi", ".config/vivaldi/Default"}}},
        {"Chromium's profiles, without its own",
         {".config/chromium/Local State", ".config/chromium/Default/Cookies",
          ".config/chromium/Profile 1/Network/Cookies", ".config/chromium/System Profile/Cookies",
          ".config/chromium/Guest Profile/Cookies", ".config/chromium/Profile 2/Preferences"},
         {{"Chromium: Default", ".config/chromium/Default"},
          {"Chromium: Profile 1", ".config/chromium/Profile 1"}}},
        {"Flatpak builds",
         {".var/app/org.chromium.Chromium/config/chromium/Default/Cookies",
          ".var/app/com.google.Chrome/config/google-chrome/Default/Cookies",
          ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default/Cookies",
          ".var/app/com.microsoft.Edge/config/microsoft-edge/Default/Cookies",
          ".var/app/com.opera.Opera/config/opera/Default/Cookies",
          ".var/app/com.vivaldi.Vivaldi/config/vivaldi/Default/Cookies"},
         {{"Chromium (Flatpak)", ".var/app/org.chromium.Chromium/config/chromium/Default"},
          {"Chrome (Flatpak)", ".var/app/com.google.Chrome/config/google-chrome/Default"},
          {"Brave (Flatpak)",
           ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default"},
          {"Edge (Flatpak)", ".var/app/com.microsoft.Edge/config/microsoft-edge/Default"},
          {"Opera (Flatpak)", ".var/app/com.opera.Opera/config/opera"},
          {"Vivaldi (Flatpak)", ".var/app/com.vivaldi.Vivaldi/config/vivaldi/Default"}}},
        {"Snap builds",
         {"snap/chromium/common/chromium/Default/Cookies",
          "snap/brave/current/.config/BraveSoftware/Brave-Browser/Default/Cookies",
          "snap/opera/current/.config/opera/Network/Cookies",
          "snap/vivaldi/current/.config/vivaldi/Default/Cookies"},
         {{"Chromium (Snap)", "snap/chromium/common/chromium/Default"},
          {"Brave (Snap)", "snap/brave/current/.config/BraveSoftware/Brave-Browser/Default"},
          {"Opera (Snap)", "snap/opera/current/.config/opera"},
          {"Vivaldi (Snap)", "snap/vivaldi/current/.config/vivaldi/Default"}}},
        {"a usual and a Snap Firefox",
         {".mozilla/firefox/a.default/cookies.sqlite",
          "snap/firefox/common/.mozilla/firefox/b.default/cookies.sqlite"},
         {{"Firefox: a.default", ".mozilla/firefox/a.default"},
          {"Firefox (Snap): b.default", "snap/firefox/common/.mozilla/firefox/b.default"}}},
        {"two profile folders of one name",
         {".config/mozilla/firefox/a.default/cookies.sqlite",
          ".mozilla/firefox/a.default/cookies.sqlite"},
         {{"Firefox: a.default ({home}/.config/mozilla/firefox/a.default)",
           ".config/mozilla/firefox/a.default"},
          {"Firefox: a.default ({home}/.mozilla/firefox/a.default)",
           ".mozilla/firefox/a.default"}}},
        {"profiles yt-dlp would read as another folder",
         {".mozilla/firefox/a.$HOME/cookies.sqlite", ".mozilla/firefox/b::c/cookies.sqlite",
          ".mozilla/firefox/c\nd/cookies.sqlite", ".mozilla/firefox/ok.default/cookies.sqlite"},
         {{"Firefox", ".mozilla/firefox/ok.default"}}},
        {"the configuration elsewhere",
         {"cfg/chromium/Default/Cookies", ".config/google-chrome/Default/Cookies"},
         {{"Chromium", "cfg/chromium/Default"}},
         "cfg"},
    };
    return all;
}

TEST(BrowserProfiles, OffersEachProfileFoundInTheBrowsersFolders) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const corvalt::test::TempTree home;
        for (const char* file : c.files) {
            home.file(file);
        }
        const fs::path config = *c.config_home ? home.root() / c.config_home : fs::path();
        const auto profiles = corvalt::find_browser_profiles(home.root(), config);
        std::vector<std::pair<QString, fs::path>> got;
        for (const auto& profile : profiles) {
            got.emplace_back(profile.label, profile.folder);
        }
        std::vector<std::pair<QString, fs::path>> want;
        for (const Offered& offered : c.offered) {
            want.emplace_back(
                q(offered.label).replace(q("{home}"), QString::fromStdString(home.root().string())),
                home.root() / offered.folder);
        }
        EXPECT_EQ(got, want);
    }
}

TEST(BrowserProfiles, EachIsPassedToYtdlpAsItsBrowserAndItsFolder) {
    const corvalt::test::TempTree home;
    home.file("snap/firefox/common/.mozilla/firefox/s.default/cookies.sqlite");
    home.file(".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default/Cookies");
    const auto profiles = corvalt::find_browser_profiles(home.root());
    ASSERT_EQ(profiles.size(), 2u);
    const QString root = QString::fromStdString(home.root().string());
    EXPECT_EQ(
        corvalt::browser_cookie_arguments(profiles[0]),
        QStringList({q("--cookies-from-browser"),
                     q("firefox:") + root + q("/snap/firefox/common/.mozilla/firefox/s.default")}));
    EXPECT_EQ(corvalt::browser_cookie_arguments(profiles[1]),
              QStringList({q("--cookies-from-browser"),
                           q("brave:") + root +
                               q("/.var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/"
                                 "Default")}));
    EXPECT_EQ(corvalt::browser_cookie_arguments(std::nullopt), QStringList());
}

}  // namespace
