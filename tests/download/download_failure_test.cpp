// Runs that fail, each the way it happens: the log line, the folder, and no file
// lost.
#include "download_fixture.h"
#include "support/plain_words.h"
#include "support/run_log.h"
#include "support/text.h"
#include "support/wait.h"
#include "ytdlp_version_test.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>

namespace {

using corvalt::test::command_line_part;
using corvalt::test::DownloadWindowTest;
using corvalt::test::landed_run_log;
using corvalt::test::q;
using corvalt::test::ScopedEnv;
using corvalt::test::ScriptedDialogs;
namespace fs = std::filesystem;

TEST_F(DownloadWindowTest, EmptyAddressAsksForOneAndStartsNothing) {
    for (const char* address : {"", "   ", " \t\n "}) {
        app->channel_url.set(q(address));
        click_download();
    }
    corvalt::test::settle(200);
    const ScriptedDialogs::Box box{q("error"), q("Error"),
                                   q("Please enter a YouTube channel URL.")};
    EXPECT_EQ(dialogs->boxes, std::vector<ScriptedDialogs::Box>(3, box));
    EXPECT_EQ(log_lines(), QStringList());
    EXPECT_EQ(app->download_button->text(), q("Start download MP3"));
    EXPECT_EQ(app->channel_url.get(), q(" \t\n "));  // the field keeps what was typed
}

// Each with both yt-dlp versions: the line says what is wrong with the address
// in the user's words, and never what yt-dlp tells its own users.
using AddressFailureTest = corvalt::test::VersionedRunTest;

TEST_P(AddressFailureTest, AddressesTheComponentCannotListEndTheRunBeforeAnyFolder) {
    struct Case {
        QString address;
        const char* line;
    };
    const Case cases[] = {
        {q("not a url"),
         "Error: \"not a url\" is not a web address. Enter a channel's address, e.g. "
         "https://www.youtube.com/@name"},
        // never read as an option
        {q("-J"),
         "Error: \"-J\" is not a web address. Enter a channel's address, e.g. "
         "https://www.youtube.com/@name"},
        {q("http://127.0.0.1:1/feed.xml"),
         "Error: nothing answers at 127.0.0.1:1 (connection refused). Check the address and that "
         "you are online, then start again"},
        {feed->url(q("missing.xml")),
         "Error: the site has no page at this address (HTTP 404). Check the address, then start "
         "again"},
    };
    for (const Case& c : cases) {
        app->log_text->clear();
        run_download(c.address);
        const QStringList lines = log_lines();
        ASSERT_EQ(lines.size(), 2) << lines.join(q("\n")).toStdString();
        EXPECT_EQ(lines[0], q("Initializing..."));
        EXPECT_EQ(lines[1], q(c.line));
        EXPECT_EQ(command_line_part(lines[1]), QString()) << lines[1].toStdString();
        // The download child that started beside the listings went with the run.
        EXPECT_EQ(corvalt::test::processes_working_in(cache_root.root()), QStringList());
        EXPECT_EQ(names_in(temp_root.root()), std::set<std::string>());
        EXPECT_EQ(run_folders(), std::set<std::string>());
    }
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_EQ(names_in(save_root.root()), std::set<std::string>());
    const std::lock_guard lock(app->dirs_mutex);
    EXPECT_FALSE(app->current_save_dir);
    EXPECT_FALSE(app->displayed_dir);
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, AddressFailureTest,
                         ::testing::Values(corvalt::test::YtdlpVersion::Debian,
                                           corvalt::test::YtdlpVersion::Current),
                         corvalt::test::version_name);

// Every yt-dlp of a run reads https_proxy too, for hosts the run cannot know in
// advance: a value the program refuses ends the run before any child could go
// around it, or hand its login over in the clear.
TEST_F(DownloadWindowTest, AProxyThatCannotBeHonouredEndsTheRunBeforeAnyYtdlp) {
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("Proxied"), {{q("One"), q("One.ogg")}});
    const ScopedEnv lower("https_proxy", "socks4a://me:s3cret@127.0.0.1:1080");
    const ScopedEnv upper("HTTPS_PROXY", std::nullopt);
    std::optional<ScopedEnv> no_proxy;
    no_proxy.emplace("no_proxy", std::nullopt);
    const ScopedEnv upper_no_proxy("NO_PROXY", std::nullopt);
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines(),
              QStringList({q("Initializing..."),
                           q("Error: The proxy that https_proxy names cannot be used: it names a "
                             "SOCKS4 proxy, and Corvalt speaks only SOCKS5. Nothing goes out "
                             "while it is set. Fix: set https_proxy to an http:// or socks5:// "
                             "proxy address, or unset it")}));
    EXPECT_TRUE(feed->requests().empty());
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_EQ(names_in(save_root.root()), std::set<std::string>());

    // Where no_proxy exempts every host, no request would take it: the run goes on.
    no_proxy.emplace("no_proxy", "*");
    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines().last(), q("Download Complete!"));
    EXPECT_EQ(names_in(save_root.root() / "Proxied"), std::set<std::string>{"One.mp3"});
}

// Entries that fail before their transfer (a 404) and after it (a conversion
// that fails), amid entries that work: each is named with its reason in the
// user's words, the others land, and the run reports the failures instead of success.
class FailedEntriesTest : public DownloadWindowTest {
protected:
    void run_feed_with_failures() {
        feed->add_audio(q("One"));
        feed->add_broken_audio(q("Bad"));
        feed->add_audio(q("Two"));
        feed->write_feed(q("feed.xml"), q("Partly"),
                         {{q("One"), q("One.ogg")},
                          {q("Gone"), q("Gone.ogg")},
                          {q("Bad"), q("Bad.ogg")},
                          {q("Two"), q("Two.ogg")}});
        run_download(feed->url(q("feed.xml")));

        const QStringList lines = log_lines();
        ASSERT_EQ(lines.size(), 11) << lines.join(q("\n")).toStdString();
        EXPECT_EQ(lines.mid(0, 5),
                  QStringList({q("Initializing..."), q("Extracting playlist..."),
                               q("To download: 4 of 4 videos."), q("Downloading 1/4: One"),
                               q("Downloading 2/4: Gone")}));
        // The server's answer is the entry's own failure, not the network's.
        EXPECT_EQ(lines[5], q("Failed: Gone: the site has no such video (HTTP 404)"));
        for (const QString& line : lines) {
            EXPECT_EQ(command_line_part(line), QString()) << line.toStdString();
        }
        // Bad's conversion fails while Two's transfer runs: its line comes
        // before or after Two's.
        EXPECT_EQ(lines[6], q("Downloading 3/4: Bad"));
        EXPECT_EQ(QSet<QString>(lines.begin() + 7, lines.begin() + 9),
                  QSet<QString>({q("Failed: Bad: FFmpeg: the download: End of file"),
                                 q("Downloading 4/4: Two")}));
        EXPECT_EQ(lines.mid(9),
                  QStringList({q("Downloaded 2, already in the folder 0, failed 2, left out 0."),
                               q("Download finished: 2 of 4 failed.")}));
        EXPECT_EQ(dialogs->boxes,
                  (std::vector<ScriptedDialogs::Box>{
                      {q("error"), q("Error"), q("Download finished: 2 of 4 failed.")}}));
        const fs::path folder = save_root.root() / "Partly";
        // What failed to convert went with the run's staging.
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"One.mp3", "Two.mp3"}));
        EXPECT_EQ(run_folders(), std::set<std::string>());
        EXPECT_EQ(corvalt::test::processes_mentioning(feed->port_text()), QStringList());
    }
};

TEST_F(FailedEntriesTest, AreNamedEntryByEntryWithDebiansYtdlp) {
    run_feed_with_failures();
}

TEST_F(FailedEntriesTest, AreNamedEntryByEntryWithTheCurrentYtdlp) {
    const auto current = corvalt::test::current_ytdlp_folder();
    if (!current) {
        GTEST_SKIP() << "no current yt-dlp first on PATH (the one there is Debian's)";
    }
    const corvalt::test::ScopedEnv path(
        "PATH", current->toStdString() + ":" + qEnvironmentVariable("PATH").toStdString());
    run_feed_with_failures();
}

TEST_F(DownloadWindowTest, FeedWithoutEntriesCompletesWithNothingDownloaded) {
    feed->write_feed(q("feed.xml"), q("Quiet Feed"), {});
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines(), landed_run_log({.plan = {q("To download: 0 of 0 videos.")}}));
    EXPECT_EQ(
        dialogs->boxes,
        (std::vector<ScriptedDialogs::Box>{{q("info"), q("Success"), q("Download Complete")}}));
    const fs::path folder = save_root.root() / "Quiet_Feed";
    EXPECT_EQ(names_in(folder), std::set<std::string>());
    const std::lock_guard lock(app->dirs_mutex);
    EXPECT_EQ(app->displayed_dir, folder);
}

}  // namespace
