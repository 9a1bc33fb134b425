// What a power cut or a kill at any step of a run leaves in the channel folder:
// never a file under a video's name that is not whole, never a hidden file of
// the program's for good. Real runs of the window-free runner, with both
// Debian's and a current yt-dlp, onto loop-device drives (root only).
#include "download/landing/mp3_wholeness.h"
#include "loop_disk.h"
#include "loopback_feed.h"
#include "support/qt_printers.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <functional>
#include <set>

namespace {

using corvalt::test::LoopbackFeed;
using corvalt::test::LoopDisk;
using corvalt::test::run_tool;
using corvalt::test::TempTree;
using corvalt::test::YtdlpVersion;
namespace fs = std::filesystem;

QString q(const char* text) {
    return QString::fromUtf8(text);
}

QString text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::optional<QString> whole_fault(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return q("cannot open");
    }
    auto fault = corvalt::mp3_wholeness_fault(fd, std::nullopt);
    ::close(fd);
    return fault;
}

struct RunnerEnd {
    QStringList lines;    // its log
    bool ended = false;   // within the time limit
    bool killed = false;  // by a signal
};

// One run of the window-free runner from `address` into `save`, its private
// folders in `cache`, started through `wrapper` when given; `on_line` hears
// each line of its log the moment it comes.
RunnerEnd run_runner(const QString& address, const fs::path& save, const fs::path& cache,
                     const QStringList& wrapper = {},
                     const std::function<void(const QString&)>& on_line = {},
                     int timeout_ms = 120000) {
    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(q("XDG_CACHE_HOME"), text(cache));
    runner.setProcessEnvironment(environment);
    runner.setProcessChannelMode(QProcess::SeparateChannels);
    runner.setStandardErrorFile(QProcess::nullDevice());
    const QStringList arguments = {q(CORVALT_DOWNLOAD_RUNNER), address, text(save)};
    runner.start(wrapper.isEmpty() ? arguments.first() : wrapper.first(),
                 wrapper.isEmpty() ? arguments.mid(1) : wrapper.mid(1) + arguments);
    RunnerEnd end;
    if (!runner.waitForStarted(10000)) {
        return end;
    }
    const QDeadlineTimer deadline(timeout_ms);
    const auto take_lines = [&] {
        while (runner.canReadLine()) {
            const QString line = QString::fromUtf8(runner.readLine()).chopped(1);
            end.lines << line;
            if (on_line) {
                on_line(line);
            }
        }
    };
    while (runner.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        runner.waitForReadyRead(100);
        take_lines();
    }
    if (runner.state() != QProcess::NotRunning) {
        runner.waitForFinished(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    }
    end.ended = runner.state() == QProcess::NotRunning;
    take_lines();
    if (!end.ended) {
        runner.kill();
        runner.waitForFinished(5000);
    }
    end.killed = end.ended && runner.exitStatus() == QProcess::CrashExit;
    return end;
}

// A feed of `count` entries "Song N" of `seconds` each, titled `channel`.
std::optional<QString> start_feed(LoopbackFeed& feed, const QString& channel, int count,
                                  double seconds) {
    QString error;
    if (!feed.start(&error)) {
        return error;
    }
    std::vector<LoopbackFeed::Item> items;
    for (int number = 1; number <= count; ++number) {
        const QString title = q("Song %1").arg(number);
        feed.add_audio(title, seconds);
        items.push_back({title, title + q(".ogg")});
    }
    feed.write_feed(q("feed.xml"), channel, items);
    return std::nullopt;
}

std::set<std::string> songs(int count) {
    std::set<std::string> names;
    for (int number = 1; number <= count; ++number) {
        names.insert("Song " + std::to_string(number) + ".mp3");
    }
    return names;
}

class DurableLandingTest : public ::testing::TestWithParam<YtdlpVersion> {
protected:
    void SetUp() override {
        if (const auto missing = corvalt::test::missing_download_tools()) {
            GTEST_SKIP() << missing->toStdString();
        }
        if (const auto missing = corvalt::test::use_ytdlp(GetParam(), path_)) {
            GTEST_SKIP() << missing->toStdString();
        }
        if (::geteuid() != 0) {
            GTEST_SKIP() << "loop-device drives take root";
        }
        temp_.emplace("TMPDIR", work.folder("tmp").string());
    }

    TempTree work;

private:
    std::optional<corvalt::test::ScopedEnv> path_;
    std::optional<corvalt::test::ScopedEnv> temp_;
};

// The power goes the moment the run says it is done: the disk as it was then
// (its image copied with nothing synced first, then checked as after a
// reboot) holds every MP3 whole. ext4 without auto_da_alloc, like XFS and
// btrfs, writes a rename before the data it names unless the data was synced.
TEST_P(DurableLandingTest, APowerCutAtTheEndLeavesEveryMp3Whole) {
    constexpr int kSongs = 4;
    const fs::path image = work.root() / "home.img";
    LoopDisk disk;
    if (const auto why = disk.make_ext4(image, work.root() / "home", 96, q("noauto_da_alloc"))) {
        GTEST_SKIP() << "cannot mount an ext4 image: " << why->toStdString();
    }
    LoopbackFeed feed;
    ASSERT_EQ(start_feed(feed, q("Cut Feed"), kSongs, 2.0), std::nullopt);
    const fs::path cut = work.root() / "cut.img";
    std::optional<std::optional<QString>> copy_failure;
    // The staging is on the same drive, as in a home folder: the MP3s land by rename.
    const RunnerEnd first = run_runner(
        feed.url(q("feed.xml")), work.root() / "home/Music", work.root() / "home/cache", {},
        [&](const QString& line) {
            if (line == q("Download Complete!")) {
                copy_failure = run_tool(q("cp"), {q("--sparse=always"), text(image), text(cut)});
            }
        });
    ASSERT_TRUE(copy_failure.has_value()) << first.lines.join(q("\n")).toStdString();
    ASSERT_EQ(*copy_failure, std::nullopt);
    ASSERT_EQ(disk.unmount(), std::nullopt);

    // fsck's 1 says it mended what it found.
    ASSERT_EQ(run_tool(q("fsck.ext4"), {q("-y"), text(cut)}, {0, 1}), std::nullopt);
    LoopDisk after;
    ASSERT_EQ(after.mount_ext4(cut, work.root() / "after"), std::nullopt);
    const fs::path channel = work.root() / "after/Music/Cut_Feed";
    EXPECT_EQ(names_in(channel), songs(kSongs));
    for (const std::string& name : names_in(channel)) {
        EXPECT_EQ(whole_fault(channel / name), std::nullopt) << name;
    }

    const RunnerEnd next = run_runner(feed.url(q("feed.xml")), work.root() / "after/Music",
                                      work.root() / "after/cache");
    EXPECT_EQ(next.lines.value(next.lines.size() - 1), q("Download Complete!"))
        << next.lines.join(q("\n")).toStdString();
    EXPECT_EQ(names_in(channel), songs(kSongs));
    for (const std::string& name : names_in(channel)) {
        EXPECT_EQ(whole_fault(channel / name), std::nullopt) << name;
    }
}

// The run killed at its k-th call of one kind: on exFAT (no rename that
// refuses a taken name, no links) and on a second ext4, each with the staging
// on another drive, so that every landing is a copy to a hidden name first. A
// kill leaves no file under a video's name that is not whole, and after one
// clean run each video is one whole MP3 and nothing hidden is left.
TEST_P(DurableLandingTest, AKillAtAnyStepLeavesNothingThatCountsAndTheNextRunMends) {
    if (QStandardPaths::findExecutable(q("strace")).isEmpty()) {
        GTEST_SKIP() << "strace is not on PATH";
    }
    LoopDisk exfat;
    if (const auto why = exfat.make_exfat(work.root() / "usb.img", work.root() / "usb", 64)) {
        GTEST_SKIP() << "cannot mount an exFAT image: " << why->toStdString();
    }
    LoopDisk ext4;
    if (const auto why = ext4.make_ext4(work.root() / "second.img", work.root() / "second", 64)) {
        GTEST_SKIP() << "cannot mount an ext4 image: " << why->toStdString();
    }
    constexpr int kSongs = 2;
    struct Case {
        const char* drive;
        const char* calls;  // what strace counts, each call by itself, in each thread
        int k;
    };
    // Each entry's landing: the copy synced, its rename (on exFAT a refused
    // renameat2 and link, then renameat), the folder synced, the staging's
    // file removed. Before them the conversion's tag, with a link and an
    // unlink in the staging, and on exFAT the name probe's removal. Plain
    // rename() is left out: yt-dlp's comes first, and a kill there ends the
    // child, not the run.
    const Case cases[] = {
        {"usb", "unlink,unlinkat", 1},  // the name probe's file
        {"usb", "unlink,unlinkat", 2},
        {"usb", "fsync,fdatasync", 1},  // the first copy, before its rename
        {"usb", "fsync,fdatasync", 2},  // the folder, after it
        {"usb", "fsync,fdatasync", 3},  // the second copy
        {"usb", "renameat2", 1},        // refused: no such rename there
        {"usb", "renameat", 1},         // the rename once the name is seen free
        {"usb", "renameat", 2},
        {"usb", "link,linkat", 1},
        {"second", "fsync,fdatasync", 1},
        {"second", "fsync,fdatasync", 2},
        {"second", "fsync,fdatasync", 3},
        {"second", "renameat2", 1},
        {"second", "renameat2", 2},
        {"second", "unlink,unlinkat", 1},
        {"second", "unlink,unlinkat", 3},
        {"second", "link,linkat", 1},
    };
    const fs::path cache = work.folder("cache");
    int number = 0;
    for (const Case& c : cases) {
        const std::string label =
            std::string(c.drive) + ", " + c.calls + " #" + std::to_string(c.k);
        SCOPED_TRACE(label);
        LoopbackFeed feed;
        ASSERT_EQ(start_feed(feed, q("Kill Feed"), kSongs, 1.0), std::nullopt);
        const fs::path save = work.root() / c.drive / ("case-" + std::to_string(++number));
        fs::create_directories(save);
        const fs::path channel = save / "Kill_Feed";

        const RunnerEnd killed =
            run_runner(feed.url(q("feed.xml")), save, cache,
                       {q("strace"), q("-f"), q("-qq"), q("-o"), q("/dev/null"), q("-e"),
                        q("inject=%1:signal=SIGKILL:when=%2").arg(q(c.calls)).arg(c.k)},
                       {}, 60000);
        ASSERT_TRUE(killed.ended);
        EXPECT_TRUE(killed.killed) << "no kill came: " << killed.lines.join(q("\n")).toStdString();
        for (const std::string& name : names_in(channel)) {
            if (name.front() != '.') {
                EXPECT_EQ(whole_fault(channel / name), std::nullopt) << "after the kill: " << name;
            }
        }

        const RunnerEnd clean = run_runner(feed.url(q("feed.xml")), save, cache);
        EXPECT_EQ(clean.lines.value(clean.lines.size() - 1), q("Download Complete!"))
            << clean.lines.join(q("\n")).toStdString();
        EXPECT_EQ(names_in(channel), songs(kSongs));
        for (const std::string& name : names_in(channel)) {
            EXPECT_EQ(whole_fault(channel / name), std::nullopt) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothYtdlps, DurableLandingTest,
                         ::testing::Values(YtdlpVersion::Debian, YtdlpVersion::Current),
                         [](const auto& version) {
                             return version.param == YtdlpVersion::Debian ? "Debian" : "Current";
                         });

}  // namespace
