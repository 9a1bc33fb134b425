// Our own tools against a hostile release server on 127.0.0.1 and a tool
// folder with planted files: what must never happen is that a file we did not
// verify runs, that anything outside the tool folder is touched, that a check
// hangs past its deadline, or that the working copy is lost.
#include "install_fixture.h"
#include "support/scoped_env.h"
#include "tools/ytdlp_choice.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <functional>

namespace {

using corvalt::test::q;
using corvalt::tools::InstallOutcome;
using Origin = corvalt::tools::YtdlpChoice::Origin;
namespace fs = std::filesystem;

const char kWorking[] = "2026.01.02";

class HostileReleaseTest : public corvalt::test::ToolsInstallTest {
protected:
    void SetUp() override {
        ToolsInstallTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        server.publish_ytdlp(q(kWorking), ytdlp(q(kWorking)), trusted);
        ASSERT_EQ(check().ytdlp.result, InstallOutcome::Installed);
        outside = home.folder("outside");
        home.file("outside/keep", "mine\n");
    }

    Origin origin() const {
        const auto settings = env->settings();
        return corvalt::tools::YtdlpChoice(settings).origin();
    }

    // The working copy still runs, and it is what runs use.
    void expect_working_copy() const {
        EXPECT_EQ(corvalt::test::version_answer(env->folder() / "yt-dlp"), q(kWorking));
        EXPECT_EQ(corvalt::test::version_answer(env->folder() / "deno"),
                  q("deno 2.5.6 (stable, release)"));
        const auto settings = env->settings();
        corvalt::tools::YtdlpChoice choice(settings);
        EXPECT_EQ(choice.origin(), Origin::Ours);
        EXPECT_TRUE(choice.is_verified("deno"));
    }

    void expect_outside_untouched() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(outside)) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::set<std::string>{"keep"});
        QFile keep(QString::fromStdString((outside / "keep").string()));
        ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
        EXPECT_EQ(keep.readAll(), QByteArray("mine\n"));
    }

    // A script outside that leaves `marker` when anything runs it.
    fs::path outside_script(const fs::path& marker) {
        const fs::path script = home.file("planted-" + marker.filename().string(),
                                          ytdlp(q(kWorking), marker).toStdString());
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    fs::path outside;
};

TEST_F(HostileReleaseTest, NothingUnverifiedRunsNothingOutsideIsTouchedAndTheCopyStays) {
    const fs::path folder = env->folder();
    struct Row {
        const char* name;
        // Prepares the server or the folder; `tag` is a newer tag, `marker`
        // what the hostile yt-dlp leaves when it runs.
        std::function<void(const QString& tag, const fs::path& marker)> prepare;
        const char* notice;           // what the log says; empty: nothing
        bool staged_runs = false;     // a signed, verified file: its --version is run
        double deadline_seconds = 0;  // CORVALT_TOOLS_DEADLINE for the row
        const char* failure = "";     // what the failed check gives as its reason
    };
    // Our copy swapped for a script outside, or for a link to it.
    const auto plant = [&](bool as_link) {
        return [&, as_link](const QString&, const fs::path& marker) {
            fs::remove(folder / "yt-dlp");
            if (as_link) {
                fs::create_symlink(outside_script(marker), folder / "yt-dlp");
            } else {
                fs::copy_file(outside_script(marker), folder / "yt-dlp");
            }
            EXPECT_EQ(origin(), Origin::Path);
        };
    };
    // A signed release whose sums name the asset once more, as `prefix` + its name.
    const auto another_sums_line = [&](const char* prefix) {
        return [&, prefix](const QString& tag, const fs::path& marker) {
            server.publish_ytdlp(
                tag, ytdlp(tag, marker), trusted, {},
                QByteArray(64, 'e') + "  " + prefix + env->settings().ytdlp_asset.toUtf8() + "\n");
        };
    };
    const char kPlanted[] = "is not a yt-dlp that Corvalt verified, so it is not run";
    std::unique_ptr<corvalt::test::ScopedEnv> key_file;
    const corvalt::test::SigningKey expired(true);
    const Row rows[] = {
        {"a second key in the key file",
         [&](const QString& tag, const fs::path& marker) {
             const QString both = QString::fromStdString((home.root() / "both.asc").string());
             corvalt::test::join_key_files({trusted->public_key(), stranger->public_key()}, both);
             key_file = std::make_unique<corvalt::test::ScopedEnv>("CORVALT_YTDLP_KEY",
                                                                   both.toStdString());
             server.publish_ytdlp(tag, ytdlp(tag, marker), stranger);
         },
         "which holds 2 primary keys"},
        {"a revoked key",
         [&](const QString& tag, const fs::path& marker) {
             key_file = std::make_unique<corvalt::test::ScopedEnv>(
                 "CORVALT_YTDLP_KEY", trusted->revoked_public_key().toStdString());
             server.publish_ytdlp(tag, ytdlp(tag, marker), trusted);
         },
         "REVKEYSIG"},
        {"an expired key",
         [&](const QString& tag, const fs::path& marker) {
             key_file = std::make_unique<corvalt::test::ScopedEnv>(
                 "CORVALT_YTDLP_KEY", expired.public_key().toStdString());
             server.publish_ytdlp(tag, ytdlp(tag, marker), &expired);
         },
         "EXPKEYSIG"},
        {"an older release under a newer tag",
         [&](const QString& tag, const fs::path& marker) {
             server.publish_ytdlp(tag, ytdlp(q("2025.06.01"), marker), trusted);
         },
         "not the version of its tag", true},
        {"a planted yt-dlp", plant(false), kPlanted},
        {"a planted link as yt-dlp", plant(true), kPlanted},
        {"links as leftovers",
         [&](const QString&, const fs::path&) {
             fs::create_symlink(outside, folder / "yt-dlp.part-abc123");
             fs::create_symlink(outside, folder / "check-abc123");
             fs::create_symlink(outside / "keep", folder / "deno.part-Xyz789");
             fs::create_directory(folder / "check-def456");
             fs::create_symlink(outside, folder / "check-def456" / "inside");
         },
         ""},
        {"a link as the lock",
         [&](const QString&, const fs::path&) {
             fs::remove(folder / ".lock");
             fs::create_symlink(outside / "lock", folder / ".lock");
         },
         ""},
        {"a server that drips the small files",
         [&](const QString& tag, const fs::path& marker) {
             server.publish_ytdlp(tag, ytdlp(tag, marker), trusted);
             server.drip(0);
         },
         "", false, 1},
        {"a server that drips the tool",
         [&](const QString& tag, const fs::path& marker) {
             server.publish_ytdlp(tag, ytdlp(tag, marker) + "#" + QByteArray(8192, 'x') + "\n",
                                  trusted);
             server.drip(4096);
         },
         "", false, 1},
        {"two sums lines for the asset", another_sums_line(""), "more than one line names"},
        {"a sums line with a folder", another_sums_line("x/"), "inside a folder"},
        {"two deno entries",
         [&](const QString&, const fs::path&) {
             server.publish_deno(q("v2.6.0"), corvalt::test::deno_archive(q("2.6.0"), 2));
         },
         "the archive holds more than one deno"},
        {"a world-writable parent",
         [&](const QString& tag, const fs::path& marker) {
             server.publish_ytdlp(tag, ytdlp(tag, marker), trusted);
             fs::permissions(folder.parent_path(), fs::perms::all);
         },
         "", false, 0, "can be changed by other users"},
    };
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++number;
        const QString tag = QStringLiteral("2026.03.%1").arg(number, 2, 10, QLatin1Char('0'));
        const fs::path marker = home.root() / ("ran-" + std::to_string(number));
        std::optional<corvalt::test::ScopedEnv> deadline;
        if (row.deadline_seconds > 0) {
            deadline.emplace("CORVALT_TOOLS_DEADLINE", std::to_string(row.deadline_seconds));
        }
        // What the release server offers unless the row says otherwise: the
        // working copy's own release.
        server.publish_ytdlp(q(kWorking), ytdlp(q(kWorking)), trusted);
        server.publish_deno(q("v2.5.6"), corvalt::test::deno_archive(q("2.5.6")));
        notices.clear();
        row.prepare(tag, marker);

        QElapsedTimer clock;
        clock.start();
        const auto report = check();
        const qint64 took = clock.elapsed();
        const QString told = notices.join(q("\n"));
        EXPECT_TRUE(report.ran);
        if (*row.notice) {
            EXPECT_TRUE(told.contains(q(row.notice))) << told.toStdString();
        }
        if (*row.failure) {
            EXPECT_TRUE(report.ytdlp.text.contains(q(row.failure)))
                << report.ytdlp.text.toStdString();
        }
        if (row.deadline_seconds > 0) {
            // Given up within its deadline, not the 30 s of silence a stall takes.
            EXPECT_EQ(report.ytdlp.result, InstallOutcome::Failed);
            EXPECT_LT(took, 20000) << report.ytdlp.text.toStdString();
        }
        EXPECT_EQ(fs::exists(marker), row.staged_runs) << told.toStdString();
        EXPECT_FALSE(fs::exists(outside / "lock"));
        expect_outside_untouched();
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
            EXPECT_NE(name.rfind("check-", 0), 0u) << name;
        }

        // Put right again, the working copy is what it was.
        fs::remove(marker);
        key_file.reset();
        server.drip(std::nullopt);
        fs::permissions(folder.parent_path(), fs::perms::owner_all | fs::perms::group_read |
                                                  fs::perms::group_exec | fs::perms::others_read |
                                                  fs::perms::others_exec);
        expect_working_copy();
        EXPECT_FALSE(fs::exists(marker));  // the checks of the working copy ran only it
    }
}

// From the data home down, a folder that someone else could change may hold
// what they put there: nothing in it is run, and nothing is mended on a guess.
TEST_F(HostileReleaseTest, AFolderOthersCanChangeIsRefusedBeforeAnythingRuns) {
    const fs::path tools = env->folder();
    const fs::path parent = tools.parent_path();
    const fs::path moved = parent.parent_path() / "elsewhere";
    struct Row {
        const char* name;
        fs::path folder;              // the one the log names
        std::function<bool()> spoil;  // false: cannot be made here
        std::function<void()> mend;
        const char* reason;
    };
    const Row rows[] = {
        {"a world-writable parent", parent,
         [&] {
             fs::permissions(parent, fs::perms::all);
             return true;
         },
         [&] { fs::permissions(parent, fs::perms::owner_all); }, "can be changed by other users"},
        {"a group-writable tool folder", tools,
         [&] {
             fs::permissions(tools, fs::perms::owner_all | fs::perms::group_all);
             return true;
         },
         [&] { fs::permissions(tools, fs::perms::owner_all); }, "can be changed by other users"},
        {"a parent of another user", parent,
         [&] { return ::geteuid() == 0 && ::chown(parent.c_str(), 4242, 4242) == 0; },
         [&] { EXPECT_EQ(::chown(parent.c_str(), ::geteuid(), ::getegid()), 0); },
         "belongs to another user"},
        {"a link as the parent", parent,
         [&] {
             fs::rename(parent, moved);
             fs::create_directory_symlink(moved, parent);
             return true;
         },
         [&] {
             fs::remove(parent);
             fs::rename(moved, parent);
         },
         "is not a real folder"},
    };
    std::string left_out;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.spoil()) {
            left_out += row.name;
            continue;
        }
        notices.clear();
        const auto report = check();
        EXPECT_EQ(report.ytdlp.result, InstallOutcome::Failed);
        EXPECT_TRUE(report.ytdlp.text.contains(QString::fromStdString(row.folder.string()) +
                                               q(" ") + q(row.reason)))
            << report.ytdlp.text.toStdString();
        EXPECT_EQ(notices, QStringList());  // the window says it, once
        EXPECT_EQ(origin(), Origin::Path);
        EXPECT_TRUE(corvalt::tools::check_is_due(env->settings(), QDateTime::currentDateTimeUtc()));
        row.mend();
        expect_working_copy();
    }
    if (!left_out.empty()) {
        GTEST_SKIP() << "not made here (it takes root to give a folder away): " << left_out;
    }
}

// yt-dlp's key comes from public.key at the top of its repository and is kept
// only when its one primary key has the pinned fingerprint. The release here
// is signed with a throwaway key, so even the real key refuses it.
class ReleaseKeyTest : public corvalt::test::ToolsInstallTest {};

TEST_F(ReleaseKeyTest, TheFetchedKeyIsKeptOnlyWithThePinnedFingerprint) {
    const corvalt::test::ScopedEnv no_key_file("CORVALT_YTDLP_KEY", std::nullopt);
    const corvalt::test::ScopedEnv repository("CORVALT_YTDLP_REPOSITORY", server.repository());
    const auto real = corvalt::test::shared_ytdlp_file("yt-dlp-release-key.asc");
    const QString both = QString::fromStdString((home.root() / "both.asc").string());
    struct Row {
        const char* name;
        QString key_file;
        bool kept;
        const char* notice;
    };
    std::vector<Row> rows{{"another key", trusted->public_key(), false,
                           "is not yt-dlp's release key (its primary keys are "}};
    if (real) {
        corvalt::test::join_key_files({*real, trusted->public_key()}, both);
        rows.push_back({"yt-dlp's key and another", both, false, "is not yt-dlp's release key"});
        rows.push_back({"yt-dlp's key", *real, true, "its signature is not good"});
    }
    server.publish_ytdlp(q("2026.01.02"), ytdlp(q("2026.01.02")), trusted);
    const fs::path kept = env->folder() / "yt-dlp-release-key.asc";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile file(row.key_file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray key = file.readAll();
        server.publish_key(key);
        notices.clear();
        const auto report = check();
        EXPECT_EQ(report.ytdlp.result, InstallOutcome::Failed);
        EXPECT_TRUE(notices.join(q("\n")).contains(q(row.notice)))
            << notices.join(q("\n")).toStdString();
        EXPECT_TRUE(notices.join(q("\n")).contains(q("as CORVALT_YTDLP_REPOSITORY says")));
        EXPECT_EQ(fs::exists(kept), row.kept);
        EXPECT_FALSE(fs::exists(env->folder() / "yt-dlp"));
    }
    if (!real) {
        GTEST_SKIP() << "yt-dlp's real key is not in ../shared/ytdlp; only a stranger's was tried";
    }
    // Kept, it is not fetched again.
    const qsizetype asked = server.requests().filter(q("public.key")).size();
    check();
    EXPECT_EQ(server.requests().filter(q("public.key")).size(), asked);
}

}  // namespace
