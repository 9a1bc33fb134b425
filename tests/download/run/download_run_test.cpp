// The run's stage sequence where real yt-dlp cannot reach the case: a listing
// entry without an address, a stop that lands as a download ends, files that
// are not where they should be, and YouTube's bot check. The run's own FFmpeg
// converts what the scripted children download.
#include "download/run/download_run.h"
#include "download/report/run_lines.h"
#include "download/run/entry_downloads.h"
#include "download/run/run_settings.h"
#include "support/ffmpeg_audio.h"
#include "support/qt_printers.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <thread>

namespace {

using corvalt::platform::YtdlpExit;
using corvalt::test::q;
using corvalt::test::without_clock;
namespace fs = std::filesystem;

// Plays one scripted child per start: its output lines, with steps in between
// that act as the user would while the child runs. A child's steps play as
// the run reads its lines, up to the next line.
class ScriptedYtdlp final : public corvalt::platform::YtdlpRunner {
public:
    using LineHandler = std::function<void(const QByteArray& line)>;
    struct Child {
        std::vector<std::function<void(const LineHandler&)>> steps;
        int exit_code = 0;
        // Called when the run lets go of the child without waiting for it.
        std::function<void()> on_drop = nullptr;
    };
    std::deque<Child> children;
    std::vector<QStringList> calls;
    std::vector<QString> folders;
    // The entry addresses of each download child, from the record it loads.
    std::vector<QStringList> batches;

    std::unique_ptr<corvalt::platform::YtdlpChild> start(const QStringList& arguments,
                                                         const QString& working_dir,
                                                         corvalt::platform::ChildOutput) override {
        calls.push_back(arguments);
        folders.push_back(working_dir);
        if (const qsizetype at = arguments.indexOf(q("--load-info-json")); at >= 0) {
            QFile record(QDir(working_dir).filePath(arguments.value(at + 1)));
            EXPECT_TRUE(record.open(QIODevice::ReadOnly));
            QStringList addresses;
            const QJsonArray playlists =
                QJsonDocument::fromJson(record.readAll()).object().value(q("entries")).toArray();
            for (const QJsonValue playlist : playlists) {
                addresses << playlist.toObject()
                                 .value(q("entries"))
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value(q("url"))
                                 .toString();
            }
            batches.push_back(addresses);
        }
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
        ~Played() override {
            if (!waited_ && child_.on_drop) {
                child_.on_drop();
            }
        }
        Played(const Played&) = delete;
        Played& operator=(const Played&) = delete;

        corvalt::platform::ChildRead next(std::chrono::milliseconds) override {
            waited_ = true;
            while (lines_.empty() && played_ < child_.steps.size()) {
                child_.steps[played_++]([this](const QByteArray& line) { lines_.push_back(line); });
            }
            if (lines_.empty()) {
                return {};
            }
            corvalt::platform::ChildRead read{
                corvalt::platform::ChildRead::Kind::Line, lines_.front(), {}};
            lines_.pop_front();
            return read;
        }
        YtdlpExit exit() const override {
            return {true, child_.exit_code, QString(), QString(), {}};
        }

    private:
        Child child_;
        size_t played_ = 0;
        std::deque<QByteArray> lines_;
        bool waited_ = false;
    };
};

auto line(const char* text) {
    return [text](const ScriptedYtdlp::LineHandler& on_line) { on_line(QByteArray(text)); };
}

// A second of a tone as an Ogg Vorbis download, made once.
const QByteArray& tone_download() {
    static const QByteArray bytes = [] {
        QTemporaryDir folder;
        const fs::path file = fs::path(folder.path().toStdString()) / "tone.ogg";
        if (const auto why = corvalt::test::make_audio(file, q("sine=frequency=440"), 1,
                                                       {q("-c:a"), q("libvorbis")})) {
            ADD_FAILURE() << why->toStdString();
            return QByteArray();
        }
        QFile in(QString::fromStdString(file.string()));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return in.readAll();
    }();
    return bytes;
}

// A file that yt-dlp has put in place in the run's staging (the working folder
// of the last child), and the record that says so, with `fields` of the video.
auto made(const std::vector<QString>* folders, const char* id, const char* name,
          const QByteArray& bytes = tone_download(), const char* fields = "") {
    return [folders, id, name, bytes, fields](const ScriptedYtdlp::LineHandler& on_line) {
        const fs::path file = fs::path(folders->back().toStdString()) / name;
        QFile out(QString::fromStdString(file.string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        on_line(QStringLiteral("corvalt-file \"%1\" {\"filepath\": \"%2\"%3}")
                    .arg(q(id), QString::fromStdString(file.string()), q(fields))
                    .toUtf8());
    };
}

// Waits until the run's conversion worker is done with `key`'s download: the
// download is gone and its MP3 is there.
auto converted(const std::vector<QString>* folders, const char* key) {
    return [folders, key](const ScriptedYtdlp::LineHandler&) {
        const fs::path staging = folders->back().toStdString();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fs::exists(staging / (std::string(key) + ".ogg")) ||
               !fs::exists(staging / (std::string(key) + ".mp3"))) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << key << " was not converted";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The worker hands the result over right after it has removed the download.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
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
            reports << report.status;
        };
        hooks.show_success = [this] { log << q("<success box>"); };
        hooks.show_failure = [this](const QString& text) { log << q("<error box> ") + text; };
        hooks.end = [this] { log << q("<end>"); };
        ytdlp.children.push_back({{line(R"({"title": "Scripted"})")}});
        settings.cache_folder = cache.path().toStdString();
    }

    void run() {
        corvalt::DownloadRun(ytdlp, hooks, settings).run(q("https://example.invalid/feed"));
    }

    QTemporaryDir save;
    QTemporaryDir cache;  // the user's cache folder, which holds the run's own
    ScriptedYtdlp ytdlp;
    corvalt::DownloadHooks hooks;
    corvalt::RunSettings settings;
    QStringList log;
    QStringList reports;
    bool stop = false;
    fs::path run_folder;
};

TEST_F(DownloadRunTest, EntryWithoutAnAddressEndsTheRunAtThatEntry) {
    ytdlp.children.push_back({{line(
        R"({"entries": [{"url": "u1"}, {"url": "u2", "title": ""}, {"title": "C"}, {"url": "u4"}]})")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "u1" "u1")"), made(&ytdlp.folders, "u1", "entry-0.ogg"),
          line(R"(corvalt-entry "u2" "u2")"), made(&ytdlp.folders, "u2", "entry-1.ogg")}});
    run();
    EXPECT_EQ(log, QStringList({q("Extracting playlist..."), q("To download: 4 of 4 videos."),
                                q("Downloading 1/4: Unknown"), q("Downloading 2/4: "),
                                q("Downloading 3/4: C"),
                                q("Error: Entry 3 of the listing has no address"), q("<end>")}));
    // One child for the entries before it, in the run's own folder in the cache.
    ASSERT_EQ(ytdlp.calls.size(), 3u);
    ASSERT_EQ(ytdlp.batches.size(), 1u);
    EXPECT_EQ(ytdlp.batches[0], QStringList({q("u1"), q("u2")}));
    const fs::path runs = fs::path(cache.path().toStdString()) / "corvalt/runs";
    EXPECT_EQ(fs::path(ytdlp.folders[2].toStdString()).parent_path(), runs);
    EXPECT_EQ(run_folder, fs::path(save.path().toStdString()) / "Scripted");
    // The files of the entries are in the channel folder, and the run's folder is gone.
    EXPECT_EQ(QDir(QString::fromStdString(run_folder.string())).entryList(QDir::Files),
              QStringList({q("[entry-0].mp3"), q("[entry-1].mp3")}));
    EXPECT_EQ(QDir(QString::fromStdString(runs.string()))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({q(".lock")}));
}

// Stop ends the conversion of the download that has just ended: nothing of it stays.
TEST_F(DownloadRunTest, StopAsADownloadEndsEndsItsConversionAndStartsNoOther) {
    ytdlp.children.push_back(
        {{line(R"({"entries": [{"url": "u1", "title": "A"}, {"url": "u2"}]})")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "u1" "u1")"),
          line(R"(corvalt-progress "u1" {"status": "downloading", "_percent_str": "50%"})"),
          line(R"(corvalt-progress "u1" {"status": "finished", "_percent_str": "100%"})"),
          [this](const auto&) { stop = true; },  // the click, as the transfer ends
          made(&ytdlp.folders, "u1", "entry-0.ogg"),
          [](const auto&) { ADD_FAILURE() << "the child went on after the stop"; }}});
    run();
    EXPECT_EQ(reports, QStringList({q("downloading"), q("finished")}));
    EXPECT_EQ(log, QStringList({q("Extracting playlist..."), q("To download: 2 of 2 videos."),
                                q("Downloading 1/2: A"), q("Error: Stopped"), q("<end>")}));
    EXPECT_TRUE(ytdlp.children.empty());
    EXPECT_EQ(QDir(QString::fromStdString(run_folder.string())).entryList(QDir::Files),
              QStringList());
    EXPECT_FALSE(fs::exists(ytdlp.folders.back().toStdString()));
}

TEST_F(DownloadRunTest, EntryWithoutItsMp3InTheChannelFolderFailsAndAChildThatEndsEarlyIsFollowed) {
    ytdlp.children.push_back({{line(
        R"({"entries": [{"url": "u1", "title": "A"}, {"url": "u2", "title": "B"}, {"url": "u3", "title": "C"}]})")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "u1" "u1")"), made(&ytdlp.folders, "u1", "entry-0.part"),
          line(R"(corvalt-entry "u2" "u2")"),
          line(R"(corvalt-file "u2" {"filepath": "/nowhere/B.mp3"})")},
         2});
    // It ended before it came to C: a new one starts there, and ends without a word.
    ytdlp.children.push_back({{}, 2});
    run();
    EXPECT_EQ(log, QStringList({q("Extracting playlist..."), q("To download: 3 of 3 videos."),
                                q("Downloading 1/3: A"), q("Failed: A: yt-dlp made no audio file"),
                                q("Downloading 2/3: B"), q("Failed: B: yt-dlp made no audio file"),
                                q("Downloading 3/3: C"), q("Failed: C: yt-dlp exited with code 2"),
                                q("Downloaded 0, already in the folder 0, failed 3, left out 0."),
                                q("Download finished: 3 of 3 failed."),
                                q("<error box> Download finished: 3 of 3 failed."), q("<end>")}));
    ASSERT_EQ(ytdlp.batches.size(), 2u);
    EXPECT_EQ(ytdlp.batches[1], QStringList({q("u3")}));
}

// A download cut off, or an MP3 shorter than the video, never counts: the entry
// fails with the reason, and nothing of it reaches the channel folder.
TEST_F(DownloadRunTest, CutOffAudioFailsItsEntryAndStaysOutOfTheFolder) {
    ytdlp.children.push_back({{line(
        R"({"entries": [{"url": "u1", "title": "A", "id": "a1"}, {"url": "u2", "title": "B", "id": "b2"}, {"url": "u3", "title": "C", "id": "c3"}]})")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "a1" "u1")"), made(&ytdlp.folders, "a1", "entry-0.ogg"),
          line(R"(corvalt-entry "b2" "u2")"),
          made(&ytdlp.folders, "b2", "entry-1.ogg",
               tone_download().left(tone_download().size() / 2)),
          line(R"(corvalt-entry "c3" "u3")"),
          made(&ytdlp.folders, "c3", "entry-2.ogg", tone_download(), R"(, "duration": 10)")}});
    run();
    ASSERT_EQ(log.size(), 11) << log.join(q("\n")).toStdString();
    EXPECT_EQ(log.mid(0, 5), QStringList({q("Extracting playlist..."),
                                          q("To download: 3 of 3 videos."), q("Downloading 1/3: A"),
                                          q("Downloading 2/3: B"), q("Downloading 3/3: C")}));
    // Each failure comes once its conversion is done, while the next transfer runs.
    EXPECT_EQ(
        QSet<QString>(log.begin() + 5, log.begin() + 7),
        QSet<QString>({q("Failed: B: FFmpeg: the download: End of file"),
                       q("Failed: C: the MP3 is cut off: it lasts 1.0 s of the video's 10.0 s")}));
    EXPECT_EQ(log.mid(7),
              QStringList({q("Downloaded 1, already in the folder 0, failed 2, left out 0."),
                           q("Download finished: 2 of 3 failed."),
                           q("<error box> Download finished: 2 of 3 failed."), q("<end>")}));
    EXPECT_EQ(QDir(QString::fromStdString(run_folder.string())).entryList(QDir::Files),
              QStringList({q("A.mp3")}));
}

// A write that fails in the staging (its disk is full) ends the run at once:
// every later entry would fail the same way. Real runs cover a full channel folder.
TEST_F(DownloadRunTest, FullStagingDiskEndsTheRunWithOneLine) {
    ytdlp.children.push_back({{line(
        R"({"entries": [{"url": "u1", "title": "A"}, {"url": "u2", "title": "B"}, {"url": "u3", "title": "C"}]})")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "u1" "u1")"), made(&ytdlp.folders, "u1", "entry-0.ogg"),
          line(R"(corvalt-entry "u2" "u2")"), converted(&ytdlp.folders, "entry-0"),
          line(R"(corvalt-progress "u2" {"status": "downloading", "_percent_str": "5%"})"),
          line("ERROR: unable to write data: [Errno 28] No space left on device"),
          [](const auto&) { ADD_FAILURE() << "the child went on after the failed write"; }}});
    run();
    ASSERT_EQ(log.size(), 6) << log.join(q("\n")).toStdString();
    EXPECT_EQ(log.mid(0, 4),
              QStringList({q("Extracting playlist..."), q("To download: 3 of 3 videos."),
                           q("Downloading 1/3: A"), q("Downloading 2/3: B")}));
    // The line names the cache folder, which the user can still find: the
    // run's own folder in it is gone.
    const QString staging = ytdlp.folders.back();
    EXPECT_EQ(log[4], q("Error: the disk that holds %1 is full: 1 of 3 videos downloaded. Free "
                        "some space and start the download again.")
                          .arg(cache.path()));
    EXPECT_EQ(log[5], q("<end>"));
    EXPECT_FALSE(fs::exists(staging.toStdString()));
    EXPECT_TRUE(ytdlp.children.empty());

    // A yt-dlp that dies of it, with a traceback instead of an error line.
    log.clear();
    fs::remove_all(run_folder);
    ytdlp.children.push_back({{line(R"({"title": "Scripted"})")}});
    ytdlp.children.push_back(
        {{line(R"({"entries": [{"url": "u1", "title": "A"}, {"url": "u2", "title": "B"}]})")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "u1" "u1")"), line("Traceback (most recent call last):"),
          line("  File \"yt_dlp/YoutubeDL.py\", line 1, in process_info"),
          line("OSError: [Errno 122] Disk quota exceeded")},
         1});
    run();
    ASSERT_EQ(log.size(), 5) << log.join(q("\n")).toStdString();
    EXPECT_EQ(log[3], q("Error: the disk that holds %1 is full: 0 of 2 videos downloaded. Free "
                        "some space and start the download again.")
                          .arg(cache.path()));
    EXPECT_TRUE(ytdlp.children.empty());
}

// Real runs on loopback cover HTTP 429; YouTube's bot check is its own text.
TEST_F(DownloadRunTest, BotCheckIsWaitedOutAndEachNewLimitStartsFromTheFirstPause) {
    settings.first_limit_pause = std::chrono::milliseconds(10);
    ytdlp.children.push_back({{line(
        R"({"entries": [{"url": "u1", "title": "A", "id": "a1"}, {"url": "u2", "title": "B", "id": "b2"}, {"url": "u3", "title": "C", "id": "c3"}]})")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "a1" "u1")"), made(&ytdlp.folders, "a1", "entry-0.mp3"),
          line("ERROR: [youtube] b2: Sign in to confirm you\xe2\x80\x99re not a bot"),
          [](const auto&) { ADD_FAILURE() << "the child went on after the bot check"; }}});
    ytdlp.children.push_back({{line("ERROR: [youtube] b2: HTTP Error 429: Too Many Requests")}, 1});
    // After a pause the entry runs alone, then the rest follow in a child of their own.
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "b2" "u2")"), made(&ytdlp.folders, "b2", "entry-1.mp3")}});
    ytdlp.children.push_back({{line(R"(corvalt-entry "c3" "u3")"),
                               line("ERROR: unable to download video data: HTTP Error 429")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "c3" "u3")"), made(&ytdlp.folders, "c3", "entry-2.mp3")}});
    run();
    const QString waiting =
        q("example.invalid limits requests: waiting %1, until HH:MM (Stop ends the run).");
    EXPECT_EQ(without_clock(log),
              QStringList(
                  {q("Extracting playlist..."), q("To download: 3 of 3 videos."),
                   q("Downloading 1/3: A"), q("Downloading 2/3: B"), waiting.arg(q("0.01 seconds")),
                   q("Downloading 2/3: B"), waiting.arg(q("0.02 seconds")), q("Downloading 2/3: B"),
                   q("Downloading 3/3: C"), waiting.arg(q("0.01 seconds")), q("Downloading 3/3: C"),
                   q("Downloaded 3, already in the folder 0, failed 0, left out 0."),
                   q("Download Complete!"), q("<success box>"), q("<end>")}));
    EXPECT_EQ(ytdlp.batches,
              (std::vector<QStringList>{
                  {q("u1"), q("u2"), q("u3")}, {q("u2")}, {q("u2")}, {q("u3")}, {q("u3")}}));
}

// The cookies of a chosen browser reach every child of the run: the listings,
// the download child and the one that tries an entry again after a pause.
TEST_F(DownloadRunTest, EveryChildReadsTheChosenBrowsersCookiesAndNoChildWithoutOne) {
    settings.first_limit_pause = std::chrono::milliseconds(0);
    corvalt::BrowserProfile firefox;
    firefox.browser = q("firefox");
    firefox.browser_name = q("Firefox");
    firefox.folder = "/home/ana/.mozilla/firefox/k3j.default-release";
    const QStringList cookies{q("--cookies-from-browser"),
                              q("firefox:/home/ana/.mozilla/firefox/k3j.default-release")};
    for (const bool chosen : {true, false}) {
        SCOPED_TRACE(chosen);
        if (ytdlp.children.empty()) {
            ytdlp.children.push_back({{line(R"({"title": "Scripted"})")}});
        }
        ytdlp.children.push_back(
            {{line(R"({"entries": [{"url": "u1", "title": "A"}, {"url": "u2", "title": "B"}]})")}});
        ytdlp.children.push_back(
            {{line(R"(corvalt-entry "u1" "u1")"), made(&ytdlp.folders, "u1", "entry-0.mp3"),
              line("ERROR: [youtube] u2: Sign in to confirm you're not a bot")}});
        ytdlp.children.push_back(
            {{line(R"(corvalt-entry "u2" "u2")"), made(&ytdlp.folders, "u2", "entry-1.mp3")}});
        ytdlp.calls.clear();
        log.clear();
        // The first run's MP3s would count as there already.
        if (!run_folder.empty()) {
            fs::remove_all(run_folder);
        }
        corvalt::DownloadRun(ytdlp, hooks, settings, chosen ? std::optional(firefox) : std::nullopt)
            .run(q("https://example.invalid/feed"));
        EXPECT_EQ(log.filter(q("Download Complete!")).size(), 1) << log.join(q("\n")).toStdString();
        ASSERT_EQ(ytdlp.calls.size(), 4u);
        for (const QStringList& call : ytdlp.calls) {
            EXPECT_EQ(call.mid(0, 2) == cookies, chosen) << call.join(q(" ")).toStdString();
            EXPECT_EQ(call.indexOf(cookies[0], chosen ? 1 : 0), -1);
        }
    }
}

TEST_F(DownloadRunTest, LimitThatOutlastsEveryPauseFailsThatEntryAndTriesNoLaterOne) {
    settings.first_limit_pause = std::chrono::milliseconds(0);
    ytdlp.children.push_back({{line(
        R"({"entries": [{"url": "u1", "title": "A"}, {"url": "u2", "title": "B"}, {"url": "u3"}, {"url": "u4"}]})")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "u1" "u1")"), made(&ytdlp.folders, "u1", "entry-0.mp3"),
          line("ERROR: [youtube] u2: Sign in to confirm you're not a bot")}});
    for (int again = 0; again < corvalt::kRequestLimitPauses; ++again) {
        ytdlp.children.push_back(
            {{line("ERROR: [youtube] u2: Sign in to confirm you're not a bot")}});
    }
    run();
    ASSERT_GE(log.size(), 7);
    EXPECT_EQ(
        log.mid(log.size() - 7),
        QStringList({q("Failed: B: YouTube wants proof that a person is asking (bot check)"),
                     q("Not tried: 2 entries, because example.invalid kept limiting requests."),
                     q("Downloaded 1, already in the folder 0, failed 3, left out 0."),
                     q("Download finished: 3 of 4 failed."),
                     q("<error box> Download finished: 3 of 4 failed."),
                     corvalt::fix_line(corvalt::FailureKind::BotCheck, QString()), q("<end>")}));
    EXPECT_EQ(log.filter(q("example.invalid limits requests")).size(),
              corvalt::kRequestLimitPauses);
    EXPECT_TRUE(ytdlp.children.empty());
}

// Real runs on loopback cover an outage that ends; here the other texts of
// the network, and one that outlasts every wait.
TEST_F(DownloadRunTest, NetworkFailuresAreRetriedAloneWhileTheServersAnswersStayTheEntrys) {
    settings.first_network_wait = std::chrono::milliseconds(1);
    ytdlp.children.push_back({{line(
        R"({"entries": [{"url": "u1", "title": "A", "id": "a1"}, {"url": "u2", "title": "B", "id": "b2"}, {"url": "u3", "title": "C", "id": "c3"}, {"url": "u4", "title": "D", "id": "d4"}]})")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "a1" "u1")"), made(&ytdlp.folders, "a1", "entry-0.mp3"),
          line(R"(corvalt-entry "b2" "u2")"),
          line("ERROR: [youtube] b2: Unable to download API page: [Errno -3] Temporary failure "
               "in name resolution"),
          [](const auto&) { ADD_FAILURE() << "the child went on after the network failed"; }}});
    ytdlp.children.push_back(
        {{line("ERROR: unable to download video data: [Errno 104] Connection reset by peer")}, 1});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "b2" "u2")"), made(&ytdlp.folders, "b2", "entry-1.mp3")}});
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "c3" "u3")"), line("ERROR: [youtube] c3: Video unavailable"),
          line(R"(corvalt-entry "d4" "u4")"), made(&ytdlp.folders, "d4", "entry-3.mp3")},
         1});
    run();
    EXPECT_EQ(log, QStringList({q("Extracting playlist..."), q("To download: 4 of 4 videos."),
                                q("Downloading 1/4: A"), q("Downloading 2/4: B"),
                                corvalt::network_away_line(), q("Downloading 3/4: C"),
                                q("Failed: C: the site says the video is unavailable"),
                                q("Downloading 4/4: D"),
                                q("Downloaded 3, already in the folder 0, failed 1, left out 0."),
                                q("Download finished: 1 of 4 failed."),
                                q("<error box> Download finished: 1 of 4 failed."), q("<end>")}));
    EXPECT_EQ(ytdlp.batches,
              (std::vector<QStringList>{
                  {q("u1"), q("u2"), q("u3"), q("u4")}, {q("u2")}, {q("u2")}, {q("u3"), q("u4")}}));
}

TEST_F(DownloadRunTest, NetworkThatStaysAwayFailsThatEntryAndTriesNoLaterOne) {
    // The waits then add up to 4.32 s.
    settings.first_network_wait = std::chrono::milliseconds(1);
    ytdlp.children.push_back({{line(
        R"({"entries": [{"url": "u1", "title": "A"}, {"url": "u2", "title": "B"}, {"url": "u3", "title": "C"}]})")}});
    const char* refused =
        "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] Connection "
        "refused>";
    ytdlp.children.push_back(
        {{line(R"(corvalt-entry "u1" "u1")"), made(&ytdlp.folders, "u1", "entry-0.mp3"),
          line(R"(corvalt-entry "u2" "u2")"), line(refused)}});
    // More than the waits leave time for.
    for (int again = 0; again < 1000; ++again) {
        ytdlp.children.push_back({{line(refused)}, 1});
    }
    run();
    ASSERT_GE(log.size(), 6);
    EXPECT_EQ(log.mid(log.size() - 6),
              QStringList({q("Failed: B: nothing answers at the site (connection refused). Check "
                             "that you are online, then start again"),
                           q("Not tried: 1 entry, because the network did not come back."),
                           q("Downloaded 1, already in the folder 0, failed 2, left out 0."),
                           q("Download finished: 2 of 3 failed."),
                           q("<error box> Download finished: 2 of 3 failed."), q("<end>")}));
    EXPECT_EQ(log.count(corvalt::network_away_line()), 1);
    EXPECT_FALSE(ytdlp.children.empty());
    ASSERT_GT(ytdlp.batches.size(), 10u);
    for (size_t retry = 1; retry < ytdlp.batches.size(); ++retry) {
        EXPECT_EQ(ytdlp.batches[retry], QStringList{q("u2")}) << retry;
    }
}

// The save path is read (and its folder tried) before any listing; the keep
// box once the listings are done.
TEST_F(DownloadRunTest, BothListingsStartAtOnceAndEachFieldIsReadOnceWhenItIsNeeded) {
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
    EXPECT_EQ(log, QStringList({q("<save path read>"),
                                q("<first listing ends, children started: 2>"), q("<folder made>"),
                                q("Extracting playlist..."), q("<second listing ends>"),
                                q("To download: 0 of 0 videos."), q("<keep box read>"),
                                q("Downloaded 0, already in the folder 0, failed 0, left out 0."),
                                q("Download Complete!"), q("<success box>"), q("<end>")}));
}

// The second listing runs beside the first; when the run ends before it needs
// that listing, the child is let go (and so stopped) before the run reports.
TEST_F(DownloadRunTest, RunThatEndsBeforeTheSecondListingLetsItGoUnread) {
    struct Case {
        const char* name;
        int first_exit_code;
        const char* error_start;
    };
    const Case cases[] = {
        {"first listing fails", 1, "Error: yt-dlp exited with code 1"},
        {"channel folder cannot be made", 0, "Error: Cannot create the folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        run_folder.clear();
        // The channel's folder would be "Scripted": a file of that name is in its way.
        const QString blocked = save.filePath(q("Scripted"));
        QFile(blocked).open(QIODevice::WriteOnly);
        ytdlp.children.clear();
        ytdlp.children.push_back({{line(R"({"title": "Scripted"})")}, c.first_exit_code});
        ytdlp.children.push_back(
            {{[](const auto&) { ADD_FAILURE() << "the run waited for the second listing"; }},
             0,
             [this] { log << q("<second listing let go>"); }});
        run();
        ASSERT_EQ(log.size(), 3) << log.join(q("\n")).toStdString();
        EXPECT_EQ(log[0], q("<second listing let go>"));
        EXPECT_TRUE(log[1].startsWith(q(c.error_start))) << log[1].toStdString();
        EXPECT_EQ(log[2], q("<end>"));
        EXPECT_TRUE(run_folder.empty());
        EXPECT_EQ(QDir(save.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({q("Scripted")}));
    }
}

// A save path that cannot take the channel folder ends the run before any
// yt-dlp starts, with a line that says why and what to do.
TEST_F(DownloadRunTest, SaveFolderThatCannotBeMadeEndsTheRunBeforeAnyListing) {
    const QString file = save.filePath(q("a file"));
    QFile(file).open(QIODevice::WriteOnly);
    const std::pair<QString, QString> cases[] = {
        {file, q("it is a file, not a folder")},
        {file + q("/below"), q("a file is in the way where a folder should be")},
        {q("/proc/corvalt-nope"),
         geteuid() == 0 ? q("no folder can be made there") : q("permission denied")},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path.toStdString());
        log.clear();
        ytdlp.calls.clear();
        hooks.ask_save_path = [path = path] { return path; };
        run();
        EXPECT_EQ(log, QStringList({q("Error: Cannot create the folder %1: %2. Choose another "
                                      "save path.")
                                        .arg(path, why),
                                    q("<end>")}));
        EXPECT_TRUE(ytdlp.calls.empty());
        EXPECT_TRUE(run_folder.empty());
    }
    // What is missing of a save path that can be made is made, and the run goes on.
    hooks.ask_save_path = [this] { return save.filePath(q("new/deeper")); };
    ytdlp.children.push_back({{line(R"({"entries": []})")}});
    run();
    EXPECT_EQ(log.filter(q("Download Complete!")).size(), 1) << log.join(q("\n")).toStdString();
    EXPECT_EQ(run_folder, fs::path(save.filePath(q("new/deeper/Scripted")).toStdString()));
}

}  // namespace
