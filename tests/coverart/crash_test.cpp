// A tagging process killed at any moment leaves every MP3 file either exactly
// as it was or exactly as a finished job writes it.
#include "coverart/mp3_fixture.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <chrono>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace corvalt::test;

// Runs the program named by CORVALT_COVERART_RUNNER on copies of one corpus, once to its end and
// then cut short at 40 moments. Two snapshots, the untouched corpus and the finished copy, are the
// only forms a file may have afterwards, byte for byte. The finished run also gives the time over
// which the kills are spread. All this relies on the runner writing the same bytes for the same
// input each time.
const char* const kRunner = CORVALT_COVERART_RUNNER;

// About a megabyte each, so that the writes take long enough to be cut short.
bool make_corpus(const fs::path& folder) {
    const SourceTag kinds[] = {SourceTag::V24, SourceTag::V23, SourceTag::None};
    for (int i = 0; i < 9; ++i) {
        const fs::path file =
            folder / ("sub" + std::to_string(i % 2)) / ("track" + std::to_string(i) + ".mp3");
        if (!make_mp3(file, kinds[i % 3])) {
            return false;
        }
        std::string bytes = read_bytes(file);
        const auto tag = parse_id3v2(bytes);
        // Only what follows the tag is repeated, as appending whole files would put 200 more tags
        // among the audio. A file without a tag is audio from its first byte. One second at 32
        // kbit/s is roughly 4 KB, so 200 copies add about 0.8 MB.
        const std::string audio = tag ? tag->rest : bytes;
        for (int copy = 0; copy < 200; ++copy) {
            bytes += audio;
        }
        write_bytes(file, bytes);
    }
    return true;
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".mp3") {
            // Keyed by the path relative to `folder`, so that snapshots of different copies can be
            // compared name by name.
            files[entry.path().lexically_relative(folder).string()] = read_bytes(entry.path());
        }
    }
    return files;
}

int run_runner(const fs::path& folder, const fs::path& image, int kill_after_us) {
    QProcess runner;
    runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runner.start(QString::fromUtf8(kRunner),
                 {QString::fromStdString(folder.string()), QString::fromStdString(image.string())});
    if (!runner.waitForStarted(10000)) {
        return -1;
    }
    // A negative time lets the runner finish by itself. The result is its exit code, -1 when it
    // did not start, or -2 when it was killed or crashed.
    if (kill_after_us >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(kill_after_us));
        runner.kill();  // SIGKILL
    }
    runner.waitForFinished(60000);
    return runner.exitStatus() == QProcess::NormalExit ? runner.exitCode() : -2;
}

TEST(CrashSafety, EveryFileIsOldOrNewAfterSigkillAtManyMoments) {
    TempTree tree;
    const fs::path pristine = tree.folder("pristine");
    if (!make_corpus(pristine)) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    std::string picture(300 * 1024, '\0');
    for (size_t i = 0; i < picture.size(); ++i) {
        // 131 and 251 share no factor, so the bytes run through 251 different values (0, 131, 11,
        // ...) before they repeat. A cut or shifted picture therefore does not look like the whole
        // one.
        picture[i] = static_cast<char>(i * 131 % 251);
    }
    const fs::path image = tree.file("cover.jpg", picture);
    const auto old_form = snapshot(pristine);

    const fs::path finished = tree.root() / "finished";
    fs::copy(pristine, finished, fs::copy_options::recursive);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(run_runner(finished, image, -1), 0);
    const auto full_run_us = static_cast<int>(clock.nsecsElapsed() / 1000);
    const auto new_form = snapshot(finished);
    ASSERT_EQ(new_form.size(), old_form.size());
    for (const auto& [name, bytes] : new_form) {
        // A file the finished run left unchanged would count as old and new at once, and the
        // checks after each kill would prove nothing about it.
        ASSERT_NE(bytes, old_form.at(name)) << name << " was not tagged";
    }

    constexpr int kKills = 40;
    int mixed = 0;
    int leftovers = 0;
    // Every round starts from a fresh copy. The first kill comes as soon as the runner has
    // started, the last after 39/40 of the measured time. A kill that comes too late does no harm:
    // every file then has its new form.
    for (int k = 0; k < kKills; ++k) {
        const fs::path victim = tree.root() / ("killed" + std::to_string(k));
        fs::copy(pristine, victim, fs::copy_options::recursive);
        // Moments spread over the whole run, from before the first file on.
        run_runner(victim, image, full_run_us * k / kKills);
        int tagged = 0;
        const auto after = snapshot(victim);
        ASSERT_EQ(after.size(), old_form.size()) << "a file vanished after kill " << k;
        for (const auto& [name, bytes] : after) {
            const bool is_old = bytes == old_form.at(name);
            const bool is_new = bytes == new_form.at(name);
            EXPECT_TRUE(is_old || is_new) << name << " is damaged after kill " << k;
            tagged += is_new ? 1 : 0;
        }
        // Both counts depend on timing, so they are printed and not asserted.
        mixed += (tagged > 0 && tagged < static_cast<int>(after.size())) ? 1 : 0;
        for (const auto& entry : fs::recursive_directory_iterator(victim)) {
            // Only a kill between naming the new file and the rename can leave
            // one behind, and never under a name that ends in ".mp3".
            leftovers += entry.is_regular_file() && entry.path().extension() != ".mp3" ? 1 : 0;
        }
        fs::remove_all(victim);
    }
    std::printf(
        "%d of %d kills landed while the job was half done; %d temporary files left behind\n",
        mixed, kKills, leftovers);
}

}  // namespace
