// Real runs from the window: yt-dlp and FFmpeg against a feed on 127.0.0.1.
#include "download_fixture.h"
#include "library/mp3_list_area.h"
#include "support/run_log.h"
#include "support/text.h"

#include <QPalette>
#include <QPushButton>

namespace {

using corvalt::test::DownloadWindowTest;
using corvalt::test::landed_run_log;
using corvalt::test::q;
using corvalt::test::ScriptedDialogs;
namespace fs = std::filesystem;

TEST_F(DownloadWindowTest, DownloadsEveryEntryAsMp3AndEndsWithTheListShown) {
    feed->add_audio(q("One"));
    feed->add_audio(q("Two Song"));
    feed->write_feed(q("feed.xml"), q("My Feed"),
                     {{q("One"), q("One.ogg")}, {q("Two Song"), q("Two Song.ogg")}});
    // yt-dlp would expand "$" and drop the trailing space of a -P folder; the
    // run's folder must be taken as it is.
    const fs::path save = save_root.root() / "save $HOME 100%(title)s ";
    app->save_path.set(QString::fromStdString(save.string()));

    run_download(q("  ") + feed->url(q("feed.xml")) + q(" \t"));

    EXPECT_EQ(log_lines(), landed_run_log({.plan = {q("To download: 2 of 2 videos.")},
                                           .titles = {q("One"), q("Two Song")}}));
    EXPECT_EQ(
        dialogs->boxes,
        (std::vector<ScriptedDialogs::Box>{{q("info"), q("Success"), q("Download Complete")}}));
    const fs::path folder = save / "My_Feed";
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"One.mp3", "Two Song.mp3"}));
    for (const char* name : {"One.mp3", "Two Song.mp3"}) {
        EXPECT_EQ(corvalt::test::decoded_mp3_bit_rate(folder / name), 192000) << name;
    }
    {
        const std::lock_guard lock(app->dirs_mutex);
        EXPECT_EQ(app->current_save_dir, folder);
        EXPECT_EQ(app->displayed_dir, folder);
    }
    const auto& listed = app->mp3_scroll_frame->files();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
              (std::set<std::string>{folder / "One.mp3", folder / "Two Song.mp3"}));
    EXPECT_EQ(app->total_videos, 2);
    EXPECT_EQ(app->current_video, 2);
    EXPECT_EQ(app->progress.get(), 0.0);
    EXPECT_FALSE(app->stop_download);
    EXPECT_EQ(app->download_button->text(), q("Download Channel as MP3"));
    EXPECT_TRUE(corvalt::test::processes_mentioning(feed->port_text()).isEmpty());
    EXPECT_EQ(names_in(temp_root.root()), std::set<std::string>());
    EXPECT_EQ(run_folders(), std::set<std::string>());
}

TEST_F(DownloadWindowTest, ButtonTurnsIntoTheRedStopButtonDuringARun) {
    // A feed without entries keeps both runs short, as there is nothing to download or convert.
    feed->write_feed(q("empty.xml"), q("Empty"), {});
    app->channel_url.set(feed->url(q("empty.xml")));
    EXPECT_EQ(app->download_button->text(), q("Start download MP3"));
    click_download();
    // Checked before waiting for the end, so the button has to change during the click itself.
    EXPECT_EQ(app->download_button->text(), q("Stop Download"));
    EXPECT_EQ(app->download_button->palette().color(QPalette::Button), QColor(q("red")))
        << app->download_button->styleSheet().toStdString();
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(app->download_button->palette().color(QPalette::Button), QColor(q("#1f538d")));
    // Back in its start state, a click starts another run.
    click_download();
    EXPECT_EQ(app->download_button->text(), q("Stop Download"));
    ASSERT_TRUE(wait_for_end());
    // Two such lines show that the second click really started a run, and that the log still holds
    // the first one's lines.
    EXPECT_EQ(log_lines().count(q("Initializing...")), 2);
}

}  // namespace
