// Tests of the MP3 list's messages and its reload, browse, play and delete actions.
#include "library/mp3_list_area.h"
#include "support/app_fixture.h"
#include "support/pipes_and_sockets.h"
#include "support/scoped_env.h"
#include "support/temp_tree.h"

#include <fcntl.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using corvalt::test::AppFixture;
using corvalt::test::ScriptedDialogs;
using corvalt::test::TempTree;

// Calls the app's list actions directly on real files in a temporary tree, then checks the rows,
// the message, the shown folder and the boxes raised. Answers for the folder chooser go into
// dialogs->answers before the call that opens it, and boxes gather in dialogs->boxes. Two folders
// decide what a reload lists: the one browsed to, and the run's current_save_dir, which counts
// only while no folder is displayed. Tests of deleting start from a browsed list of two files and
// check both the disk and the rows.
const QString kNothingLoaded = QStringLiteral("No MP3s loaded yet.");
const QString kNoneFound = QStringLiteral("No MP3 files found in this folder.");
// Kind, title and text in that order; tests compare the whole box, so a change to the wording must
// be made here too.
const ScriptedDialogs::Box kNoFolderBox{
    QStringLiteral("info"), QStringLiteral("Info"),
    QStringLiteral("No MP3 folder selected yet.\nUse 'Browse MP3 Folder' first.")};

class LibraryActions : public AppFixture {
protected:
    std::vector<std::string> listed() const { return app->mp3_scroll_frame->files(); }
    QString message() const { return app->mp3_scroll_frame->message(); }
    // Returns a copy taken under dirs_mutex, so the caller compares it without holding the lock;
    // nullopt means that no folder is displayed.
    std::optional<fs::path> displayed() {
        const std::lock_guard lock(app->dirs_mutex);
        return app->displayed_dir;
    }
    // Sets what a download run would set and leaves displayed_dir alone; the folder need not
    // exist.
    void set_run_folder(const fs::path& folder) {
        const std::lock_guard lock(app->dirs_mutex);
        app->current_save_dir = folder;
    }

    TempTree tree;
};

TEST_F(LibraryActions, MessagesStandInForRows) {
    EXPECT_EQ(message(), kNothingLoaded);
    EXPECT_TRUE(listed().empty());

    app->show_mp3_list(tree.root());
    EXPECT_EQ(message(), kNoneFound);

    // Files are present now, but none ends in .mp3: "d.mp3.txt" only contains it. The message must
    // follow the matches, not whether the folder is empty.
    tree.file("e.wav");
    tree.file("d.mp3.txt");
    tree.file("sub/.hidden/notes.txt");
    app->show_mp3_list(tree.root());
    EXPECT_EQ(message(), kNoneFound);

    const auto song = tree.file("sub/.hidden/song.mp3");
    app->show_mp3_list(tree.root());
    EXPECT_EQ(message(), QString());
    EXPECT_EQ(listed(), std::vector<std::string>{song.native()});

    // Rows and the message never share the area.
    app->show_mp3_list(tree.root() / "gone");
    // The row from the call before must go, and a missing folder reads as nothing loaded, not as a
    // folder without MP3s.
    EXPECT_EQ(message(), kNothingLoaded);
    EXPECT_TRUE(listed().empty());

    app->show_mp3_list(fs::path());
    EXPECT_EQ(message(), kNothingLoaded);
    // Loads the song again first, so that the call without an argument has a row to clear.
    app->show_mp3_list(tree.root());
    app->show_mp3_list();
    EXPECT_EQ(message(), kNothingLoaded);
    EXPECT_TRUE(listed().empty());
}

TEST_F(LibraryActions, ReloadWithNothingKnownShowsTheInfoBox) {
    app->reload_mp3_list();
    EXPECT_EQ(dialogs->boxes, std::vector<ScriptedDialogs::Box>{kNoFolderBox});
    EXPECT_EQ(message(), kNothingLoaded);
}

TEST_F(LibraryActions, ReloadReadsTheShownFolderAgain) {
    const auto first = tree.file("shown/a.mp3");
    dialogs->answers.push_back(QString::fromStdString((tree.root() / "shown").native()));
    app->browse_mp3_folder();
    // Made after the browse, so only a second walk of the folder can find it.
    const auto second = tree.file("shown/b.mp3");
    app->reload_mp3_list();
    EXPECT_EQ(listed(), (std::vector<std::string>{first.native(), second.native()}));
    EXPECT_TRUE(dialogs->boxes.empty());
}

TEST_F(LibraryActions, ReloadOfAVanishedShownFolderIgnoresTheRunFolder) {
    const auto kept = tree.file("shown/a.mp3");
    tree.file("run/b.mp3");
    dialogs->answers.push_back(QString::fromStdString((tree.root() / "shown").native()));
    app->browse_mp3_folder();
    // The run folder exists and holds b.mp3, so a reload that fell back to it would list that file
    // instead of raising the box.
    set_run_folder(tree.root() / "run");
    fs::remove_all(tree.root() / "shown");

    app->reload_mp3_list();
    EXPECT_EQ(dialogs->boxes, std::vector<ScriptedDialogs::Box>{kNoFolderBox});
    // A refused reload leaves the old row although its file is gone, whereas show_mp3_list on a
    // missing folder clears the list.
    EXPECT_EQ(listed(), std::vector<std::string>{kept.native()});  // unchanged
}

TEST_F(LibraryActions, ReloadDuringTheFirstRunListsTheRunFolderWithoutShowingIt) {
    const auto song = tree.file("Channel/one.mp3");
    set_run_folder(tree.root() / "Channel");
    app->reload_mp3_list();
    EXPECT_EQ(listed(), std::vector<std::string>{song.native()});
    // Listing the run folder must not make it the displayed one: the reload below would then read
    // Channel again instead of looking at Other.
    EXPECT_EQ(displayed(), std::nullopt);
    EXPECT_TRUE(dialogs->boxes.empty());

    // A run folder that does not exist (yet) is no folder to list.
    set_run_folder(tree.root() / "Other");
    app->reload_mp3_list();
    EXPECT_EQ(dialogs->boxes, std::vector<ScriptedDialogs::Box>{kNoFolderBox});
    EXPECT_EQ(listed(), std::vector<std::string>{song.native()});
}

TEST_F(LibraryActions, BrowseChosenShowsTheFolder) {
    app->save_path.set(QString::fromStdString(tree.root().native()));
    const auto song = tree.file("Music/Album/01 Intro.mp3");
    const fs::path music = tree.root() / "Music";
    dialogs->answers.push_back(QString::fromStdString(music.native()));
    app->browse_mp3_folder();

    ASSERT_EQ(dialogs->choosers.size(), 1u);
    EXPECT_EQ(dialogs->choosers[0].start_or_filter, app->save_path.get());
    EXPECT_EQ(displayed(), music);
    EXPECT_EQ(listed(), std::vector<std::string>{song.native()});
}

TEST_F(LibraryActions, BrowseCancelledChangesNothing) {
    const auto song = tree.file("a.mp3");
    dialogs->answers.push_back(QString::fromStdString(tree.root().native()));
    app->browse_mp3_folder();

    // Cancelling can arrive as no answer or as an empty string. Each browse uses up one answer, so
    // the two calls below cover both, after the accepted one above.
    dialogs->answers.push_back(std::nullopt);
    dialogs->answers.push_back(QString());
    app->browse_mp3_folder();
    app->browse_mp3_folder();
    EXPECT_EQ(dialogs->choosers.size(), 3u);
    EXPECT_EQ(displayed(), tree.root());
    EXPECT_EQ(listed(), std::vector<std::string>{song.native()});
}

// A named pipe called x.mp3 is no MP3 file: it gets no row, and "Play" given
// its path anyway shows the box at once instead of waiting for a writer.
TEST_F(LibraryActions, ANamedPipeGetsNoRowAndPlayingItShowsTheBoxAtOnce) {
    const auto song = tree.file("song.mp3");
    const auto pipe = tree.root() / "x.mp3";
    ASSERT_TRUE(corvalt::test::make_named_pipe(pipe));
    fs::create_symlink(song, tree.root() / "link.mp3");
    app->show_mp3_list(tree.root());
    EXPECT_EQ(listed(),
              (std::vector<std::string>{(tree.root() / "link.mp3").native(), song.native()}));

    corvalt::test::PipeRescue rescue(pipe);
    QElapsedTimer clock;
    clock.start();
    app->play_mp3(pipe);
    const qint64 took_ms = clock.elapsed();
    EXPECT_FALSE(rescue.rescued()) << "play_mp3 waited in open() for a writer to the pipe";
    EXPECT_LT(took_ms, 1000);
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Playback Error"));
    EXPECT_EQ(dialogs->boxes[0].text,
              QStringLiteral("Could not play file:\nx.mp3 is a named pipe, not an MP3 file"));
    EXPECT_EQ(app->playing_file, std::nullopt);
}

// Deleting moves the file to the home trash, which Qt picks for files on the
// home folder's drive: the home is the test's folder.
class Deleting : public LibraryActions {
protected:
    void SetUp() override {
        LibraryActions::SetUp();
        environment.push_back(
            std::make_unique<corvalt::test::ScopedEnv>("HOME", tree.root().string()));
        keep = tree.file("keep.mp3", "k");
        doomed = tree.file("sub/doomed.mp3", "d");
        dialogs->answers.push_back(QString::fromStdString(tree.root().native()));
        app->browse_mp3_folder();
        ASSERT_EQ(listed().size(), 2u);
    }

    fs::path trash() const { return data_home.root() / "Trash"; }
    // The names in the trash's files folder.
    std::vector<std::string> trashed() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(trash() / "files", error)) {
            names.push_back(entry.path().filename().native());
        }
        return names;
    }
    QString log() const { return app->log_text->toPlainText(); }

    fs::path keep;
    fs::path doomed;
};

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Deleting, AFileThatIsNotPlayingGoesToTheTrash) {
    app->playing_file = keep;
    app->now_playing_label->setText(QStringLiteral("Now Playing: keep.mp3"));
    app->delete_mp3(doomed);

    EXPECT_FALSE(fs::exists(doomed));
    ASSERT_EQ(trashed(), std::vector<std::string>{"doomed.mp3"});
    EXPECT_EQ(read_all(trash() / "files" / "doomed.mp3"), "d");
    // What the desktop's trash needs to put it back.
    const std::string info = read_all(trash() / "info" / "doomed.mp3.trashinfo");
    EXPECT_NE(
        info.find(
            "[Trash Info]\nPath=" +
            QUrl::toPercentEncoding(QString::fromStdString(doomed.string()), "/").toStdString() +
            "\nDeletionDate="),
        std::string::npos)
        << info;
    EXPECT_TRUE(log().endsWith(QStringLiteral("Moved to the trash: doomed.mp3\n")))
        << log().toStdString();

    EXPECT_EQ(listed(), std::vector<std::string>{keep.native()});
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_EQ(app->now_playing_label->text(), QStringLiteral("Now Playing: keep.mp3"));
    EXPECT_EQ(app->playing_file, keep);
}

// A file manager unescapes the Path it reads: "%" and spaces must be written escaped.
TEST_F(Deleting, TheTrashNoteOfANameWithPercentAndSpacesIsEscaped) {
    const auto file = tree.file("sub/50% off #1.mp3", "p");
    app->reload_mp3_list();
    app->delete_mp3(file);

    ASSERT_EQ(trashed(), std::vector<std::string>{"50% off #1.mp3"});
    const std::string info = read_all(trash() / "info" / "50% off #1.mp3.trashinfo");
    const std::string folder =
        QUrl::toPercentEncoding(QString::fromStdString(file.parent_path().string()), "/")
            .toStdString();
    EXPECT_NE(info.find("\nPath=" + folder + "/50%25%20off%20%231.mp3\n"), std::string::npos)
        << info;
    EXPECT_TRUE(log().endsWith(QStringLiteral("Moved to the trash: 50% off #1.mp3\n")))
        << log().toStdString();
}

TEST_F(Deleting, ThePlayingFileStopsThePlayerFirst) {
    app->playing_file = doomed;
    app->now_playing_label->setText(QStringLiteral("Now Playing: doomed.mp3"));
    app->btn_play_pause->setText(QStringLiteral("\u23F8"));
    app->delete_mp3(doomed);

    EXPECT_EQ(app->now_playing_label->text(), QStringLiteral("Not Playing"));
    EXPECT_EQ(app->btn_play_pause->text(), QStringLiteral("\u25B6"));
    EXPECT_FALSE(fs::exists(doomed));
    EXPECT_EQ(trashed(), std::vector<std::string>{"doomed.mp3"});
    EXPECT_EQ(listed(), std::vector<std::string>{keep.native()});
}

TEST_F(Deleting, AFileAlreadyGoneShowsTheBoxAndTheRowStays) {
    fs::remove(doomed);
    app->delete_mp3(doomed);

    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs->boxes[0].text, QStringLiteral("Failed to delete ") +
                                          QString::fromStdString(doomed.native()) +
                                          QStringLiteral(": No such file or directory"));
    // A failed delete does not walk the folder again, as that would leave one row.
    EXPECT_EQ(listed().size(), 2u);
}

TEST_F(Deleting, AFolderPutInTheFilesPlaceIsNotRemoved) {
    fs::remove(doomed);
    fs::create_directory(doomed);
    app->delete_mp3(doomed);
    EXPECT_TRUE(fs::is_directory(doomed));
    EXPECT_TRUE(trashed().empty());
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_TRUE(dialogs->boxes[0].text.startsWith(QStringLiteral("Failed to delete ")));
}

// No text leads to a name that is not UTF-8: the file goes to the trash under
// the name it is shown by.
TEST_F(Deleting, ANameThatIsNotUtf8GoesToTheTrashUnderItsShownName) {
    const auto raw = tree.file("sub/caf\xE9.mp3", "r");
    app->reload_mp3_list();
    ASSERT_EQ(listed().size(), 3u);
    EXPECT_EQ(listed()[1], raw.native());  // "caf\xE9" sorts before "doomed"
    app->delete_mp3(fs::path(listed()[1]));
    EXPECT_FALSE(fs::exists(raw));
    EXPECT_EQ(trashed(), std::vector<std::string>{"caf\uFFFD.mp3"});
    EXPECT_EQ(read_all(trash() / "files" / "caf\uFFFD.mp3"), "r");
    EXPECT_EQ(listed().size(), 2u);
    EXPECT_TRUE(dialogs->boxes.empty());
}

TEST_F(Deleting, ALinkThatLedNowhereIsDeleted) {
    const auto link = tree.root() / "gone.mp3";
    fs::create_symlink(tree.root() / "nothing.mp3", link);
    app->reload_mp3_list();
    ASSERT_EQ(listed().size(), 3u);
    app->delete_mp3(link);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(trashed().empty());
    EXPECT_TRUE(log().endsWith(QStringLiteral("Deleted: gone.mp3 (a link that led nowhere)\n")));
    EXPECT_TRUE(dialogs->boxes.empty());
}

// An ext2 image on a loop device whose top folder not even root can write in
// (chattr +i), so that no trash can be made on it; none without root.
class DriveWithoutTrash {
public:
    explicit DriveWithoutTrash(const fs::path& folder)
        : image_(folder / "drive.img"), point_(folder / "drive") {
        fs::create_directories(point_);
        if (::truncate(image_.c_str(), 0) != 0 &&
            ::close(::open(image_.c_str(), O_CREAT | O_WRONLY, 0600)) != 0) {
            why_ = QStringLiteral("cannot make the image");
            return;
        }
        if (::truncate(image_.c_str(), 8 << 20) != 0) {
            why_ = QStringLiteral("cannot size the image");
            return;
        }
        if ((why_ = run(QStringLiteral("mkfs.ext2"), {QStringLiteral("-q"), text(image_)}))) {
            return;
        }
        if ((why_ = run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"),
                                                  text(image_), text(point_)}))) {
            return;
        }
        mounted_ = true;
        fs::create_directories(point_ / "music");
        why_ = run(QStringLiteral("chattr"), {QStringLiteral("+i"), text(point_)});
    }
    ~DriveWithoutTrash() {
        if (mounted_) {
            run(QStringLiteral("chattr"), {QStringLiteral("-i"), text(point_)});
            run(QStringLiteral("umount"), {QStringLiteral("-l"), text(point_)});
        }
    }
    const std::optional<QString>& why_not() const { return why_; }
    fs::path music() const { return point_ / "music"; }

private:
    static QString text(const fs::path& path) { return QString::fromStdString(path.string()); }
    static std::optional<QString> run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            process.kill();
            process.waitForFinished(5000);
            return program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
        }
        return std::nullopt;
    }

    fs::path image_;
    fs::path point_;
    bool mounted_ = false;
    std::optional<QString> why_;
};

TEST_F(Deleting, OnADriveWithoutATrashTheFileIsDeletedAndTheLogSaysSo) {
    DriveWithoutTrash drive(tree.root());
    if (drive.why_not()) {
        GTEST_SKIP() << "no loop-mounted drive: " << drive.why_not()->toStdString();
    }
    const auto song = drive.music() / "Song.mp3";
    std::ofstream(song) << "s";
    dialogs->answers.push_back(QString::fromStdString(drive.music().native()));
    app->browse_mp3_folder();
    ASSERT_EQ(listed(), std::vector<std::string>{song.native()});

    app->delete_mp3(song);

    EXPECT_FALSE(fs::exists(song));
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_TRUE(log().endsWith(QStringLiteral("Deleted: Song.mp3 (this drive has no trash)\n")))
        << log().toStdString();
    EXPECT_TRUE(trashed().empty());
    EXPECT_TRUE(fs::is_empty(trash() / "info")) << "a trash entry without its file";
    EXPECT_EQ(message(), kNoneFound);
}

}  // namespace
