// Tests of finding and sorting MP3 files.
#include "library/mp3_scan.h"
#include "platform/staging.h"
#include "support/pipes_and_sockets.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using corvalt::library::Mp3Listing;
using corvalt::library::scan_mp3_folder;
using corvalt::test::make_named_pipe;
using corvalt::test::make_socket;
using corvalt::test::TempTree;

// Runs scan_mp3_folder on real temporary trees to pin down which entries count as MP3 files, how
// they are sorted and which folders are walked. A listing's paths begin with the folder as it was
// given, and its captions are the parts below that folder, so most tests compare captions. They
// are copied into strings here, in row order, and so outlive a temporary listing. Name and order
// rules run from a table, while links, pipes, sockets and odd folder texts have tests of their
// own. The unreadable-folder test scans in a forked child, because file modes do not hold root
// back.
std::vector<std::string> captions(const Mp3Listing& listing) {
    std::vector<std::string> out;
    for (std::size_t row = 0; row < listing.paths.size(); ++row) {
        out.emplace_back(listing.caption(row));
    }
    return out;
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
// The files are created in the tree, and listed gives the expected captions in exact order.
struct OrderCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> listed;
};

class ScanOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ScanOrder, ListsMp3NamesInCodePointOrder) {
    const TempTree tree;
    for (const auto& file : GetParam().files) {
        tree.file(file);
    }
    const Mp3Listing listing = scan_mp3_folder(tree.root());
    EXPECT_EQ(captions(listing), GetParam().listed);
    for (std::size_t row = 0; row < listing.paths.size(); ++row) {
        // A path is the folder's text, one slash and the caption, with nothing resolved or
        // rewritten.
        EXPECT_EQ(listing.paths[row], tree.root().native() + "/" + GetParam().listed[row]);
    }
}

// Held as a std::string so that the table can join it with +, and taken from the platform code so
// that the cases follow a change of the name.
const std::string kStaging = corvalt::platform::kStagingFolderName;

// Sorting compares the whole relative path, not folder by folder: '-' (2D), '.' (2E), '/' (2F) and
// '2' (32) put Live-2.mp3, Live.mp3, Live/x.mp3 and Live2.mp3 in that order. Likewise "10" comes
// before "9", and capitals before small letters. A staging folder is skipped at any depth, but a
// file whose name merely starts like it is listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanOrder,
    ::testing::Values(
        OrderCase{"LetterCaseOfTheEnding",
                  {"b.MP3", "A.mp3", "c.Mp3", "d.mp3.txt", "e.wav", "f.mP3"},
                  {"A.mp3", "b.MP3", "c.Mp3", "f.mP3"}},
        OrderCase{"SlashBetweenFullStopAndDigits",
                  {"Live.mp3", "Live2.mp3", "Live-2.mp3", "Live/x.mp3"},
                  {"Live-2.mp3", "Live.mp3", "Live/x.mp3", "Live2.mp3"}},
        OrderCase{"NoFoldingNoNaturalNumbers",
                  {"apple.mp3", "Zebra.mp3", "9.mp3", "10.mp3", "a b.mp3"},
                  {"10.mp3", "9.mp3", "Zebra.mp3", "a b.mp3", "apple.mp3"}},
        OrderCase{"BeginningSortsFirst", {"ab.mp3.mp3", "ab.mp3", "ab"}, {"ab.mp3", "ab.mp3.mp3"}},
        // U+FF21 before U+1F3B5 by code point, though UTF-16 units order them the other way.
        OrderCase{"BeyondTheBasicPlane",
                  {"\U0001F3B5.mp3", "\uFF21.mp3", "\u00E9.mp3", "z.mp3"},
                  {"z.mp3", "\u00E9.mp3", "\uFF21.mp3", "\U0001F3B5.mp3"}},
        OrderCase{"OnlyTheEndingCounts",
                  {".mp3", "mp3", "x.mp3 ", "x.mp", "y.mp3~", "Album/.mp3"},
                  {".mp3", "Album/.mp3"}},
        OrderCase{"SubFoldersAtAnyDepth",
                  {"Album/01 Intro.mp3", "Album/Disc 2/01.mp3", "a/b/c/d/e.mp3"},
                  {"Album/01 Intro.mp3", "Album/Disc 2/01.mp3", "a/b/c/d/e.mp3"}},
        OrderCase{"HiddenFoldersAndFiles",
                  {".hidden/a.mp3", ".b.mp3", "x/.deep/.c.MP3"},
                  {".b.mp3", ".hidden/a.mp3", "x/.deep/.c.MP3"}},
        OrderCase{
            "DownloadStagingNeverEntered",
            {kStaging + "/part.mp3", "x/" + kStaging + "/part.mp3", "done.mp3", kStaging + ".mp3"},
            {kStaging + ".mp3", "done.mp3"}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Scan, NamesThatAreNotUtf8KeepTheirBytes) {
    const TempTree tree;
    const std::string raw = "caf\xE9 \xFF.mp3";  // Latin-1 bytes, not UTF-8
    tree.file("old/" + raw);
    const Mp3Listing listing = scan_mp3_folder(tree.root());
    ASSERT_EQ(listing.paths.size(), 1u);
    EXPECT_EQ(listing.paths[0], tree.root().native() + "/old/" + raw);
    // Had a byte been replaced on the way, the path would name no file and could not be opened.
    EXPECT_TRUE(fs::exists(fs::path(listing.paths[0])));
}

TEST(Scan, FolderTextKeptAsGiven) {
    const TempTree tree;
    tree.file("a/x.mp3");
    // The given slash must serve as the separator, so the result has "/a/x.mp3" and not
    // "/a//x.mp3".
    const std::string with_slash = tree.root().native() + "/a/";
    const Mp3Listing listing = scan_mp3_folder(fs::path(with_slash));
    ASSERT_EQ(listing.paths.size(), 1u);
    EXPECT_EQ(listing.paths[0], with_slash + "x.mp3");
    EXPECT_EQ(listing.caption(0), "x.mp3");

    const std::string odd = tree.root().native() + "/./a";
    // The "/./" stays, as the text is not normalised. at(0) throws on an empty listing, which
    // fails the test instead of reading past the end.
    EXPECT_EQ(scan_mp3_folder(fs::path(odd)).paths.at(0), odd + "/x.mp3");
}

TEST(Scan, LinksToFoldersAreNotEnteredButLinkedFilesCount) {
    const TempTree outside;
    outside.file("elsewhere.mp3");
    const TempTree tree;
    tree.file("real/song.mp3");
    fs::create_directory_symlink(outside.root(), tree.root() / "linked");
    fs::create_directory_symlink(tree.root() / "real", tree.root() / "real-again");
    // Following this link would lead back to the root again and again; following real-again would
    // list the song twice.
    fs::create_directory_symlink(tree.root(), tree.root() / "real" / "loop");
    fs::create_directory_symlink("..", tree.root() / "real" / "up.mp3");
    // A link to a file, and one whose target is gone, are entries that are not folders.
    fs::create_symlink(tree.root() / "real" / "song.mp3", tree.root() / "alias.mp3");
    fs::create_symlink(tree.root() / "missing", tree.root() / "dangling.mp3");

    EXPECT_EQ(captions(scan_mp3_folder(tree.root())),
              (std::vector<std::string>{"alias.mp3", "dangling.mp3", "real/song.mp3"}));
    // The folder asked for may itself be a link: that one is followed.
    EXPECT_EQ(captions(scan_mp3_folder(tree.root() / "real-again")),
              (std::vector<std::string>{"song.mp3"}));
}

// Named pipes, sockets and devices are no MP3 files whatever their names, and
// neither are links to them; links to files still are.
TEST(Scan, OnlyFilesAndLinksToFilesCount) {
    const TempTree tree;
    const auto song = tree.file("song.mp3");
    ASSERT_TRUE(make_named_pipe(tree.root() / "x.mp3"));
    ASSERT_TRUE(make_socket(tree.root() / "socket.mp3"));
    // Only root may make a device node; a link to one serves everyone.
    ::mknod((tree.root() / "null.mp3").c_str(), S_IFCHR | 0644, makedev(1, 3));
    fs::create_symlink("/dev/null", tree.root() / "device-link.mp3");
    fs::create_symlink(tree.root() / "x.mp3", tree.root() / "pipe-link.mp3");
    fs::create_symlink(song, tree.root() / "song-link.mp3");
    tree.folder("sub");
    // The check of an entry's kind has to hold below the top folder and for a capital ending too.
    ASSERT_TRUE(make_named_pipe(tree.root() / "sub" / "deep.MP3"));

    EXPECT_EQ(captions(scan_mp3_folder(tree.root())),
              (std::vector<std::string>{"song-link.mp3", "song.mp3"}));
}

TEST(Scan, NothingToWalk) {
    const TempTree tree;
    EXPECT_TRUE(scan_mp3_folder(tree.root()).paths.empty());
    EXPECT_TRUE(scan_mp3_folder(tree.root() / "absent").paths.empty());
    // A file given in place of a folder yields nothing, even though it is an MP3 itself.
    EXPECT_TRUE(scan_mp3_folder(tree.file("plain.mp3")).paths.empty());
    EXPECT_TRUE(scan_mp3_folder(fs::path()).paths.empty());
}

// Exit status of the child that tells this case apart from 0, all captions written, and 3, a short
// or failed write.
constexpr int kCannotDropRoot = 2;

// Root reads every folder whatever its mode, so the walk runs in a child that
// has given up root; its captions come back through a pipe. Nothing comes back
// when the child could not become another user.
std::optional<std::vector<std::string>> captions_without_root(const fs::path& folder) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        // A one-line list that matches no expected captions makes the test fail with the cause in
        // view; nullopt would make it skip.
        return std::vector<std::string>{"pipe failed"};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The group must go first, since a process that has given up root can no longer change it.
        // A user other than root is bound by file modes already and goes straight to the scan.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(kCannotDropRoot);
        }
        std::string out;
        for (const auto& caption : captions(scan_mp3_folder(folder))) {
            out += caption + "\n";
        }
        // The child leaves through _exit, so it neither returns into the test as a second copy of
        // the program nor runs the parent's exit handlers.
        const ssize_t written = ::write(pipe_fds[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 3);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // Reads to the end before waiting for the child: one with more text than the pipe holds could
    // not finish otherwise. The end is seen only because the parent has closed its own write end.
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDropRoot) {
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::vector<std::string>{"child failed"};
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Cuts at each newline: "a\nb\n" gives "a" from 0 to 1 and "b" from 2 to 3, then finds no
    // more. An empty text gives an empty list.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(Scan, UnreadableFoldersArePassedOver) {
    const TempTree tree;
    tree.file("open/a.mp3");
    tree.file("closed/b.mp3");
    tree.file("closed/below/c.mp3");
    tree.file("z.mp3");
    // Opens everything to the other user, whatever modes the files were created with. The iterator
    // does not visit the root itself, hence the separate call after the loop.
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
        fs::permissions(entry.path(), fs::perms::all, fs::perm_options::replace);
    }
    fs::permissions(tree.root(), fs::perms::all, fs::perm_options::replace);
    // Comes last, as the loop above would open the folder again.
    fs::permissions(tree.root() / "closed", fs::perms::none, fs::perm_options::replace);

    const auto whole = captions_without_root(tree.root());
    const auto closed = captions_without_root(tree.root() / "closed");
    // Restored before any check or skip can leave the test, so that the tree can still be cleared
    // away.
    fs::permissions(tree.root() / "closed", fs::perms::all, fs::perm_options::replace);
    if (!whole || !closed) {
        GTEST_SKIP() << "cannot switch to user 65534 to make a folder unreadable";
    }
    // Neither b.mp3 nor c.mp3 appears, yet the walk goes on past the closed folder and finds
    // z.mp3.
    EXPECT_EQ(*whole, (std::vector<std::string>{"open/a.mp3", "z.mp3"}));
    EXPECT_TRUE(closed->empty());
}

}  // namespace
