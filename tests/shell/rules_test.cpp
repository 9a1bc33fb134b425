// Tests of the shell's plain rules.
#include "shell/asset_path.h"
#include "shell/home_folder.h"

#include <gtest/gtest.h>

namespace {

// Feeds fixed strings to two path rules, the default save folder and the resource folder, and
// compares the results without touching the file system.
struct SavePathCase {
    const char* home;
    const char* expected;
};

TEST(DefaultSavePath, JoinsDownloadsToTheHomeFolder) {
    // Trailing slashes are dropped before joining, so "/" gives "/Downloads" and not
    // "//Downloads"; an empty home falls back to a literal "~".
    const SavePathCase cases[] = {
        {"/home/ana", "/home/ana/Downloads"},
        {"/home/ana/", "/home/ana/Downloads"},
        {"/home/ana//", "/home/ana/Downloads"},
        {"/", "/Downloads"},
        {"", "~/Downloads"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corvalt::default_save_path(QString::fromUtf8(c.home)),
                  QString::fromUtf8(c.expected))
            << "home: " << c.home;
    }
}

TEST(ResourceFolder, IsTheExecutablesFolderOrShareCorvaltBesideBin) {
    EXPECT_EQ(corvalt::resource_folder_for(QStringLiteral("/tmp/build/src/shell")),
              QStringLiteral("/tmp/build/src/shell"));
    EXPECT_EQ(corvalt::resource_folder_for(QStringLiteral("/usr/bin")),
              QStringLiteral("/usr/share/corvalt"));
    // A trailing slash must not keep "bin" from being recognised.
    EXPECT_EQ(corvalt::resource_folder_for(QStringLiteral("/opt/x/bin/")),
              QStringLiteral("/opt/x/share/corvalt"));
}

}  // namespace
