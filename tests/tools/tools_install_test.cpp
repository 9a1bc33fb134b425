// Getting, checking and updating our own yt-dlp and deno from a release server
// on 127.0.0.1, signed with a key the test makes.
#include "install_fixture.h"
#include "support/wait.h"

#include <sys/stat.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

using corvalt::test::q;
using corvalt::test::ToolsInstallTest;
using corvalt::tools::InstallOutcome;
namespace fs = std::filesystem;

TEST_F(ToolsInstallTest, FirstInstallThenAnUpdateThatKeepsThePreviousCopy) {
    server.publish_ytdlp(q("2026.01.02"), ytdlp(q("2026.01.02")), trusted);
    auto report = check();
    ASSERT_EQ(report.ytdlp.result, InstallOutcome::Installed) << report.ytdlp.text.toStdString();
    EXPECT_EQ(report.ytdlp.text, q("2026.01.02"));
    ASSERT_EQ(report.deno.result, InstallOutcome::Installed) << report.deno.text.toStdString();
    const fs::path folder = env->folder();
    EXPECT_EQ(corvalt::test::version_answer(folder / "yt-dlp"), q("2026.01.02"));
    EXPECT_EQ(corvalt::test::version_answer(folder / "deno"), q("deno 2.5.6 (stable, release)"));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_FALSE(status.isEmpty());
    EXPECT_TRUE(status[0].startsWith(q("Getting yt-dlp 2026.01.02 ("))) << status[0].toStdString();
    // Sources and the key set from outside are named.
    EXPECT_TRUE(notices.join(q("\n")).contains(q("CORVALT_YTDLP_RELEASES")));
    EXPECT_TRUE(notices.join(q("\n")).contains(q("CORVALT_YTDLP_KEY")));

    server.publish_ytdlp(q("2026.12.10"), ytdlp(q("2026.12.10")), trusted);
    report = check();
    ASSERT_EQ(report.ytdlp.result, InstallOutcome::Installed) << report.ytdlp.text.toStdString();
    EXPECT_EQ(report.deno.result, InstallOutcome::Current);
    EXPECT_EQ(corvalt::test::version_answer(folder / "yt-dlp"), q("2026.12.10"));
    EXPECT_EQ(corvalt::test::version_answer(folder / "yt-dlp.previous"), q("2026.01.02"));
    EXPECT_EQ(tool_files(),
              (std::set<std::string>{"deno", "last-check", "yt-dlp", "yt-dlp.previous"}));

    // Nothing newer: only the tags are asked for.
    const qsizetype asked = server.requests().size();
    report = check();
    EXPECT_EQ(report.ytdlp.result, InstallOutcome::Current);
    EXPECT_EQ(report.ytdlp.text, q("2026.12.10"));
    const QStringList later = server.requests().mid(asked);
    for (const QString& path : later) {
        EXPECT_TRUE(path.contains(q("/latest/download/"))) << path.toStdString();
    }
}

TEST_F(ToolsInstallTest, ACopyThatNoLongerStartsGivesWayToThePreviousOneEvenOffline) {
    server.publish_ytdlp(q("2026.01.02"), ytdlp(q("2026.01.02")), trusted);
    ASSERT_EQ(check().ytdlp.result, InstallOutcome::Installed);
    server.publish_ytdlp(q("2026.12.10"), ytdlp(q("2026.12.10")), trusted);
    ASSERT_EQ(check().ytdlp.result, InstallOutcome::Installed);
    const fs::path current = env->folder() / "yt-dlp";
    fs::remove(current);
    home.file("broken", "#!/bin/sh\nexit 1\n");
    fs::copy_file(home.root() / "broken", current);
    fs::permissions(current, fs::perms::owner_all);
    server.stop();
    notices.clear();
    EXPECT_EQ(check().ytdlp.result, InstallOutcome::Failed);  // offline
    EXPECT_EQ(corvalt::test::version_answer(current), q("2026.01.02"));
    EXPECT_TRUE(notices.join(q("\n")).contains(q("went back to the previous copy")))
        << notices.join(q("\n")).toStdString();
}

TEST_F(ToolsInstallTest, ARefusedReleaseIsNeverRunAndTheWorkingCopyStays) {
    server.publish_ytdlp(q("2026.01.02"), ytdlp(q("2026.01.02")), trusted);
    ASSERT_EQ(check().ytdlp.result, InstallOutcome::Installed);
    const fs::path folder = env->folder();

    struct Case {
        const char* name;
        const char* notice;  // what the log names; empty: no notice
        bool runs;           // the new file passed its checks, so it was run
    };
    const Case cases[] = {
        {"tampered asset", "does not match its SHA-256", false},
        {"sums signed by another key", "its signature is not good", false},
        {"no signature", "has no signature", false},
        {"fails its smoke test", "does not start", true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        const QString tag = QStringLiteral("2026.02.%1").arg(++number, 2, 10, QLatin1Char('0'));
        const fs::path marker = home.root() / ("ran-" + std::to_string(number));
        const QByteArray asset = ytdlp(tag, marker, std::string(c.name) == "fails its smoke test");
        const std::string name = c.name;
        if (name == "tampered asset") {
            server.publish_ytdlp(tag, asset, trusted, ytdlp(tag));
        } else if (name == "sums signed by another key") {
            server.publish_ytdlp(tag, asset, stranger);
        } else if (name == "no signature") {
            server.publish_ytdlp(tag, asset, nullptr);
        } else {
            server.publish_ytdlp(tag, asset, trusted);
        }
        const auto report = check();
        EXPECT_EQ(report.ytdlp.result, InstallOutcome::Failed);
        EXPECT_TRUE(notices.join(q("\n")).contains(q(c.notice)))
            << notices.join(q("\n")).toStdString();
        EXPECT_EQ(fs::exists(marker), c.runs);
        EXPECT_EQ(corvalt::test::version_answer(folder / "yt-dlp"), q("2026.01.02"));
        // The refused file is gone, and so is everything on its way in.
        EXPECT_EQ(tool_files(), (std::set<std::string>{"deno", "last-check", "yt-dlp"}));
    }
}

TEST_F(ToolsInstallTest, DenoWithABadChecksumOrTooOldIsRefused) {
    server.publish_ytdlp(q("2026.01.02"), ytdlp(q("2026.01.02")), trusted);
    server.publish_deno(q("v2.5.7"), corvalt::test::deno_archive(q("2.5.7")), "something else");
    auto report = check();
    EXPECT_EQ(report.ytdlp.result, InstallOutcome::Installed);
    EXPECT_EQ(report.deno.result, InstallOutcome::Failed);
    EXPECT_TRUE(notices.join(q("\n")).contains(q("deno-"))) << notices.join(q("\n")).toStdString();
    EXPECT_FALSE(fs::exists(env->folder() / "deno"));

    server.publish_deno(q("v2.2.0"), corvalt::test::deno_archive(q("2.2.0")));
    report = check();
    EXPECT_EQ(report.deno.result, InstallOutcome::Failed);
    EXPECT_FALSE(fs::exists(env->folder() / "deno"));
    EXPECT_EQ(tool_files(), (std::set<std::string>{"last-check", "yt-dlp"}));
}

TEST_F(ToolsInstallTest, OfflineTheCheckFailsAtOnceAndKeepsWhatThereIs) {
    server.publish_ytdlp(q("2026.01.02"), ytdlp(q("2026.01.02")), trusted);
    ASSERT_EQ(check().ytdlp.result, InstallOutcome::Installed);
    QFile::remove(QString::fromStdString((env->folder() / "last-check").string()));
    server.stop();
    notices.clear();
    status.clear();
    const auto report = check();
    EXPECT_EQ(report.ytdlp.result, InstallOutcome::Failed);
    EXPECT_TRUE(report.ytdlp.text.startsWith(q("cannot reach ")))
        << report.ytdlp.text.toStdString();
    EXPECT_EQ(notices, QStringList());
    EXPECT_EQ(status, QStringList());
    EXPECT_EQ(corvalt::test::version_answer(env->folder() / "yt-dlp"), q("2026.01.02"));
    // An offline check is not the day's check.
    EXPECT_FALSE(fs::exists(env->folder() / "last-check"));
}

TEST_F(ToolsInstallTest, TheCheckAtStartIsDueOnceADayOrWhenAToolIsMissing) {
    const auto settings = env->settings();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(corvalt::tools::check_is_due(settings, now));  // nothing installed
    server.publish_ytdlp(q("2026.01.02"), ytdlp(q("2026.01.02")), trusted);
    ASSERT_EQ(check().ytdlp.result, InstallOutcome::Installed);

    struct Case {
        const char* stamp;
        qint64 hours_later;
        bool due;
    };
    const QByteArray at = QByteArray::number(now.toSecsSinceEpoch());
    const Case cases[] = {
        {at.constData(), 0, false}, {at.constData(), 23, false},
        {at.constData(), 24, true}, {at.constData(), -1, true},  // the clock went back
        {"not a time", 0, true},
    };
    const QString stamp = QString::fromStdString((settings.folder / "last-check").string());
    for (const Case& c : cases) {
        QFile file(stamp);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.stamp);
        file.close();
        EXPECT_EQ(corvalt::tools::check_is_due(settings, now.addSecs(c.hours_later * 3600)), c.due)
            << c.stamp << " +" << c.hours_later << "h";
    }
    QFile fresh(stamp);
    ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
    fresh.write(at);
    fresh.close();
    EXPECT_FALSE(corvalt::tools::check_is_due(settings, now));
    QFile::remove(QString::fromStdString((settings.folder / "deno").string()));
    EXPECT_TRUE(corvalt::tools::check_is_due(settings, now));
}

TEST_F(ToolsInstallTest, AKillDuringAnInstallLeavesTheWorkingCopy) {
    server.publish_ytdlp(q("2026.01.02"), ytdlp(q("2026.01.02")), trusted);
    ASSERT_EQ(check().ytdlp.result, InstallOutcome::Installed);
    // Big enough that the server holds its rest back.
    const QByteArray padded = ytdlp(q("2026.12.10")) + "#" + QByteArray(8192, 'x') + "\n";
    server.publish_ytdlp(q("2026.12.10"), padded, trusted);
    server.hold(true);

    QProcess runner;
    runner.setProcessChannelMode(QProcess::ForwardedChannels);
    runner.start(QStringLiteral(CORVALT_CHECK_RUNNER), QStringList());
    ASSERT_TRUE(runner.waitForStarted(10000));
    ASSERT_TRUE(corvalt::test::wait_until([this] { return server.sending(); }, 30000));
    runner.kill();
    ASSERT_TRUE(runner.waitForFinished(10000));

    const fs::path folder = env->folder();
    EXPECT_EQ(corvalt::test::version_answer(folder / "yt-dlp"), q("2026.01.02"));
    // The next check clears what the killed one left and gets the release.
    server.hold(false);
    const auto report = check();
    EXPECT_EQ(report.ytdlp.result, InstallOutcome::Installed) << report.ytdlp.text.toStdString();
    EXPECT_EQ(corvalt::test::version_answer(folder / "yt-dlp"), q("2026.12.10"));
    EXPECT_EQ(tool_files(),
              (std::set<std::string>{"deno", "last-check", "yt-dlp", "yt-dlp.previous"}));
}

}  // namespace
