// Save folders on disks that fill up, are read-only or ignore case and hold
// no named pipes, and stops that come while nothing reports progress, with both
// Debian's and a current yt-dlp.
#include "download/landing/mp3_wholeness.h"
#include "loop_disk.h"
#include "support/run_log.h"
#include "support/text.h"
#include "support/wait.h"
#include "ytdlp_version_test.h"

#include <fcntl.h>
#include <unistd.h>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>

namespace {

using corvalt::test::landed_run_log;
using corvalt::test::LoopDisk;
using corvalt::test::q;
using corvalt::test::ScopedEnv;
using corvalt::test::VersionedRunTest;
using corvalt::test::wait_until;
namespace fs = std::filesystem;

QString text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

std::optional<QString> whole_fault(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return q("cannot open");
    }
    auto fault = corvalt::mp3_wholeness_fault(fd, std::nullopt);
    ::close(fd);
    return fault;
}

using DiskTest = VersionedRunTest;

TEST_P(DiskTest, AFullDiskEndsTheRunWithOneLineAndKeepsNothingCutOff) {
    LoopDisk disk;
    if (const auto why = disk.make_tmpfs(save_root.root() / "disk", q("200k"))) {
        GTEST_SKIP() << "cannot mount a small tmpfs: " << why->toStdString();
    }
    std::vector<corvalt::test::LoopbackFeed::Item> items;
    for (int number = 1; number <= 8; ++number) {
        const QString title = q("Song %1").arg(number);
        feed->add_audio(title, 2.0);
        items.push_back({title, title + q(".ogg")});
    }
    feed->write_feed(q("feed.xml"), q("Full"), items);
    app->save_path.set(text(save_root.root() / "disk"));
    const fs::path channel = save_root.root() / "disk/Full";

    run_download(feed->url(q("feed.xml")));
    const QStringList lines = log_lines();
    ASSERT_FALSE(lines.isEmpty());
    const std::set<std::string> landed = names_in(channel);
    const QString expected =
        q("Error: the disk that holds %1 is full: %2 of 8 videos downloaded. Free some space and "
          "start the download again.")
            .arg(text(channel))
            .arg(landed.size());
    EXPECT_EQ(lines.last(), expected) << lines.join(q("\n")).toStdString();
    EXPECT_GE(landed.size(), 1u);
    EXPECT_LT(landed.size(), 8u);
    EXPECT_TRUE(lines.filter(q("Traceback")).isEmpty());
    EXPECT_TRUE(lines.filter(q("Failed:")).isEmpty());
    for (const std::string& name : landed) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fs::path(name).extension(), ".mp3");  // nothing half-moved
        EXPECT_EQ(whole_fault(channel / name), std::nullopt);
    }
    EXPECT_EQ(run_folders(), std::set<std::string>());

    // With room again, the next run downloads the rest.
    ASSERT_EQ(disk.remount(q("size=4m")), std::nullopt);
    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines().last(), q("Download Complete!"));
    EXPECT_EQ(names_in(channel).size(), 8u);
    for (const std::string& name : names_in(channel)) {
        EXPECT_EQ(whole_fault(channel / name), std::nullopt) << name;
    }
}

// A save folder that cannot take the channel folder ends the run before the
// server is asked anything, with what is wrong and what to do.
TEST_P(DiskTest, ASaveFolderThatTakesNoFileEndsTheRunBeforeAnyRequest) {
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("Refused"), {{q("One"), q("One.ogg")}});
    struct Case {
        QString save_path;
        QString line;
    };
    std::vector<Case> cases{
        {q("/proc/nope"),
         q("Error: Cannot create the folder /proc/nope: %1. Choose another save "
           "path.")
             .arg(::geteuid() == 0 ? q("no folder can be made there") : q("permission denied"))}};
    LoopDisk read_only;
    LoopDisk full;
    const fs::path locked = save_root.root() / "locked";
    const fs::path packed = save_root.root() / "packed";
    QString not_mounted;
    if (auto why = read_only.make_tmpfs(locked, q("1m"));
        why || (why = read_only.remount(q("ro")))) {
        not_mounted += q("cannot mount a read-only tmpfs: ") + *why;
    } else {
        cases.push_back({text(locked), q("Error: Cannot write into the folder %1: the disk is "
                                         "read-only. Choose another save path.")
                                           .arg(text(locked))});
        cases.push_back({text(locked / "below"), q("Error: Cannot create the folder %1: the disk "
                                                   "is read-only. Choose another save path.")
                                                     .arg(text(locked / "below"))});
    }
    if (const auto why = full.make_tmpfs(packed, q("64k"))) {
        not_mounted += q("cannot mount a small tmpfs: ") + *why;
    } else {
        // Full to the last block: what is left goes into a file of its own.
        QFile filler(text(packed / "filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        cases.push_back({text(packed), q("Error: Cannot write into the folder %1: the disk is "
                                         "full. Choose another save path.")
                                           .arg(text(packed))});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.save_path.toStdString());
        app->save_path.set(c.save_path);
        app->log_text->clear();
        feed->forget_requests();
        run_download(feed->url(q("feed.xml")));
        EXPECT_EQ(log_lines(), QStringList({q("Initializing..."), c.line}));
        EXPECT_TRUE(feed->requests().empty());
        EXPECT_TRUE(dialogs->boxes.empty());
    }
    EXPECT_EQ(run_folders(), std::set<std::string>());
    if (!not_mounted.isEmpty()) {
        GTEST_SKIP() << not_mounted.toStdString();
    }
}

// exFAT, as on a USB drive: "Intro" and "INTRO" are one name there, and a
// named pipe cannot be made. The pace holds all the same.
TEST_P(DiskTest, ACaseBlindDriveWithoutNamedPipesGetsBothVideosAtThePace) {
    LoopDisk drive;
    if (const auto why =
            drive.make_exfat(save_root.root() / "drive.img", save_root.root() / "drive", 64)) {
        GTEST_SKIP() << "cannot mount an exFAT image: " << why->toStdString();
    }
    feed->add_audio(q("A"), 1.0);
    feed->add_audio(q("B"), 2.0);
    feed->add_audio(q("C"), 3.0);
    feed->write_feed(
        q("feed.xml"), q("Drive"),
        {{q("Intro"), q("A.ogg")}, {q("INTRO"), q("B.ogg")}, {q("Outro"), q("C.ogg")}});
    app->save_path.set(text(save_root.root() / "drive"));
    {
        const ScopedEnv pace("CORVALT_VIDEOS_PER_HOUR", "1800");  // 2 s apart
        run_download(feed->url(q("feed.xml")));
    }
    EXPECT_EQ(log_lines().last(), q("Download Complete!"));
    const fs::path channel = save_root.root() / "drive/Drive";
    EXPECT_EQ(names_in(channel),
              (std::set<std::string>{"Intro.mp3", "INTRO [B].mp3", "Outro.mp3"}));
    std::vector<double> starts;
    for (const char* path : {"/A.ogg", "/B.ogg", "/C.ogg"}) {
        const auto requests = feed->requests();
        const auto first = std::find_if(requests.begin(), requests.end(),
                                        [&](const auto& r) { return r.path == q(path); });
        ASSERT_NE(first, requests.end()) << path;
        starts.push_back(first->time);
    }
    for (size_t at = 1; at < starts.size(); ++at) {
        EXPECT_GE(starts[at] - starts[at - 1], 1.5) << "entries " << at << " and " << at + 1;
    }

    // A re-run finds both where they are.
    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(
        log_lines().mid(2),
        landed_run_log({.plan = {q("To download: 0 of 3 videos (3 are in the folder already).")},
                        .present = 3})
            .mid(2));
}

// A gate that goes while the pace holds the child: the run ends that child and
// goes on with a new one, at the pace.
TEST_P(DiskTest, AGateRemovedWhileThePaceHoldsTheChildCostsNoEntry) {
    feed->add_audio(q("One"));
    feed->add_audio(q("Two"));
    feed->add_audio(q("Three"));
    feed->write_feed(
        q("feed.xml"), q("Gates"),
        {{q("One"), q("One.ogg")}, {q("Two"), q("Two.ogg")}, {q("Three"), q("Three.ogg")}});
    const ScopedEnv pace("CORVALT_VIDEOS_PER_HOUR", "720");  // 5 s apart
    app->channel_url.set(feed->url(q("feed.xml")));
    click_download();
    const fs::path channel = save_root.root() / "Gates";
    ASSERT_TRUE(wait_until([&] { return names_in(channel).count("One.mp3") > 0; }, 60000));
    QTest::qWait(1000);  // the child is at its gate by now, held there by the pace
    int removed = 0;
    for (const std::string& run : run_folders()) {
        for (const std::string& name : names_in(cache_root.root() / "corvalt/runs" / run)) {
            if (name.rfind("corvalt-gate-", 0) == 0) {
                removed += fs::remove(cache_root.root() / "corvalt/runs" / run / name);
            }
        }
    }
    EXPECT_GE(removed, 1);
    ASSERT_TRUE(wait_for_end(90000));
    EXPECT_EQ(log_lines().last(), q("Download Complete!"))
        << log_lines().join(q("\n")).toStdString();
    // The run says that its gates failed it, once.
    EXPECT_EQ(log_lines().filter(q("Note: the gates in ")).size(), 1);
    EXPECT_EQ(names_in(channel), (std::set<std::string>{"One.mp3", "Two.mp3", "Three.mp3"}));
    EXPECT_EQ(corvalt::test::processes_working_in(cache_root.root()), QStringList());
}

// A listing whose bytes trickle in reports nothing; Stop ends it all the same.
TEST_P(DiskTest, StopEndsATricklingListingAtOnce) {
    feed->write_feed(q("feed.xml"), q("Trickle"), {}, 4 << 20);
    app->channel_url.set(feed->url(q("slow/feed.xml")));
    click_download();
    ASSERT_TRUE(wait_until(
        [this] { return !corvalt::test::processes_mentioning(feed->port_text()).isEmpty(); },
        20000));
    QTest::qWait(1000);  // well into the fetch
    click_download();
    // A bound on the wait, not a measure of speed: the listing alone would take minutes.
    EXPECT_TRUE(wait_for_end(5000));
    EXPECT_EQ(log_lines(), QStringList({q("Initializing..."), q("Stopping download...")}));
    EXPECT_TRUE(wait_until(
        [this] { return corvalt::test::processes_mentioning(feed->port_text()).isEmpty(); }, 5000));
    EXPECT_EQ(run_folders(), std::set<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, DiskTest,
                         ::testing::Values(corvalt::test::YtdlpVersion::Debian,
                                           corvalt::test::YtdlpVersion::Current),
                         corvalt::test::version_name);

}  // namespace
