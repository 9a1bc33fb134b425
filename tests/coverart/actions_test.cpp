// The cover-art button's actions in the real window: the folder rule, the
// chooser, the job's thread, its log lines, progress and closing box.
#include "coverart/mp3_fixture.h"
#include "support/app_fixture.h"
#include "support/temp_tree.h"
#include "support/wait.h"

#include <fcntl.h>
#include <unistd.h>
#include <QPlainTextEdit>
#include <QProcess>

namespace {

namespace fs = std::filesystem;
using namespace corvalt::test;
using Box = ScriptedDialogs::Box;

// Drives set_thumbnails() in a window with scripted dialogs: a test sets the folder, queues the
// chooser's answer with choose(), makes the call and waits for the closing box where a job runs. A
// chooser with no queued answer counts as cancelled. The box marks the end of the job, so its log
// lines, progress and files are compared only after it. Tests that need real MP3 files are skipped
// where make_mp3() cannot make them.
QString text_of(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Makes a file that not even root can replace, for as long as it lives.
class ImmutableFile {
public:
    // A successful chattr is not taken as proof: the file is also opened for writing, and only a
    // refusal makes ok() true. The try does not change the file, since O_WRONLY comes without
    // O_TRUNC.
    explicit ImmutableFile(fs::path path) : path_(std::move(path)) {
        ok_ = chattr(QStringLiteral("+i"));
        if (ok_) {
            const int fd = ::open(path_.c_str(), O_WRONLY);
            ok_ = fd < 0;
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // The flag has to go before the temporary tree is cleaned up, because an immutable file cannot
    // be unlinked. A local of the test body is destroyed before the fixture's `tree`, which gives
    // that order.
    ~ImmutableFile() { chattr(QStringLiteral("-i")); }
    bool ok() const { return ok_; }

private:
    bool chattr(const QString& flag) {
        QProcess process;
        process.start(QStringLiteral("chattr"), {flag, text_of(path_)});
        // waitForFinished() also returns false when the program could not be started, so a system
        // without chattr gives false here and the test that needs it is skipped.
        return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    fs::path path_;
    bool ok_ = false;
};

class CoverArtActions : public AppFixture {
protected:
    QStringList log_lines() const {
        QStringList lines = app->log_text->toPlainText().split(QLatin1Char('\n'));
        // Splitting an empty text gives one empty string, not an empty list. Without this line an
        // untouched log would count as one line and the isEmpty() checks would fail.
        lines.removeAll(QString());
        return lines;
    }
    bool wait_for_box() {
        return wait_until([this] { return !dialogs->boxes.empty(); }, 30000);
    }
    bool has_cover(const fs::path& mp3) {
        // The count must be exactly one, so a cover added beside an earlier one fails as much as a
        // missing one, and so does a tag left at ID3v2.3.
        const auto tag = parse_id3v2(read_bytes(mp3));
        return tag && tag->version == 4 && pictures_of(*tag).size() == 1;
    }
    void choose(const fs::path& image) { dialogs->answers.push_back(text_of(image)); }

    TempTree tree;
};

TEST_F(CoverArtActions, OnlyTheFirstFolderThatIsSetCountsAndMustExist) {
    const fs::path good = tree.folder("good");
    const fs::path gone = tree.folder("gone");
    fs::remove(gone);
    const fs::path plain = tree.file("plain.txt", "x");
    struct Case {
        const char* what;
        std::optional<fs::path> displayed;
        std::optional<fs::path> run_folder;
        QString typed;
        bool valid;
    };
    // The fields stand in order of precedence: shown folder, run folder, typed text. The first
    // three cases show that a bad folder is not passed over for a good one further on: with `gone`
    // shown and `good` in both other places the result is still the error box. The text is used as
    // typed, so a leading space makes it a different path.
    const Case cases[] = {
        {"shown folder deleted", gone, good, text_of(good), false},
        {"shown folder is a file", plain, good, text_of(good), false},
        {"run folder deleted", std::nullopt, gone, text_of(good), false},
        {"nothing set, empty text", std::nullopt, std::nullopt, QString(), false},
        {"text not trimmed", std::nullopt, std::nullopt, QLatin1Char(' ') + text_of(good), false},
        {"run folder used", std::nullopt, good, QString(), true},
        {"typed text used", std::nullopt, std::nullopt, text_of(good), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The dialogs keep what earlier cases recorded, so both lists are emptied before each
        // case. Otherwise the exact comparisons below would see old boxes.
        dialogs->boxes.clear();
        dialogs->choosers.clear();
        {
            // The inner block releases dirs_mutex before set_thumbnails() is called, so that call
            // is free to take the mutex itself.
            const std::lock_guard lock(app->dirs_mutex);
            app->displayed_dir = c.displayed;
            app->current_save_dir = c.run_folder;
        }
        app->save_path.set(c.typed);
        app->set_thumbnails();
        if (c.valid) {
            // The chooser opened and was cancelled: nothing else happens.
            EXPECT_TRUE(dialogs->boxes.empty());
            EXPECT_EQ(dialogs->choosers.size(), 1u);
        } else {
            EXPECT_EQ(dialogs->boxes,
                      (std::vector<Box>{{QStringLiteral("error"), QStringLiteral("Error"),
                                         QStringLiteral("No valid directory set. Please Browse "
                                                        "MP3 Folder first.")}}));
            EXPECT_TRUE(dialogs->choosers.empty());
        }
    }
    EXPECT_TRUE(log_lines().isEmpty());
}

TEST_F(CoverArtActions, CancelledChooserChangesNothing) {
    if (!make_mp3(tree.root() / "song.mp3")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    app->save_path.set(text_of(tree.root()));
    // 0.5 is neither the value a job starts with (0.0) nor the one it ends with (1.0), so a job
    // that ran by mistake would show in the check below.
    app->progress.set(0.5);
    const std::string before = read_bytes(tree.root() / "song.mp3");

    app->set_thumbnails();
    settle();

    ASSERT_EQ(dialogs->choosers.size(), 1u);
    EXPECT_EQ(dialogs->choosers[0].kind, QStringLiteral("file"));
    EXPECT_EQ(dialogs->choosers[0].title, QStringLiteral("Select Thumbnail Image"));
    EXPECT_EQ(dialogs->choosers[0].start_or_filter, QStringLiteral("Image files (*.jpg *.png)"));
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_TRUE(log_lines().isEmpty());
    EXPECT_EQ(app->progress.get(), 0.5);
    EXPECT_EQ(read_bytes(tree.root() / "song.mp3"), before);
}

TEST_F(CoverArtActions, FolderWithoutMp3FilesGetsTheInfoBox) {
    tree.file("music/readme.txt", "x");
    // The name contains ".mp3" but its extension is ".part", so a search that looks anywhere in
    // the name would wrongly find a file here.
    tree.file("music/song.mp3.part", "x");
    const auto image = tree.file("c.jpg", "img");
    app->save_path.set(text_of(tree.root() / "music"));
    choose(image);

    app->set_thumbnails();

    // Checked without waiting: a folder with nothing to tag is answered within the call itself,
    // and the log does not even get the starting line.
    EXPECT_EQ(dialogs->boxes,
              (std::vector<Box>{{QStringLiteral("info"), QStringLiteral("Info"),
                                 QStringLiteral("No MP3 files found to update.")}}));
    EXPECT_TRUE(log_lines().isEmpty());
}

TEST_F(CoverArtActions, TagsTheWholeTreeButNotLinkedFolders) {
    const fs::path music = tree.folder("music");
    if (!make_mp3(music / "Track.MP3") || !make_mp3(music / "a" / "b" / "deep.mp3") ||
        !make_mp3(tree.root() / "elsewhere" / "linked.mp3")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    fs::create_directory_symlink(tree.root() / "elsewhere", music / "a" / "link");
    const std::string linked_before = read_bytes(tree.root() / "elsewhere" / "linked.mp3");
    const auto image = tree.file("Cover.JPG", std::string(5000, 'j'));
    {
        const std::lock_guard lock(app->dirs_mutex);
        app->displayed_dir = music;
    }
    choose(image);

    app->set_thumbnails();
    ASSERT_TRUE(wait_for_box());

    EXPECT_EQ(dialogs->boxes, (std::vector<Box>{{QStringLiteral("info"), QStringLiteral("Success"),
                                                 QStringLiteral("Thumbnails updated!")}}));
    EXPECT_EQ(log_lines(), (QStringList{QStringLiteral("Setting thumbnails..."),
                                        QStringLiteral("Cover art: 2 files tagged."),
                                        QStringLiteral("Thumbnails set!")}));
    EXPECT_EQ(app->progress.get(), 1.0);
    EXPECT_TRUE(has_cover(music / "Track.MP3"));
    EXPECT_TRUE(has_cover(music / "a" / "b" / "deep.mp3"));
    EXPECT_EQ(read_bytes(tree.root() / "elsewhere" / "linked.mp3"), linked_before);
}

TEST_F(CoverArtActions, OneUnwritableFileOfFiveIsReportedAndTheRestTagged) {
    const fs::path music = tree.folder("music");
    std::vector<fs::path> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(music / ("song" + std::to_string(i) + ".mp3"));
        if (!make_mp3(files.back())) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
    }
    const std::string locked_before = read_bytes(files[2]);
    const ImmutableFile locked(files[2]);
    if (!locked.ok()) {
        GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i)";
    }
    std::vector<double> progress;
    app->progress.watch([&](const double& v) { progress.push_back(v); });
    app->save_path.set(text_of(music));
    choose(tree.file("c.png", "png-bytes"));

    app->set_thumbnails();
    ASSERT_TRUE(wait_for_box());

    EXPECT_EQ(progress, (std::vector<double>{0.0, 0.2, 0.4, 0.6, 0.8, 1.0}));
    const QString summary =
        QStringLiteral("Cover art: 4 files tagged, 1 left as it was (named above).");
    EXPECT_EQ(
        dialogs->boxes,
        (std::vector<Box>{
            {QStringLiteral("error"), QStringLiteral("Error"),
             QStringLiteral("Cover art: 4 files tagged, 1 left as it was (named in the log).")}}));
    const QStringList lines = log_lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Setting thumbnails..."));
    EXPECT_TRUE(
        lines[1].startsWith(QStringLiteral("Failed: ") + text_of(files[2]) + QStringLiteral(": ")))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], summary);
    EXPECT_EQ(lines[3], QStringLiteral("Thumbnails set!"));
    EXPECT_EQ(read_bytes(files[2]), locked_before);
    for (int i : {0, 1, 3, 4}) {
        EXPECT_TRUE(has_cover(files[i])) << files[i];
    }
    // Nothing is left beside the files.
    EXPECT_EQ(std::distance(fs::directory_iterator(music), fs::directory_iterator()), 5);
}

TEST_F(CoverArtActions, UnreadableImageEndsTheJobBeforeAnyFile) {
    if (!make_mp3(tree.root() / "song.mp3")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const std::string before = read_bytes(tree.root() / "song.mp3");
    app->save_path.set(text_of(tree.root()));
    // No file is made under this name. The chooser still returns it, so the job starts, as its
    // first log line shows, and then fails on the image.
    choose(tree.root() / "removed.jpg");

    app->set_thumbnails();
    ASSERT_TRUE(wait_for_box());

    const QStringList lines = log_lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Setting thumbnails..."));
    ASSERT_TRUE(lines[1].startsWith(QStringLiteral("Error: ")));
    // "Error: " is 7 characters long. The rest must be the very reason that the box shows after
    // its own opening words.
    const QString reason = lines[1].mid(7);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(dialogs->boxes,
              (std::vector<Box>{{QStringLiteral("error"), QStringLiteral("Error"),
                                 QStringLiteral("Could not read the image: ") + reason}}));
    EXPECT_EQ(app->progress.get(), 0.0);
    EXPECT_EQ(read_bytes(tree.root() / "song.mp3"), before);
}

}  // namespace
