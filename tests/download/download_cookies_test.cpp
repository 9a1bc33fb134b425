// Runs signed in with a browser's cookies, chosen under "Browser cookies:" in
// the window: real yt-dlp reads them from profiles made in a temporary home, and
// the loopback feed shows which requests carried them.
#include "download_fixture.h"
#include "shell/browser_cookies_box.h"
#include "support/run_log.h"
#include "support/text.h"
#include "support/wait.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <map>
#include <set>

namespace {

using corvalt::test::DownloadWindowTest;
using corvalt::test::landed_run_log;
using corvalt::test::one_video_run_log;
using corvalt::test::q;
using corvalt::test::ScopedEnv;
using corvalt::test::ScriptedDialogs;
namespace fs = std::filesystem;

const QString kCookie = q("corvalt_session=signed-in-7f3a");

QString ytdlp_version(const QString& program) {
    QProcess probe;
    probe.start(program, {q("--version")});
    if (!probe.waitForFinished(60000)) {
        return QString();
    }
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

void make_cookie_db(const char* kind, const fs::path& file) {
    const int status =
        QProcess::execute(q("python3"), {q(CORVALT_SOURCE_DIR "/tests/download/make_cookie_db.py"),
                                         q(kind), QString::fromStdString(file.string()),
                                         q("127.0.0.1"), kCookie.section(QLatin1Char('='), 0, 0),
                                         kCookie.section(QLatin1Char('='), 1)});
    ASSERT_EQ(status, 0) << file;
}

// A home with three Firefox profiles (signed in, a damaged cookie database, a
// folder where the database should be) and two Chromium profiles: one whose
// cookie only the desktop's keyring could decrypt, and one with the fixed key.
// yt-dlp picks its keyring by the desktop it finds, and there is none here.
class BrowserCookiesTest : public DownloadWindowTest {
protected:
    void SetUp() override {
        make_cookie_db("firefox", home.root() / ".mozilla/firefox/a1.signed/cookies.sqlite");
        home.file(".mozilla/firefox/b2.damaged/cookies.sqlite", "SQLite format 2\nno database");
        home.folder(".mozilla/firefox/c3.folder/cookies.sqlite");
        make_cookie_db("chromium-v11", home.root() / ".config/chromium/Default/Cookies");
        make_cookie_db("chromium-v10", home.root() / ".config/chromium/Profile 1/Cookies");
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
              "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID"}) {
            environment.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        }
        environment.push_back(std::make_unique<ScopedEnv>("HOME", home.root().string()));
        build_in_setup = false;
        DownloadWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        make_app();
        clear_tools_start();
        show_app();
        feed->add_audio(q("One"));
        feed->write_feed(q("feed.xml"), q("Signed"), {{q("One"), q("One.ogg")}});
    }

    // Picks `label` with the keyboard, as a person would.
    void choose(const QString& label) {
        auto* box = app->cookies_combobox;
        const int index = box->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        box->setFocus();
        while (box->currentIndex() != index) {
            QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        }
    }

    // One run into a save folder of its own; returns its log lines.
    QStringList run(const char* save_folder, const char* feed_name = "feed.xml") {
        app->log_text->clear();
        dialogs->boxes.clear();
        served_before = feed->requests().size();
        app->save_path.set(QString::fromStdString((save_root.root() / save_folder).string()));
        run_download(feed->url(q(feed_name)));
        EXPECT_EQ(corvalt::test::processes_mentioning(feed->port_text()), QStringList());
        return log_lines();
    }

    // The Cookie headers of the last run's requests, by path.
    std::map<QString, std::set<QString>> cookies_sent() const {
        std::map<QString, std::set<QString>> sent;
        const auto requests = feed->requests();
        for (std::size_t i = served_before; i < requests.size(); ++i) {
            sent[requests[i].path].insert(requests[i].cookie);
        }
        return sent;
    }

    void check_every_choice();

    corvalt::test::TempTree home;
    std::size_t served_before = 0;
};

const QStringList kDone = one_video_run_log();

void BrowserCookiesTest::check_every_choice() {
    EXPECT_EQ(app->cookies_combobox->currentText(), q("None"));
    QStringList offered;
    for (int i = 0; i < app->cookies_combobox->count(); ++i) {
        offered << app->cookies_combobox->itemText(i);
    }
    EXPECT_EQ(offered, QStringList({q("None"), q("Firefox: a1.signed"), q("Firefox: b2.damaged"),
                                    q("Firefox: c3.folder"), q("Chromium: Default"),
                                    q("Chromium: Profile 1")}));

    // "None": the run as it always was, and no request carries a cookie.
    using Sent = std::map<QString, std::set<QString>>;
    EXPECT_EQ(run("none"), kDone);
    EXPECT_EQ(cookies_sent(), (Sent{{q("/feed.xml"), {QString()}}, {q("/One.ogg"), {QString()}}}));

    // The first choice of a browser warns once, whatever is chosen later.
    app->log_text->clear();
    choose(q("Firefox: b2.damaged"));
    choose(q("None"));
    choose(q("Firefox: c3.folder"));
    EXPECT_EQ(log_lines(), QStringList{corvalt::browser_cookies_note()});

    // Cookies that cannot be read end the run with the browser and the fix named.
    const QString unreadable = q(
        "Firefox's cookies could not be read: its cookie database is locked, damaged or missing. "
        "Fix: close Firefox and start the download again, or choose another profile under Browser "
        "cookies.");
    for (const char* label : {"Firefox: b2.damaged", "Firefox: c3.folder"}) {
        choose(q(label));
        const QStringList lines = run("unreadable");
        ASSERT_EQ(lines.size(), 3) << label << "\n" << lines.join(q("\n")).toStdString();
        EXPECT_EQ(lines[0], q("Initializing..."));
        EXPECT_TRUE(lines[1].startsWith(q("Error: ")) && !lines[1].contains(q("exited with code")))
            << lines[1].toStdString();
        EXPECT_EQ(lines[2], unreadable);
        EXPECT_TRUE(dialogs->boxes.empty());
        EXPECT_EQ(cookies_sent(), Sent()) << label;
    }

    // The signed-in profile: its cookie goes with every request of the run.
    choose(q("Firefox: a1.signed"));
    EXPECT_EQ(run("signed"), kDone);
    EXPECT_EQ(cookies_sent(), (Sent{{q("/feed.xml"), {kCookie}}, {q("/One.ogg"), {kCookie}}}));
    EXPECT_EQ(names_in(save_root.root() / "signed/Signed"), std::set<std::string>{"One.mp3"});
    EXPECT_FALSE(app->log_text->toPlainText().contains(kCookie.section(QLatin1Char('='), 1)));

    // Chromium's, decrypted by yt-dlp, likewise.
    choose(q("Chromium: Profile 1"));
    EXPECT_EQ(run("chromium"), kDone);
    EXPECT_EQ(cookies_sent(), (Sent{{q("/feed.xml"), {kCookie}}, {q("/One.ogg"), {kCookie}}}));

    // A cookie that needs the keyring cannot be decrypted without one: the run
    // goes on unsigned-in, and its end says why.
    choose(q("Chromium: Default"));
    const QString no_key =
        q("Chromium's cookies could not be read: the desktop's keyring gave no key for them. Fix: "
          "unlock the keyring and start the download again, or choose another browser under "
          "Browser cookies.");
    EXPECT_EQ(run("undecrypted"), kDone + QStringList{no_key});
    EXPECT_EQ(
        dialogs->boxes,
        (std::vector<ScriptedDialogs::Box>{{q("info"), q("Success"), q("Download Complete")}}));
    EXPECT_EQ(cookies_sent(), (Sent{{q("/feed.xml"), {QString()}}, {q("/One.ogg"), {QString()}}}));
    // Also when the run ends at a listing, which only warned of the cookies.
    const QStringList lines = run("gone", "missing.xml");
    ASSERT_EQ(lines.size(), 3) << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines[1], q("Error: the site has no page at this address (HTTP 404). Check the "
                          "address, then start again"));
    EXPECT_EQ(lines[2], no_key);
}

// YouTube's listing marks what cannot be had now; a yt-dlp in front of the
// real one gives a feed's entries those marks.
class MarkedListingTest : public BrowserCookiesTest {
protected:
    void SetUp() override {
        BrowserCookiesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const char* title : {"Members", "Premiere", "Live"}) {
            feed->add_audio(q(title));
        }
        feed->write_feed(q("marked.xml"), q("Marked"),
                         {{q("One"), q("One.ogg")},
                          {q("Members"), q("Members.ogg")},
                          {q("Premiere"), q("Premiere.ogg")},
                          {q("Live"), q("Live.ogg")}});
        real_ytdlp = QStandardPaths::findExecutable(q("yt-dlp"));
        const fs::path bin = tools.folder("bin");
        fs::create_symlink(CORVALT_SOURCE_DIR "/tests/download/marking_ytdlp.py", bin / "yt-dlp");
        environment.push_back(
            std::make_unique<ScopedEnv>("CORVALT_TEST_REAL_YTDLP", real_ytdlp.toStdString()));
        environment.push_back(std::make_unique<ScopedEnv>(
            "CORVALT_TEST_MARKS", R"({"Members": {"availability": "subscriber_only"},
                                     "Premiere": {"live_status": "is_upcoming"},
                                     "Live": {"availability": "public", "live_status": "is_live"}})"));
        environment.push_back(std::make_unique<ScopedEnv>(
            "PATH", bin.string() + ":" + qEnvironmentVariable("PATH").toStdString()));
    }

    corvalt::test::TempTree tools;
    QString real_ytdlp;
};

TEST_F(MarkedListingTest, MembersOnlyUpcomingAndLiveEntriesAreLeftOutWithoutARequest) {
    using Sent = std::map<QString, std::set<QString>>;
    EXPECT_EQ(run("none", "marked.xml"),
              landed_run_log(
                  {.plan = {q("Left out: 1 members-only video (choose a signed-in browser under "
                              "Browser cookies to get it), 1 premiere that has not started yet "
                              "and 1 stream that is live now."),
                            q("To download: 1 of 4 videos.")},
                   .titles = {q("One")},
                   .left_out = 3}));
    EXPECT_EQ(cookies_sent(),
              (Sent{{q("/marked.xml"), {QString()}}, {q("/One.ogg"), {QString()}}}));
    EXPECT_EQ(names_in(save_root.root() / "none/Marked"), std::set<std::string>{"One.mp3"});
}

TEST_F(MarkedListingTest, MembersOnlyEntriesAreTriedWithASignedInBrowser) {
    if (ytdlp_version(real_ytdlp) < q("2023.07.06")) {
        GTEST_SKIP() << "the yt-dlp first on PATH reads no browser's cookies";
    }
    using Sent = std::map<QString, std::set<QString>>;
    choose(q("Firefox: a1.signed"));
    EXPECT_EQ(run("signed", "marked.xml"),
              landed_run_log({.plan = {q("Left out: 1 premiere that has not started yet and 1 "
                                         "stream that is live now."),
                                       q("To download: 2 of 4 videos.")},
                              .titles = {q("One"), q("Members")},
                              .left_out = 2}));
    EXPECT_EQ(cookies_sent(), (Sent{{q("/marked.xml"), {kCookie}},
                                    {q("/One.ogg"), {kCookie}},
                                    {q("/Members.ogg"), {kCookie}}}));
    EXPECT_EQ(names_in(save_root.root() / "signed/Marked"),
              (std::set<std::string>{"Members.mp3", "One.mp3"}));
}

// Debian's yt-dlp may send a site's cookies on to another host after a
// redirect: with it no browser is read, the run says why and what to do, and
// Corvalt sets out to get its own copy, whose outcome the log tells.
TEST_F(BrowserCookiesTest, NoneIsReadWithDebiansYtdlp) {
    if (!QFileInfo(q("/usr/bin/yt-dlp")).isExecutable() ||
        ytdlp_version(q("/usr/bin/yt-dlp")) >= q("2023.07.06")) {
        GTEST_SKIP() << "no /usr/bin/yt-dlp older than 2023.07.06";
    }
    const ScopedEnv path("PATH", "/usr/bin:" + qEnvironmentVariable("PATH").toStdString());
    using Sent = std::map<QString, std::set<QString>>;
    EXPECT_EQ(run("none"), kDone);
    EXPECT_EQ(cookies_sent(), (Sent{{q("/feed.xml"), {QString()}}, {q("/One.ogg"), {QString()}}}));

    choose(q("Firefox: a1.signed"));
    run("refused");
    const QString refusal =
        q("Error: Browser cookies need yt-dlp 2023.07.06 or newer (older ones can send a site's "
          "cookies on to another site); Corvalt's own copy is not installed yet, and the yt-dlp "
          "on PATH is %1. Fix: Corvalt is getting the newest yt-dlp now; start the download "
          "again once the log says it is ready, set CORVALT_YTDLP to a newer yt-dlp, or choose "
          "None under Browser cookies to download signed out")
            .arg(ytdlp_version(q("/usr/bin/yt-dlp")));
    // Here the release server is a closed port. The log tells the outcome as
    // news of its own when the yt-dlp on PATH is not the one it named at start.
    EXPECT_TRUE(corvalt::test::wait_until([this] {
        const QString log = app->log_text->toPlainText();
        return log.contains(q("Cannot get yt-dlp: ")) ||
               log.contains(q("Corvalt could not fetch its own yt-dlp and deno (no network); it "
                              "uses the yt-dlp on PATH, %1, until it can.")
                                .arg(ytdlp_version(q("/usr/bin/yt-dlp"))));
    }));
    const QStringList lines = log_lines();
    EXPECT_EQ(lines.first(), q("Initializing..."));
    EXPECT_TRUE(lines.contains(refusal)) << lines.join(q("\n")).toStdString();
    EXPECT_EQ(lines.filter(q("Error: ")).size(), 1) << lines.join(q("\n")).toStdString();
    EXPECT_EQ(cookies_sent(), Sent());
    EXPECT_FALSE(fs::exists(save_root.root() / "refused"));
    EXPECT_TRUE(dialogs->boxes.empty());
}

TEST_F(BrowserCookiesTest, EveryChoiceWithTheCurrentYtdlp) {
    const QString first = QStandardPaths::findExecutable(q("yt-dlp"));
    if (ytdlp_version(first) == q("2023.03.04")) {
        GTEST_SKIP() << "the yt-dlp first on PATH is Debian's 2023.03.04; put a current one "
                        "first on PATH to run this";
    }
    check_every_choice();
}

}  // namespace
