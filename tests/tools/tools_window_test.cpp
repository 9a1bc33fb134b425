// Our own tools as the window uses them: the first install that a YouTube run
// waits for, a run offline, --js-runtimes, and the fix line after real failures.
#include "download_fixture.h"
#include "release_fixture.h"
#include "support/run_log.h"
#include "support/text.h"
#include "support/wait.h"
#include "tools/tool_keeper.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QStandardPaths>

namespace {

using corvalt::test::q;
namespace fs = std::filesystem;

class ToolsWindowTest : public corvalt::test::DownloadWindowTest {
protected:
    ToolsWindowTest() { build_in_setup = false; }

    void SetUp() override {
        if (const auto missing = corvalt::test::missing_release_tools()) {
            GTEST_SKIP() << missing->toStdString();
        }
        DownloadWindowTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        key = std::make_unique<corvalt::test::SigningKey>();
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    void TearDown() override {
        // A check the run started posts to the window until it ends.
        if (app) {
            EXPECT_TRUE(
                corvalt::test::wait_until([this] { return !app->tools().checking(); }, 60000));
        }
        DownloadWindowTest::TearDown();
    }

    // The tools come from the test's release server from now on.
    void use_release_server() {
        env = std::make_unique<corvalt::test::ToolsEnvironment>(home, server, *key);
    }

    // Starts the application and waits for its check at start to end.
    void start_app() {
        if (!platform.music) {  // a second start in the same test
            platform = corvalt::platform::Platform::system();
            auto scripted = std::make_unique<corvalt::test::ScriptedDialogs>();
            dialogs = scripted.get();
            platform.dialogs = std::move(scripted);
            auto recording = std::make_unique<corvalt::test::RecordingBrowser>();
            browser = recording.get();
            platform.browser = std::move(recording);
        }
        make_app();
        show_app();
        ASSERT_TRUE(corvalt::test::wait_until([this] { return !app->tools().checking(); }, 60000));
        QCoreApplication::processEvents();  // the lines it posted before it ended
    }

    QString record_file() const { return QString::fromStdString((home.root() / "calls").string()); }
    QStringList recorded_calls() const {
        QFile file(record_file());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};  // nothing ran yet
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    fs::path tools_folder() const { return home.root() / "data/corvalt/tools"; }
    // A stand-in yt-dlp of `version` first on PATH (a new file each time), which
    // records its calls and answers every listing with an empty channel.
    void path_stand_in(const QString& version) {
        const fs::path program = home.folder("bin") / "yt-dlp";
        fs::remove(program);
        QFile file(QString::fromStdString(program.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            corvalt::test::YtdlpStandIn{version, false, false, record_file(), QString()}.script());
        file.close();
        fs::permissions(program, fs::perms::owner_all);
        if (!path_) {
            path_.emplace("PATH", program.parent_path().string() + ":/usr/bin:/bin");
        }
    }

    corvalt::test::TempTree home;
    corvalt::test::ReleaseServer server;
    std::unique_ptr<corvalt::test::SigningKey> key;
    std::unique_ptr<corvalt::test::ToolsEnvironment> env;
    std::optional<corvalt::test::ScopedEnv> path_;
};

TEST_F(ToolsWindowTest, AYouTubeRunWaitsForTheFirstInstallAndShowsIt) {
    use_release_server();
    // It cannot reach YouTube, so it answers the listings with an empty channel.
    corvalt::test::YtdlpStandIn stand_in{q("2026.12.10"), true, false, record_file(), QString()};
    server.publish_ytdlp(q("2026.12.10"), stand_in.script() + "#" + QByteArray(8192, 'x') + "\n",
                         key.get());
    server.publish_deno(q("v2.5.6"), corvalt::test::deno_archive(q("2.5.6")));
    server.hold(true);
    make_app();
    show_app();
    double highest_progress = 0;
    app->progress.watch([&highest_progress](double value) {
        highest_progress = std::max(highest_progress, value);
    });
    ASSERT_TRUE(corvalt::test::wait_until([this] { return server.sending(); }, 30000));

    app->channel_url.set(q("https://www.youtube.com/@someone"));
    click_download();
    ASSERT_TRUE(corvalt::test::wait_until(
        [this] { return log_lines().contains(q("Getting yt-dlp 2026.12.10 (9 kB)...")); }));
    EXPECT_EQ(recorded_calls(), QStringList());  // the run waits: nothing of it ran yet
    server.hold(false);
    ASSERT_TRUE(wait_for_end());

    const QStringList lines = log_lines();
    const auto at = [&lines](const char* line) { return lines.indexOf(q(line)); };
    EXPECT_LT(at("Initializing..."), at("Getting yt-dlp 2026.12.10 (9 kB)..."));
    EXPECT_LT(at("Getting yt-dlp 2026.12.10 (9 kB)..."), at("yt-dlp 2026.12.10 is ready."));
    EXPECT_LT(at("yt-dlp 2026.12.10 is ready."), at("Extracting playlist..."));
    EXPECT_EQ(lines.last(), q("Download Complete!")) << lines.join(q("\n")).toStdString();
    EXPECT_TRUE(lines.join(q("\n")).contains(q("as CORVALT_YTDLP_RELEASES says")));
    EXPECT_GT(highest_progress, 0.0);
    // Our copy ran the listings, with our deno.
    const QString deno = QString::fromStdString((tools_folder() / "deno").string());
    const QStringList calls = recorded_calls().filter(q("--flat-playlist"));
    ASSERT_EQ(calls.size(), 2) << recorded_calls().join(q("\n")).toStdString();
    EXPECT_TRUE(calls[0].startsWith(q("--js-runtimes deno:") + deno)) << calls[0].toStdString();
}

// Started before the check has even learned the newest release, a YouTube run
// still waits for the first install rather than falling back on PATH's yt-dlp.
TEST_F(ToolsWindowTest, AYouTubeRunRightAtStartWaitsForTheFirstInstallToo) {
    use_release_server();
    corvalt::test::YtdlpStandIn stand_in{q("2026.12.10"), true, false, record_file(), QString()};
    server.publish_ytdlp(q("2026.12.10"), stand_in.script(), key.get());
    server.publish_deno(q("v2.5.6"), corvalt::test::deno_archive(q("2.5.6")));
    server.hold_latest(true);
    make_app();
    show_app();
    ASSERT_TRUE(corvalt::test::wait_until(
        [this] { return !server.requests().filter(q("/latest/download/")).isEmpty(); }, 30000));

    app->channel_url.set(q("https://www.youtube.com/@someone"));
    click_download();
    server.hold_latest(false);
    ASSERT_TRUE(wait_for_end());
    const QStringList lines = log_lines();
    EXPECT_TRUE(lines.contains(q("yt-dlp 2026.12.10 is ready.")))
        << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines.filter(q("No current yt-dlp")), QStringList());
    EXPECT_EQ(recorded_calls().filter(q("--flat-playlist")).size(), 2);
}

// A server that drips the new yt-dlp holds a first YouTube run up only until
// the download misses its deadline; then the run goes on with PATH's yt-dlp.
TEST_F(ToolsWindowTest, AFirstRunWaitsForADrippingServerOnlyUntilItsDeadline) {
    use_release_server();
    const corvalt::test::ScopedEnv deadline("CORVALT_TOOLS_DEADLINE", "1");
    const fs::path bin = home.folder("bin");
    QFile path_ytdlp(QString::fromStdString((bin / "yt-dlp").string()));
    ASSERT_TRUE(path_ytdlp.open(QIODevice::WriteOnly));
    path_ytdlp.write(
        corvalt::test::YtdlpStandIn{q("2023.03.04"), false, false, record_file(), QString()}
            .script());
    path_ytdlp.close();
    fs::permissions(bin / "yt-dlp", fs::perms::owner_all);
    const corvalt::test::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    const QByteArray ours =
        corvalt::test::YtdlpStandIn{q("2026.12.10"), true, false, QString(), QString()}.script();
    server.publish_ytdlp(q("2026.12.10"), ours + "#" + QByteArray(8192, 'x') + "\n", key.get());
    server.publish_deno(q("v2.5.6"), corvalt::test::deno_archive(q("2.5.6")));
    server.drip(4096);
    make_app();
    show_app();
    app->channel_url.set(q("https://www.youtube.com/@someone"));
    click_download();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(wait_for_end());
    EXPECT_LT(clock.elapsed(), 30000);  // the deadline is 1 s; a stall would take 30
    const QStringList lines = log_lines();
    const QString all = lines.join(q("\n"));
    EXPECT_TRUE(lines.contains(q("Getting yt-dlp 2026.12.10 (9 kB)..."))) << all.toStdString();
    EXPECT_EQ(lines.filter(q("Corvalt could not fetch")),
              QStringList({q("Corvalt could not fetch its own yt-dlp (the connection was too "
                             "slow); it uses the yt-dlp on PATH, 2023.03.04, until it can.")}))
        << all.toStdString();
    // The check that the run starts for the next one may still be talking.
    EXPECT_TRUE(lines.contains(q("Download Complete!"))) << all.toStdString();
    EXPECT_EQ(recorded_calls().filter(q("--flat-playlist")).size(), 2);  // PATH's yt-dlp
    server.drip(std::nullopt);
}

TEST_F(ToolsWindowTest, OfflineARunUsesOurCopyAtOnceAndLogsAsAlways) {
    use_release_server();
    // The yt-dlp of Debian 12 knows no --js-runtimes; a current one does.
    struct Case {
        const char* name;
        QString forward_to;
        bool js_runtimes;
    };
    std::vector<Case> cases{{"without --js-runtimes", q("/usr/bin/yt-dlp"), false}};
    if (const auto current = corvalt::test::current_ytdlp_folder()) {
        cases.push_back({"with --js-runtimes", *current + q("/yt-dlp"), true});
    }
    server.publish_deno(q("v2.5.6"), corvalt::test::deno_archive(q("2.5.6")));
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("Offline"), {{q("One"), q("One.ogg")}});
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tag = QStringLiteral("2026.12.1%1").arg(++number);
        corvalt::test::YtdlpStandIn stand_in{tag, c.js_runtimes, false, record_file(),
                                             c.forward_to};
        server.publish_ytdlp(tag, stand_in.script(), key.get());
        fs::remove(tools_folder() / "last-check");  // else the day's check is done
        start_app();
        ASSERT_EQ(corvalt::test::version_answer(tools_folder() / "yt-dlp"), tag);
        app.reset();
        window.reset();
    }
    ASSERT_TRUE(fs::exists(tools_folder() / "deno"));
    server.stop();

    // Each stand-in in turn: the last one is in place, the one before it kept.
    for (auto c = cases.rbegin(); c != cases.rend(); ++c) {
        SCOPED_TRACE(c->name);
        QFile::remove(record_file());
        fs::remove(tools_folder() / "last-check");  // a check at start is due, and fails
        start_app();
        run_download(feed->url(q("feed.xml")));
        EXPECT_EQ(log_lines(), corvalt::test::one_video_run_log());
        const QStringList downloads = recorded_calls().filter(q("--load-info-json"));
        ASSERT_EQ(downloads.size(), 1) << recorded_calls().join(q("\n")).toStdString();
        EXPECT_EQ(downloads[0].startsWith(q("--js-runtimes deno:")), c->js_runtimes)
            << downloads[0].toStdString();
        app.reset();
        window.reset();
        if (fs::exists(tools_folder() / "yt-dlp.previous")) {
            fs::rename(tools_folder() / "yt-dlp.previous", tools_folder() / "yt-dlp");
        }
        fs::remove_all(save_root.root() / "Offline");
    }
}

// The first start without a network: the log says once why the runs go
// without our tools and what they use instead, over runs that check again and
// fail alike, and again once what they use changes.
TEST_F(ToolsWindowTest, OfflineTheToolsSayOnceWhatTheRunsUseAndAgainWhenThatChanges) {
    use_release_server();
    server.stop();  // it refuses, as on a computer without a network
    path_stand_in(q("2023.03.04"));
    start_app();
    const QString offline =
        q("Corvalt could not fetch its own yt-dlp and deno (no network); it "
          "uses the yt-dlp on PATH, %1, until it can.");
    EXPECT_EQ(log_lines(), QStringList({offline.arg(q("2023.03.04"))}));

    // A YouTube run without our yt-dlp has it checked again, which fails alike.
    run_download(feed->url(q("feed.xml")));
    run_download(q("https://www.youtube.com/@someone"));
    ASSERT_TRUE(corvalt::test::wait_until([this] { return !app->tools().checking(); }, 60000));
    corvalt::test::settle(100);
    QStringList lines = log_lines();
    EXPECT_EQ(lines.filter(q("Corvalt could not")), QStringList({offline.arg(q("2023.03.04"))}))
        << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines.filter(q("No current yt-dlp")), QStringList());
    EXPECT_EQ(lines.filter(q("Download Complete!")).size(), 2);
    EXPECT_EQ(recorded_calls().filter(q("--flat-playlist")).size(), 4);  // PATH's yt-dlp

    // Another yt-dlp on PATH: the next check says what the runs use now.
    path_stand_in(q("2024.01.01"));
    run_download(q("https://www.youtube.com/@someone"));
    ASSERT_TRUE(corvalt::test::wait_until([this] { return !app->tools().checking(); }, 60000));
    corvalt::test::settle(100);
    lines = log_lines();
    EXPECT_EQ(lines.filter(q("Corvalt could not")),
              QStringList({offline.arg(q("2023.03.04")), offline.arg(q("2024.01.01"))}))
        << lines.join(q("\n")).toStdString();
}

// A release whose checksums another key signed is refused and named so; the
// runs use the yt-dlp on PATH.
TEST_F(ToolsWindowTest, AReleaseThatFailsItsSignatureCheckIsNamedSo) {
    use_release_server();
    const corvalt::test::SigningKey stranger;
    ASSERT_TRUE(stranger.valid());
    server.publish_ytdlp(
        q("2026.12.10"),
        corvalt::test::YtdlpStandIn{q("2026.12.10"), true, false, QString(), QString()}.script(),
        &stranger);
    server.publish_deno(q("v2.5.6"), corvalt::test::deno_archive(q("2.5.6")));
    path_stand_in(q("2023.03.04"));
    start_app();
    const QStringList lines = log_lines();
    EXPECT_EQ(lines.filter(q("Corvalt refused its own yt-dlp")),
              QStringList({q("Corvalt refused its own yt-dlp: the download failed its signature "
                             "check; it uses the yt-dlp on PATH, 2023.03.04, until it can.")}))
        << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines.filter(q("its signature is not good")).size(), 1)
        << lines.join(q("\n")).toStdString();
    EXPECT_FALSE(fs::exists(tools_folder() / "yt-dlp"));
    EXPECT_TRUE(fs::exists(tools_folder() / "deno"));
}

TEST_F(ToolsWindowTest, RealFailuresEndTheRunWithOneFixLinePerKind) {
    const corvalt::test::YtdlpTestPlugin plugin(
        home.root() / "config",
        CORVALT_SOURCE_DIR "/tests/tools/data/failing_plugin/corvalt_failing.py");
    // A bot check is waited out first; these pauses keep the test short.
    const corvalt::test::ScopedEnv short_pauses("CORVALT_RATE_LIMIT_WAIT", "0.01");
    feed->write_feed(
        q("feed.xml"), q("Failing"),
        {{q("Old"), q("failing/stale/1.ogg")}, {q("Bot"), q("failing/bot-check/2.ogg")}});
    start_app();
    run_download(feed->url(q("feed.xml")));
    // Offline, the update that the run asked for says why it could not.
    ASSERT_TRUE(corvalt::test::wait_until(
        [this] {
            return log_lines().join(q("\n")).contains(q("Cannot get yt-dlp: cannot reach "));
        },
        60000))
        << log_lines().join(q("\n")).toStdString();

    const QStringList lines = log_lines();
    const auto failed_line = [&lines](const QString& title) {
        const QStringList found = lines.filter(q("Failed: ") + title + q(": "));
        return found.size() == 1 ? found[0] : QString();
    };
    EXPECT_EQ(failed_line(q("Old")), q("Failed: Old: this yt-dlp no longer understands the site's "
                                       "pages"))
        << lines.join(q("\n")).toStdString();
    EXPECT_EQ(failed_line(q("Bot")),
              q("Failed: Bot: YouTube wants proof that a person is asking (bot check)"))
        << lines.join(q("\n")).toStdString();
    const qsizetype summary = lines.indexOf(q("Download finished: 2 of 2 failed."));
    ASSERT_GE(summary, 0) << lines.join(q("\n")).toStdString();
    ASSERT_GT(lines.size(), summary + 2) << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines[summary + 1],
              q("This yt-dlp is too old for YouTube. Fix: Corvalt is getting the "
                "newest yt-dlp now; start the download again once the log says "
                "it is ready."));
    EXPECT_TRUE(lines[summary + 2].contains(q("(bot check). Fix: wait")))
        << lines[summary + 2].toStdString();
}

}  // namespace
