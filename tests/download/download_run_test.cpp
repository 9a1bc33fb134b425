// The run's stage sequence where real yt-dlp cannot reach the case: a listing
// entry without an address, and a stop that lands during a conversion.
#include "download/download_run.h"
#include "download/download_cancelled.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <deque>
#include <functional>

namespace {

using corvalt::platform::YtdlpExit;
using corvalt::test::q;
namespace fs = std::filesystem;

// Plays one scripted child per call: its output lines, with steps in between
// that act as the user would while the child runs.
class ScriptedYtdlp final : public corvalt::platform::YtdlpRunner {
public:
    struct Child {
        std::vector<std::function<void(const LineHandler&)>> steps;
        int exit_code = 0;
    };
    std::deque<Child> children;
    std::vector<QStringList> calls;
    std::vector<QString> folders;

    YtdlpExit run(const QStringList& arguments, const QString& working_dir,
                  const LineHandler& on_line) override {
        calls.push_back(arguments);
        folders.push_back(working_dir);
        if (children.empty()) {
            ADD_FAILURE() << "an unexpected yt-dlp child: " << arguments.join(q(" ")).toStdString();
            return {true, 1, QString(), q("not scripted")};
        }
        const Child child = children.front();
        children.pop_front();
        for (const auto& step : child.steps) {
            step(on_line);
        }
        return {true, child.exit_code, QString(), QString()};
    }
};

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

}  // namespace
