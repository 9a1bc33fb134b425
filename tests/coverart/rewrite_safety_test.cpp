// The cover-art rewrite against what else happens to a file: another program
// writing to it meanwhile, a huge file without audio, a sparse file.
#include "coverart/cover_image.h"
#include "coverart/mp3_fixture.h"
#include "coverart/tagging_job.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace corvalt::test;

corvalt::coverart::CoverImage cover() {
    return {"image/png", QByteArray(300, 'p')};
}

std::vector<QString> job_lines(const fs::path& file) {
    std::vector<QString> lines;
    corvalt::coverart::run_tagging_job({file}, cover(),
                                       {nullptr, [&](const QString& l) { lines.push_back(l); }});
    return lines;
}

// Another process that appends to the file from the moment the job first reads
// it until it is told to stop, as a program still writing a file would.
class Appender {
public:
    static constexpr char kChunk[] = "appended-by-another-program\n";

    explicit Appender(const fs::path& file) {
        int ready[2];
        int counted[2];
        if (::pipe(ready) != 0 || ::pipe(counted) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(counted[0]);
            run(file, ready[1], counted[1]);
        }
        ::close(ready[1]);
        ::close(counted[1]);
        counted_ = counted[0];
        char byte = 0;
        started_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }

    bool started() const { return started_; }

    struct Written {
        long chunks = -1;
        // Its first write came after the job had replaced the file: it was not
        // given the processor in time, and nothing can be told from the result.
        bool too_late = false;
    };

    // Stops it; says what it wrote.
    Written stop() {
        Written written;
        if (pid_ <= 0) {
            return written;
        }
        ::kill(pid_, SIGTERM);
        if (::read(counted_, &written, sizeof written) != sizeof written) {
            written.chunks = -1;
        }
        ::waitpid(pid_, nullptr, 0);
        ::close(counted_);
        pid_ = -1;
        return written;
    }

    ~Appender() { stop(); }

private:
    static volatile sig_atomic_t stopping;

    [[noreturn]] static void run(const fs::path& file, int ready, int counted) {
        ::signal(SIGTERM, [](int) { stopping = 1; });
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
        const int watch = ::inotify_init1(0);
        if (fd < 0 || watch < 0 || ::inotify_add_watch(watch, file.c_str(), IN_ACCESS) < 0) {
            ::_exit(1);
        }
        (void)!::write(ready, "r", 1);
        alignas(inotify_event) char event[sizeof(inotify_event) + 256];
        Written written;
        written.chunks = 0;
        if (::read(watch, event, sizeof event) > 0) {
            while (!stopping) {
                if (::write(fd, kChunk, sizeof kChunk - 1) == sizeof kChunk - 1 &&
                    ++written.chunks == 1) {
                    struct stat info {};
                    written.too_late = ::fstat(fd, &info) == 0 && info.st_nlink == 0;
                }
            }
        }
        (void)!::write(counted, &written, sizeof written);
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int counted_ = -1;
    bool started_ = false;
};
volatile sig_atomic_t Appender::stopping = 0;

// Written to while the job copies it: what the other program wrote stays, the
// job's copy does not replace it, and the log names the file.
TEST(RewriteSafety, AFileWrittenToDuringItsRewriteIsLeftAsTheWriterMadeIt) {
    TempTree tree;
    // Large enough that its copy and flush take a while after the first read.
    const std::string audio = mpeg_frames(20000);
    const fs::path file = tree.file("busy.mp3", audio);
    Appender appender(file);
    ASSERT_TRUE(appender.started());

    const auto lines = job_lines(file);
    const auto written = appender.stop();

    if (written.too_late) {
        GTEST_SKIP() << "the other program first wrote after the job had ended";
    }
    const long chunks = written.chunks;
    ASSERT_GT(chunks, 0) << "the other program never wrote";
    const std::string after = read_bytes(file);
    std::string expected = audio;
    for (long i = 0; i < chunks; ++i) {
        expected += Appender::kChunk;
    }
    EXPECT_TRUE(after == expected)
        << "the file holds " << after.size() << " bytes, the writer made " << expected.size();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], QStringLiteral("Failed: ") + QString::fromStdString(file.string()) +
                            QStringLiteral(": it changed while it was tagged, so it is left as "
                                           "it is"));
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.root()), fs::directory_iterator()), 1);
}

long long bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

// Four GiB of zeros, sparse, with or without a tag before them: refused after
// reading a few pages of them, not the whole file.
TEST(RewriteSafety, AHugeFileWithoutAudioIsRefusedAfterAGlance) {
    const std::string tag = std::string("ID3\4\0\0\0\0\0\x20", 10) + std::string(32, '\0');
    for (const std::string& start : {std::string(), tag}) {
        TempTree tree;
        const fs::path file = tree.file("zeros.mp3", start);
        constexpr long long kSize = 4LL << 30;
        ASSERT_EQ(::truncate(file.c_str(), kSize), 0);
        const long long before = bytes_read_so_far();
        if (before < 0) {
            GTEST_SKIP() << "/proc/self/io cannot be read here";
        }

        const auto reason = corvalt::coverart::tag_file(file, cover());

        EXPECT_LT(bytes_read_so_far() - before, 1LL << 20);
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(*reason, "no MP3 audio found within 64 KiB after its tag");
        EXPECT_EQ(fs::file_size(file), static_cast<uintmax_t>(kSize));
    }
}

long long disk_bytes(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? static_cast<long long>(info.st_blocks) * 512 : -1;
}

// Audio, a hole of 64 MiB, audio: the tagged file keeps the hole, and every
// byte after its tag.
TEST(RewriteSafety, ASparseFileKeepsItsHoles) {
    TempTree tree;
    const std::string head = mpeg_frames(100);
    const std::string tail = mpeg_frames(100);
    constexpr long long kHole = 64LL << 20;
    const fs::path file = tree.file("sparse.mp3", head);
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(head.size()) + kHole), 0);
    std::ofstream(file, std::ios::binary | std::ios::app) << tail;
    const long long before = disk_bytes(file);
    if (before > kHole / 2) {
        GTEST_SKIP() << "the test folder's file system keeps no holes";
    }
    const std::string audio_before = read_bytes(file);

    ASSERT_EQ(corvalt::coverart::tag_file(file, cover()), std::nullopt);

    // The new tag and the blocks it shares with the audio on either side.
    EXPECT_LT(disk_bytes(file), before + (64 << 10)) << "before: " << before;
    const auto tag = parse_id3v2(read_bytes(file));
    ASSERT_TRUE(tag);
    EXPECT_EQ(pictures_of(*tag).size(), 1u);
    EXPECT_TRUE(tag->rest == audio_before) << "the bytes after the tag changed";
}

}  // namespace
