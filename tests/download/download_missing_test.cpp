// Runs that fail for something missing: an entry list, a tool, a folder.
#include "download_fixture.h"
#include "support/text.h"
#include "support/wait.h"
#include "tools/tool_keeper.h"

#include <QPlainTextEdit>
#include <QStandardPaths>

namespace {

using corvalt::test::DownloadWindowTest;
using corvalt::test::q;
namespace fs = std::filesystem;

TEST_F(DownloadWindowTest, SingleMediaAddressCreatesItsFolderButHasNoEntryList) {
    feed->add_audio(q("Lone"));
    const QString address = feed->url(q("Lone.ogg"));
    run_download(address);
    EXPECT_EQ(log_lines(),
              QStringList({q("Initializing..."), q("Extracting playlist..."),
                           q("Error: The listing of ") + address + q(" has no entry list")}));
    const fs::path folder = save_root.root() / "Lone";
    EXPECT_TRUE(fs::is_directory(folder));
    const std::lock_guard lock(app->dirs_mutex);
    EXPECT_EQ(app->displayed_dir, folder);
}

TEST_F(DownloadWindowTest, MissingFfmpegFailsEachEntryWithTheComponentsText) {
    corvalt::test::TempTree tools;
    const fs::path bin = tools.folder("bin");
    fs::create_symlink(QStandardPaths::findExecutable(q("yt-dlp")).toStdString(), bin / "yt-dlp");
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("No Tools"), {{q("One"), q("One.ogg")}});
    {
        const corvalt::test::ScopedEnv path("PATH", bin.string());
        run_download(feed->url(q("feed.xml")));
    }
    const QStringList lines = log_lines();
    ASSERT_EQ(lines.size(), 7) << lines.join(q("\n")).toStdString();
    EXPECT_TRUE(lines[4].startsWith(q("Failed: One: ")));
    EXPECT_TRUE(lines[4].contains(q("Cannot run ffmpeg (is it installed and on PATH?)")))
        << lines[4].toStdString();
    EXPECT_EQ(lines.mid(5),
              QStringList({q("Downloaded 0, already in the folder 0, failed 1, left out 0."),
                           q("Download finished: 1 of 1 failed.")}));
    // The transfer went with the run's staging: nothing of it is in the channel folder.
    EXPECT_EQ(names_in(save_root.root() / "No_Tools"), std::set<std::string>());
    EXPECT_EQ(run_folders(), std::set<std::string>());
}

TEST_F(DownloadWindowTest, MissingYtdlpSaysSo) {
    corvalt::test::TempTree tools;
    {
        const corvalt::test::ScopedEnv path("PATH", tools.folder("empty-bin").string());
        run_download(q("https://www.youtube.com/@someone"));
    }
    // A YouTube run without our yt-dlp has it checked again, and that check
    // may find the PATH of the run or the test's again: what it says is its own.
    ASSERT_TRUE(corvalt::test::wait_until([this] { return !app->tools().checking(); }, 60000));
    corvalt::test::settle(100);
    QStringList lines = log_lines();
    lines.removeIf([](const QString& line) { return line.startsWith(q("Corvalt could not")); });
    ASSERT_EQ(lines.size(), 2) << lines.join(q("\n")).toStdString();
    EXPECT_TRUE(lines[1].startsWith(q("Error: Cannot run yt-dlp (is it installed and on PATH?)")))
        << lines[1].toStdString();
}

TEST_F(DownloadWindowTest, FolderThatCannotBeCreatedEndsTheRunAndTheLastFolderStaysShown) {
    feed->write_feed(q("feed.xml"), q("Earlier"), {});
    run_download(feed->url(q("feed.xml")));
    const fs::path earlier = save_root.root() / "Earlier";
    ASSERT_TRUE(fs::is_directory(earlier));

    // A file where the save folder should be: not even root can make a folder in it.
    // The run ends before it asks the server anything.
    const fs::path blocked = save_root.file("blocked", "a file");
    app->save_path.set(QString::fromStdString(blocked.string()));
    app->log_text->clear();
    feed->forget_requests();
    run_download(feed->url(q("channel/feed.xml")));
    EXPECT_EQ(corvalt::test::processes_mentioning(feed->port_text()), QStringList());
    EXPECT_TRUE(feed->requests().empty());
    const QStringList lines = log_lines();
    ASSERT_EQ(lines.size(), 2) << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines[1], q("Error: Cannot create the folder %1: it is a file, not a folder. Choose "
                          "another save path.")
                            .arg(QString::fromStdString(blocked.string())));
    EXPECT_EQ(names_in(save_root.root()), (std::set<std::string>{"Earlier", "blocked"}));
    const std::lock_guard lock(app->dirs_mutex);
    EXPECT_EQ(app->current_save_dir, earlier);
    EXPECT_EQ(app->displayed_dir, earlier);
}

}  // namespace
