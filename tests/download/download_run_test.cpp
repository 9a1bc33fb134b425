// The run's stage sequence where real yt-dlp cannot reach the case: a listing
// entry without an address, and a stop that lands during a conversion.
#include "download/download_run.h"
#include "download/download_cancelled.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <functional>

namespace {

using corvalt::platform::YtdlpExit;
using corvalt::test::q;
namespace fs = std::filesystem;

// Plays one scripted child per start: its output lines, with steps in between
// that act as the user would while the child runs. A child's steps play when
// the run waits for it.
class ScriptedYtdlp final : public corvalt::platform::YtdlpRunner {
public:
    struct Child {
        std::vector<std::function<void(const LineHandler&)>> steps;
        int exit_code = 0;
        // Called when the run lets go of the child without waiting for it.
        std::function<void()> on_drop = nullptr;
    };
    std::deque<Child> children;
    std::vector<QStringList> calls;
    std::vector<QString> folders;

    std::unique_ptr<corvalt::platform::YtdlpChild> start(const QStringList& arguments,
                                                         const QString& working_dir) override {
        calls.push_back(arguments);
        folders.push_back(working_dir);
        if (children.empty()) {
            ADD_FAILURE() << "an unexpected yt-dlp child: " << arguments.join(q(" ")).toStdString();
            return std::make_unique<Played>(Child{{}, 1, {}});
        }
        Child child = children.front();
        children.pop_front();
        return std::make_unique<Played>(std::move(child));
    }

private:
    class Played final : public corvalt::platform::YtdlpChild {
    public:
        explicit Played(Child child) : child_(std::move(child)) {}
        // Reports the drop only if `wait` was never entered. This shows a test the exact moment at
        // which the run releases a child it did not need.
        ~Played() override {
            if (!waited_ && child_.on_drop) {
                child_.on_drop();
            }
        }
        Played(const Played&) = delete;
        Played& operator=(const Played&) = delete;

        YtdlpExit wait(const LineHandler& on_line) override {
            waited_ = true;
            for (const auto& step : child_.steps) {
                step(on_line);
            }
            return {true, child_.exit_code, QString(), QString()};
        }

    private:
        Child child_;
        bool waited_ = false;
    };
};

// Only the pointer is captured, so the text must live until the step plays. String literals do.
auto line(const char* text) {
    return [text](const ScriptedYtdlp::LineHandler& on_line) { on_line(QByteArray(text)); };
}

class DownloadRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        hooks.log = [this](const QString& text) { log << text; };
        hooks.ask_save_path = [this] { return save.path(); };
        hooks.ask_keep_download = [] { return false; };
        hooks.set_run_folder = [this](const fs::path& folder) { run_folder = folder; };
        hooks.set_total = [](int) {};
        hooks.set_current = [](int) {};
        hooks.stop_requested = [this] { return stop; };
        hooks.on_progress = [this](const corvalt::ProgressReport& report) {
            if (stop) {
                throw DownloadCancelled("Stopped");
            }
            reports << report.status;
        };
        hooks.show_success = [this] { log << q("<success box>"); };
        hooks.show_failure = [this](const QString& text) { log << q("<error box> ") + text; };
        hooks.end = [this] { log << q("<end>"); };
        ytdlp.children.push_back({{line(R"({"title": "Scripted"})")}});
    }

    // Builds a new run for each call, without a browser profile. The address is under `.invalid`,
    // a reserved name that never resolves, and no scripted child contacts it anyway.
    void run() { corvalt::DownloadRun(ytdlp, hooks).run(q("https://example.invalid/feed")); }

    QTemporaryDir save;
    ScriptedYtdlp ytdlp;
    corvalt::DownloadHooks hooks;
    QStringList log;
    QStringList reports;
    bool stop = false;
    fs::path run_folder;
};

TEST_F(DownloadRunTest, EntryWithoutAnAddressEndsTheRunAtThatEntry) {
    ytdlp.children.push_back({{line(
        R"({"entries": [{"url": "u1"}, {"url": "u2", "title": ""}, {"title": "C"}, {"url": "u4"}]})")}});
    ytdlp.children.push_back({{line(R"(corvalt-file "/x/Unknown.mp3")")}});
    ytdlp.children.push_back({{line(R"(corvalt-file "/x/.mp3")")}});
    run();
    EXPECT_EQ(log, QStringList({q("Extracting playlist..."), q("Downloading 1/4: Unknown"),
                                q("Downloading 2/4: "), q("Downloading 3/4: C"),
                                q("Error: Entry 3 of the listing has no address"), q("<end>")}));
    ASSERT_EQ(ytdlp.calls.size(), 4u);
    EXPECT_EQ(ytdlp.calls[2].mid(ytdlp.calls[2].size() - 2), QStringList({q("--"), q("u1")}));
    // Each entry runs in the channel folder, which the run created.
    EXPECT_EQ(fs::path(ytdlp.folders[2].toStdString()), fs::absolute(run_folder));
    EXPECT_EQ(run_folder, fs::path(save.path().toStdString()) / "Scripted");
    EXPECT_TRUE(fs::is_directory(run_folder));
}

TEST_F(DownloadRunTest, StopDuringAConversionKeepsThatEntryAndStartsNoOther) {
    ytdlp.children.push_back(
        {{line(R"({"entries": [{"url": "u1", "title": "A"}, {"url": "u2"}]})")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-progress {"status": "downloading", "_percent_str": "50%"})"),
          line(R"(corvalt-progress {"status": "finished", "_percent_str": "100%"})"),
          [this](const auto&) { stop = true; },  // the click, while FFmpeg runs
          line(R"(corvalt-file "/x/A.mp3")")}});
    run();
    EXPECT_EQ(reports, QStringList({q("downloading"), q("finished")}));
    EXPECT_EQ(log, QStringList({q("Extracting playlist..."), q("Downloading 1/2: A"), q("<end>")}));
    EXPECT_TRUE(ytdlp.children.empty());
}

TEST_F(DownloadRunTest, EntryWithoutItsMp3FailsEvenWhenYtdlpExitsCleanly) {
    ytdlp.children.push_back(
        {{line(R"({"entries": [{"url": "u1", "title": "A"}, {"url": "u2", "title": "B"}]})")}});
    ytdlp.children.push_back({{line(R"(corvalt-file "/x/A.webm")")}});
    ytdlp.children.push_back({{line(R"(corvalt-file "/x/B.mp3")")}, 1});
    run();
    EXPECT_EQ(log, QStringList({q("Extracting playlist..."), q("Downloading 1/2: A"),
                                q("Failed: A: yt-dlp made no MP3 file"), q("Downloading 2/2: B"),
                                q("Failed: B: yt-dlp exited with code 1"),
                                q("Download finished: 2 of 2 failed."),
                                q("<error box> Download finished: 2 of 2 failed."), q("<end>")}));
}

TEST_F(DownloadRunTest, BothListingsStartAtOnceAndEachFieldIsReadOnceItsListingHasEnded) {
    hooks.ask_save_path = [this] {
        log << q("<save path read>");
        return save.path();
    };
    hooks.ask_keep_download = [this] {
        log << q("<keep box read>");
        return false;
    };
    hooks.set_run_folder = [this](const fs::path& folder) {
        log << q("<folder %1>").arg(fs::is_directory(folder) ? q("made") : q("missing"));
    };
    auto& first = ytdlp.children.front().steps;
    first.insert(first.begin(), [this](const auto&) {
        log << q("<first listing ends, children started: %1>").arg(ytdlp.calls.size());
    });
    ytdlp.children.push_back(
        {{[this](const auto&) { log << q("<second listing ends>"); }, line(R"({"entries": []})")}});
    run();
    EXPECT_EQ(
        log, QStringList({q("<first listing ends, children started: 2>"), q("<save path read>"),
                          q("<folder made>"), q("Extracting playlist..."),
                          q("<second listing ends>"), q("<keep box read>"), q("Download Complete!"),
                          q("<success box>"), q("<end>")}));
}

// The second listing runs beside the first; when the run ends before it needs
// that listing, the child is let go (and so stopped) before the run reports.
TEST_F(DownloadRunTest, RunThatEndsBeforeTheSecondListingLetsItGoUnread) {
    struct Case {
        const char* name;
        int first_exit_code;
        bool save_path_is_a_file;
        const char* error_start;
    };
    // The first case ends the run at the listing itself, the second one step later, when the title
    // is known but its folder cannot be made.
    const Case cases[] = {
        {"first listing fails", 1, false, "Error: yt-dlp exited with code 1"},
        {"folder cannot be made", 0, true, "Error: Cannot create the folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        run_folder.clear();
        // The file is made in both cases, although only the second uses it as the save path, so
        // the check of the folder at the end is the same for both. No directory can be created
        // below a plain file.
        const QString blocked = save.filePath(q("blocked"));
        QFile(blocked).open(QIODevice::WriteOnly);
        hooks.ask_save_path = [&] { return c.save_path_is_a_file ? blocked : save.path(); };
        // Also drops the title child from SetUp, as each case needs its own exit code for it.
        ytdlp.children.clear();
        // In the first case the title is printed and the child still exits with 1, so a usable
        // title must not hide the failure.
        ytdlp.children.push_back({{line(R"({"title": "Scripted"})")}, c.first_exit_code});
        // Waiting for this child would play its step and fail the test. Letting go of it unread
        // calls the last member, which leaves the line that the order check needs.
        ytdlp.children.push_back(
            {{[](const auto&) { ADD_FAILURE() << "the run waited for the second listing"; }},
             0,
             [this] { log << q("<second listing let go>"); }});
        run();
        ASSERT_EQ(log.size(), 3) << log.join(q("\n")).toStdString();
        // This line has to come first: the child is released before the error is logged, not when
        // the run object itself goes away.
        EXPECT_EQ(log[0], q("<second listing let go>"));
        EXPECT_TRUE(log[1].startsWith(q(c.error_start))) << log[1].toStdString();
        EXPECT_EQ(log[2], q("<end>"));
        // The folder hook was never called, and the check below shows that nothing was created in
        // the save folder either.
        EXPECT_TRUE(run_folder.empty());
        EXPECT_EQ(QDir(save.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({q("blocked")}));
    }
}

}  // namespace
