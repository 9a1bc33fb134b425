// Files whose owner, group, mode or other names a replaced file would not keep
// are left as they are, each with its reason; tagged files keep all three.
// Run by an ordinary user (a spare uid under root, through setpriv) and by root.
#include "coverart/cover_image.h"
#include "coverart/mp3_fixture.h"
#include "coverart/tagging_job.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace corvalt::test;

// A uid and two gids that no account on the machine has.
constexpr uid_t kUser = 64321;
constexpr gid_t kGroup = 64321;
constexpr gid_t kSecondGroup = 64322;
constexpr gid_t kOtherGroup = 64323;

std::string small_mp3() {
    const std::string title = std::string("\0Title", 6);
    const std::string frame =
        "TIT2" + size_field(title.size(), true) + std::string(2, '\0') + title;
    return "ID3" + std::string("\4\0\0", 3) + size_field(frame.size() + 64, true) + frame +
           std::string(64, '\0') + mpeg_frames();
}

struct Row {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool linked;          // a second name beside it
    const char* refused;  // nullptr: tagged
};

struct Made {
    fs::path file;
    std::string bytes;
};

Made make_file(const fs::path& folder, const Row& row) {
    Made made{folder / (std::string(row.name) + ".bin"), small_mp3()};
    // Named so that the walk of the folder finds it, the other name not.
    made.file.replace_extension(".mp3");
    write_bytes(made.file, made.bytes);
    EXPECT_EQ(::chown(made.file.c_str(), row.owner, row.group), 0);
    EXPECT_EQ(::chmod(made.file.c_str(), row.mode), 0);
    if (row.linked) {
        fs::create_hard_link(made.file, folder / (std::string(row.name) + ".other-name"));
    }
    return made;
}

// What became of each file: its reason, or that it was tagged keeping owner,
// group and mode (and, with a second name, both names holding the same bytes).
void check(const Row& row, const Made& made, const std::optional<std::string>& reason) {
    SCOPED_TRACE(row.name);
    struct stat now {};
    ASSERT_EQ(::stat(made.file.c_str(), &now), 0);
    EXPECT_EQ(now.st_uid, row.owner);
    EXPECT_EQ(now.st_gid, row.group);
    EXPECT_EQ(now.st_mode & 07777, row.mode);
    if (row.refused) {
        EXPECT_EQ(reason, std::string(row.refused));
        EXPECT_TRUE(read_bytes(made.file) == made.bytes) << "left alone but changed";
    } else {
        EXPECT_EQ(reason, std::nullopt);
        const auto tag = parse_id3v2(read_bytes(made.file));
        ASSERT_TRUE(tag);
        EXPECT_EQ(pictures_of(*tag).size(), 1u);
    }
}

std::string cover_bytes() {
    return std::string(500, 'c');
}

TEST(OwnershipAsAnOrdinaryUser, ProtectedFilesAreLeftAloneWithTheirReason) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the job as a spare uid";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    }
    if (::getpwuid(kUser) != nullptr || ::getgrgid(kOtherGroup) != nullptr) {
        GTEST_SKIP() << "uid " << kUser << " or its groups belong to an account here";
    }
    const Row rows[] = {
        {"read-only", 0444, kUser, kGroup, false, "it is read-only"},
        {"writable-by-all-of-root", 0666, 0, 0, false, "it belongs to another user"},
        {"of-a-group-not-mine", 0664, kUser, kOtherGroup, false, "it belongs to another user"},
        {"hard-linked", 0644, kUser, kGroup, true, "it has other names (hard links)"},
        {"mine", 0640, kUser, kGroup, false, nullptr},
        {"of-my-second-group", 02664, kUser, kSecondGroup, false, nullptr},
    };
    TempTree tree;
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    const fs::path folder = tree.folder("music");
    ASSERT_EQ(::chown(folder.c_str(), kUser, kGroup), 0);
    const fs::path image = tree.file("cover.png", cover_bytes());
    ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
    std::vector<Made> made;
    for (const Row& row : rows) {
        made.push_back(make_file(folder, row));
    }

    QProcess job;
    job.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=%1").arg(kUser), QStringLiteral("--regid=%1").arg(kGroup),
               QStringLiteral("--groups=%1").arg(kSecondGroup), QStringLiteral("--"),
               QString::fromUtf8(CORVALT_COVERART_RUNNER), QString::fromStdString(folder.string()),
               QString::fromStdString(image.string())});
    ASSERT_TRUE(job.waitForFinished(60000));
    const QString log = QString::fromUtf8(job.readAllStandardError());

    for (size_t i = 0; i < made.size(); ++i) {
        const QString prefix = QStringLiteral("Failed: ") +
                               QString::fromStdString(made[i].file.string()) + QStringLiteral(": ");
        std::optional<std::string> reason;
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix)) {
                reason = line.mid(prefix.size()).toStdString();
            }
        }
        check(rows[i], made[i], reason);
    }
}

TEST(OwnershipAsRoot, OwnerAndGroupAreKeptAndOnlyFilesWithoutWriteBitsOrWithOtherNamesStay) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    const Row rows[] = {
        {"no-write-bit", 0444, 0, 0, false, "it is read-only"},
        {"of-another-user", 04604, kUser, kOtherGroup, false, nullptr},
        {"hard-linked", 0644, 0, 0, true, "it has other names (hard links)"},
    };
    TempTree tree;
    const auto cover = corvalt::coverart::load_cover_image(tree.file("cover.png", cover_bytes()));
    for (const Row& row : rows) {
        const Made made = make_file(tree.root(), row);
        check(row, made, corvalt::coverart::tag_file(made.file, cover));
    }
}

}  // namespace
