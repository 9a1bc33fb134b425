// Real runs and what lands in the channel folder: the keep box, a re-run, the uploader.
#include "download_fixture.h"
#include "support/text.h"
#include "support/wait.h"

namespace {

using corvalt::test::DownloadWindowTest;
using corvalt::test::q;
namespace fs = std::filesystem;

TEST_F(DownloadWindowTest, KeepsTheDownloadOnRequestAndARerunFetchesOnlyWhatIsMissing) {
    feed->add_audio(q("One"));
    feed->add_audio(q("Two"));
    feed->write_feed(q("first.xml"), q("Keeper"), {{q("One"), q("One.ogg")}});
    feed->write_feed(q("both.xml"), q("Keeper"),
                     {{q("One"), q("One.ogg")}, {q("Two"), q("Two.ogg")}});
    const fs::path folder = save_root.root() / "Keeper";

    app->keep_mp4.set(true);
    run_download(feed->url(q("first.xml")));
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"One.mp3", "One.ogg"}));
    const auto first_made = fs::last_write_time(folder / "One.mp3");

    app->keep_mp4.set(false);
    run_download(feed->url(q("both.xml")));
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"One.mp3", "One.ogg", "Two.mp3"}));
    EXPECT_EQ(fs::last_write_time(folder / "One.mp3"), first_made);
    EXPECT_EQ(corvalt::test::decoded_mp3_bit_rate(folder / "Two.mp3"), 192000);
    EXPECT_EQ(log_lines().count(q("Download Complete!")), 2);
}

TEST_F(DownloadWindowTest, UploaderNamesTheChannelFolder) {
    // A test extractor plugin, found through the children's configuration folder,
    // gives the feed an uploader with a space and a slash.
    const corvalt::test::YtdlpTestPlugin plugin(
        save_root.root() / "config", CORVALT_TEST_DATA_DIR "/uploader_plugin/corvalt_uploader.py");
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("Feed Title"), {{q("One"), q("One.ogg")}});
    app->save_path.set(QString::fromStdString((save_root.root() / "music").string()));

    run_download(feed->url(q("with-uploader/Some%20Up%2Floader/feed.xml")));

    EXPECT_EQ(log_lines().last(), q("Download Complete!"));
    EXPECT_EQ(names_in(save_root.root() / "music"), std::set<std::string>{"Some_Up_loader"});
    EXPECT_EQ(names_in(save_root.root() / "music/Some_Up_loader"),
              std::set<std::string>{"One.mp3"});
}

// The save path counts as it is when the run starts, since the run makes
// sure of its folder before it asks the site anything; the keep box as it is
// once the listings are done.
TEST_F(DownloadWindowTest, SavePathAndKeepBoxCountAsTheyAreWhenTheRunReadsThem) {
    using corvalt::test::wait_until;
    feed->add_audio(q("One"));
    // A feed that takes a while to fetch, so that the first listing is still
    // running when the test changes the save path, and a channel address whose
    // video list the server holds until the test has changed the keep box.
    feed->write_feed(q("feed.xml"), q("Timing"), {{q("One"), q("One.ogg")}}, 15000);
    const fs::path chosen = save_root.root() / "chosen";
    auto typed = [](const fs::path& path) { return QString::fromStdString(path.string()); };
    auto logged = [this](const char* line) {
        return wait_until([&] { return log_lines().contains(q(line)); }, 30000);
    };

    app->save_path.set(typed(chosen));  // at the start: decides the folder
    app->channel_url.set(feed->url(q("slow/channel/feed.xml")));
    click_download();
    ASSERT_TRUE(wait_until(
        [this] {
            return !corvalt::test::processes_mentioning(feed->port_text(), q("yt-dlp")).isEmpty();
        },
        10000));
    app->save_path.set(typed(save_root.root() / "during-listing"));
    ASSERT_TRUE(logged("Extracting playlist..."));
    app->save_path.set(typed(save_root.root() / "too-late"));
    app->keep_mp4.set(true);  // during the second listing: decides the keep setting
    feed->release(q("feed.xml"));
    ASSERT_TRUE(logged("Downloading 1/1: One"));
    app->keep_mp4.set(false);
    ASSERT_TRUE(wait_for_end());

    EXPECT_EQ(names_in(save_root.root()), std::set<std::string>{"chosen"});
    EXPECT_EQ(names_in(chosen / "Timing"), (std::set<std::string>{"One.mp3", "One.ogg"}));
}

}  // namespace
