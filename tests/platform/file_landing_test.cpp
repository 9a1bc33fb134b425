// The file-system layers under a download run's moves: the move that never
// replaces, and how a folder compares names. Real files; a tmpfs where a second
// file system or a full disk is needed, as root.
#include "platform/name_comparison.h"
#include "platform/no_replace_move.h"
#include "platform/own_leftovers.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QProcess>
#include <fstream>
#include <sstream>

namespace {

using corvalt::test::TempTree;
namespace fs = std::filesystem;
namespace platform = corvalt::platform;
using Move = platform::NoReplaceMove::Result;

// Each test sets up real files, calls the platform layer and then looks at what is left on disk,
// since a wrong result code matters less than a lost or replaced file. The moves and the probes
// work on open descriptors, which the tests open and close themselves. The MP3 cases are all cut
// from or added to one file that FFmpeg makes, and the staging tests build their own cache folder,
// with leftovers or links in it, before they ask for a run's folder.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The temporary stream is closed at the end of the statement, so the bytes can be read back at
// once. An existing file is emptied first, which the loops below need when they reuse a name.
void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The caller owns the descriptor. O_DIRECTORY refuses anything but a folder, and O_CLOEXEC keeps
// the descriptor out of the programs the tests start.
int folder_fd(const fs::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A tmpfs of `size` at `point`, unmounted with the object; none without root.
class SmallDisk {
public:
    SmallDisk(const fs::path& point, const char* size) : point_(point) {
        fs::create_directories(point);
        // Only exit code 0 counts as mounted. QProcess::execute returns a negative number when the
        // program cannot start or crashes, so a system without `mount` ends up here as not mounted
        // too.
        mounted_ = QProcess::execute(
                       QStringLiteral("mount"),
                       {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                        QStringLiteral("size=%1").arg(QString::fromLatin1(size)),
                        QStringLiteral("tmpfs"), QString::fromStdString(point.string())}) == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            // The lazy option detaches the disk even if a descriptor on it is still open.
            QProcess::execute(QStringLiteral("umount"),
                              {QStringLiteral("-l"), QString::fromStdString(point_.string())});
        }
    }
    bool mounted() const { return mounted_; }

private:
    fs::path point_;
    bool mounted_ = false;
};

TEST(NoReplaceMove, MovesOntoAFreeNameOnlyAndNeverThroughALink) {
    TempTree tree;
    const fs::path from = tree.folder("staging");
    const fs::path to = tree.folder("channel");
    write(to / "Taken.mp3", "the user's");
    // The link's target does not exist. A move that followed the link would create outside.txt,
    // which the last check would find.
    fs::create_symlink(tree.root() / "outside.txt", to / "Link.mp3");
    const int from_fd = folder_fd(from);
    const int to_fd = folder_fd(to);
    struct Case {
        const char* target;
        Move result;
    };
    for (const Case& c : {Case{"Free.mp3", Move::Moved}, Case{"Taken.mp3", Move::NameTaken},
                          Case{"Link.mp3", Move::NameTaken}}) {
        SCOPED_TRACE(c.target);
        // Written anew for each target, because a successful move takes the source away.
        write(from / "entry-0.mp3", "made by the run");
        EXPECT_EQ(platform::move_without_replacing(from_fd, "entry-0.mp3", to_fd, c.target).result,
                  c.result);
        // The source is gone exactly when the move reports success; a taken name must leave it in
        // place for another try.
        EXPECT_EQ(fs::exists(from / "entry-0.mp3"), c.result != Move::Moved);
    }
    EXPECT_EQ(read(to / "Free.mp3"), "made by the run");
    EXPECT_EQ(read(to / "Taken.mp3"), "the user's");
    EXPECT_TRUE(fs::is_symlink(to / "Link.mp3"));
    EXPECT_FALSE(fs::exists(tree.root() / "outside.txt"));
    ::close(from_fd);
    ::close(to_fd);
}

TEST(NoReplaceMove, OntoAnotherFileSystemCopiesAndAFullOneKeepsNothing) {
    TempTree tree;
    // Declared after `tree` and so destroyed before it: the disk is unmounted before the tree that
    // holds its mount point goes.
    SmallDisk disk(tree.root() / "disk", "64k");
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs takes root";
    }
    const fs::path from = tree.folder("staging");
    const int from_fd = folder_fd(from);
    const int to_fd = folder_fd(tree.root() / "disk");
    write(tree.root() / "disk/Taken.mp3", "the user's");
    write(from / "small.mp3", std::string(20000, 's'));
    write(from / "taken.mp3", "the run's");
    // 100000 bytes are more than the whole disk of 65536, so this copy has to run out of space
    // however little the other files take.
    write(from / "big.mp3", std::string(100000, 'b'));

    // A rename cannot cross file systems, so this move has to copy the bytes and then remove the
    // source.
    EXPECT_EQ(platform::move_without_replacing(from_fd, "small.mp3", to_fd, "Small.mp3").result,
              Move::Moved);
    EXPECT_EQ(read(tree.root() / "disk/Small.mp3"), std::string(20000, 's'));
    EXPECT_FALSE(fs::exists(from / "small.mp3"));
    EXPECT_EQ(platform::move_without_replacing(from_fd, "taken.mp3", to_fd, "Taken.mp3").result,
              Move::NameTaken);
    EXPECT_EQ(read(tree.root() / "disk/Taken.mp3"), "the user's");
    const auto full = platform::move_without_replacing(from_fd, "big.mp3", to_fd, "Big.mp3");
    EXPECT_EQ(full.result, Move::Failed);
    EXPECT_EQ(full.error, ENOSPC);
    // The run's only copy must outlive a failed move.
    EXPECT_TRUE(fs::exists(from / "big.mp3"));
    // Lists the whole disk, so that a partial copy would be found under a temporary name as well
    // as under Big.mp3. A set, because a folder is listed in no fixed order.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree.root() / "disk")) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"Small.mp3", "Taken.mp3"}));
    ::close(from_fd);
    ::close(to_fd);
}

TEST(NameComparison, FoldsCaseAndComposesOnlyWhereTheFileSystemDoes) {
    TempTree tree;
    const int fd = folder_fd(tree.root());
    // The kind of file system answers: no probe file is made in the folder.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, tree.root().c_str(), IN_CREATE), 0);
    const platform::NameComparison here = platform::name_comparison_of(fd);
    char event[sizeof(inotify_event) + 256];
    EXPECT_LT(::read(watch, event, sizeof event), 0) << "a file was made in the folder";
    ::close(watch);
    ::close(fd);
    // This folder's file system, ext4 or tmpfs, tells every byte apart.
    EXPECT_FALSE(here.ignores_case);
    EXPECT_FALSE(here.normalises);
    EXPECT_NE(here.key(QStringLiteral("Intro.mp3")), here.key(QStringLiteral("INTRO.mp3")));
    EXPECT_TRUE(fs::is_empty(tree.root()));  // the probe is gone
    const platform::NameComparison blind{true, false};
    EXPECT_EQ(blind.key(QStringLiteral("Intro.mp3")), blind.key(QStringLiteral("INTRO.mp3")));
    EXPECT_EQ(blind.key(QStringLiteral("Caf\u00e9")), blind.key(QStringLiteral("CAFE\u0301")));
    EXPECT_NE(blind.key(QStringLiteral("Intro.mp3")), blind.key(QStringLiteral("Intro.ogg")));
}

// Only what the program itself makes under its hidden names goes, and only
// when no live run holds it; nothing is followed or waited on.
TEST(OwnLeftovers, GoOnlyWhenTheProgramsOwnAndUnheld) {
    TempTree tree;
    const fs::path folder = tree.folder("channel");
    write(tree.root() / "outside.mp3", "the user's");
    const std::string probe = ".corvalt-names-ab12cd34-xe\xCC\x81";
    const std::string composed_probe = ".corvalt-names-ab12cd34-x\xC3\xA9";
    struct Case {
        std::string name;
        enum Kind { File, Held, Link, Pipe, Folder, OtherUser } kind;
        bool goes;
    };
    const Case cases[] = {
        {".corvalt-move-ab12cd34", Case::File, true},
        {probe, Case::File, true},
        {composed_probe, Case::File, true},
        {".corvalt-move-zz99yy88", Case::Held, false},
        {".corvalt-move-AB12CD34", Case::File, false},
        {".corvalt-move-ab12cd345", Case::File, false},
        {".corvalt-move-ab12cd34.mp3", Case::File, false},
        {".corvalt-names-ab12cd34-x", Case::File, false},
        {"corvalt-move-ab12cd34", Case::File, false},
        {".corvalt-move-11112222", Case::Link, false},
        {".corvalt-move-33334444", Case::Pipe, false},
        {".corvalt-move-55556666", Case::Folder, false},
        {".corvalt-move-77778888", Case::OtherUser, false},
    };
    const bool root = ::geteuid() == 0;
    int held = -1;
    for (const Case& c : cases) {
        const fs::path path = folder / c.name;
        switch (c.kind) {
            case Case::File:
            case Case::OtherUser:
                write(path, "left");
                break;
            case Case::Held:
                write(path, "being written");
                held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(::flock(held, LOCK_EX), 0);
                break;
            case Case::Link:
                fs::create_symlink(tree.root() / "outside.mp3", path);
                break;
            case Case::Pipe:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
            case Case::Folder:
                fs::create_directory(path);
                break;
        }
        if (c.kind == Case::OtherUser && root) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
    }
    const int fd = folder_fd(folder);
    platform::remove_own_leftovers(fd);
    ::close(fd);
    ::close(held);
    for (const Case& c : cases) {
        if (c.kind == Case::OtherUser && !root) {
            continue;  // a file of another user takes root to make
        }
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!fs::exists(fs::symlink_status(folder / c.name)), c.goes);
    }
    EXPECT_EQ(read(tree.root() / "outside.mp3"), "the user's");
}

}  // namespace
