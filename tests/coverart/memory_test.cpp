// Compressed frames that unpack to far more than a tag can hold: the tagger
// refuses such a file without unpacking it, and its memory stays bounded.
#include "coverart/cover_image.h"
#include "coverart/mp3_fixture.h"
#include "coverart/tagging_job.h"
#include "id3/id3v2_reader.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace corvalt::test;
using corvalt::id3v2::kUnpackedBudget;

// A zlib stream of `size` zero bytes, made without holding them.
std::string zeros_packed(size_t size) {
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    std::string buffer(1 << 16, '\0');
    size_t left = size;
    int flush = Z_NO_FLUSH;
    for (int result = Z_OK; result != Z_STREAM_END;) {
        // New input is handed over only when deflate has used up the last block, and it is the
        // same 1 MiB of zeros each time: 200 MiB takes 200 rounds. With the last block flush
        // becomes Z_FINISH and stays so. The loop then only drains output until Z_STREAM_END.
        if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            const size_t take = std::min(left, zeros.size());
            // zlib declares next_in without const unless told otherwise, but deflate only reads
            // its input, so casting the const away changes nothing in `zeros`.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            stream.avail_in = static_cast<uInt>(take);
            left -= take;
            flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = deflate(&stream, flush);
        // avail_out is what this call left unused of the 64 KiB buffer, so the difference is what
        // it produced.
        out.append(buffer.data(), buffer.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return out;
}

std::string audio() {
    return mpeg_frames();
}

std::string tag(int version, const std::string& frames) {
    // The size is synchsafe in all versions and leaves out the ten bytes of this header. Revision
    // and flags are zero.
    return "ID3" + std::string{static_cast<char>(version), '\0', '\0'} +
           size_field(frames.size(), true) + frames;
}

// A compressed TXXX frame that says it unpacks to `said` bytes.
std::string compressed_txxx(int version, const std::string& packed, uint32_t said) {
    // ID3v2.4 stores both sizes synchsafe and flags compression (0x08) and the length field (0x01)
    // separately, hence 0x09. ID3v2.3 stores plain numbers, and its 0x80 stands for both. The flag
    // strings get an explicit length, since a literal that begins with a zero byte would otherwise
    // be empty.
    const std::string content = size_field(said, version == 4) + packed;
    return "TXXX" + size_field(content.size(), version == 4) +
           (version == 4 ? std::string("\0\x09", 2) : std::string("\0\x80", 2)) + content;
}

// `field` includes its colon: for "VmRSS:" a line "VmRSS:   5120 kB" gives 5120. The result is -1
// when the file cannot be opened or has no such line.
long status_kb(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, std::strlen(field)) == 0) {
            kb = std::atol(line + std::strlen(field) + 1);
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return kb;
}

struct Measured {
    std::string reason;  // empty when tagged
    long grown_kb = -1;  // the peak of resident memory over what the process held before
};

// Tags one file in a child of this process whose peak memory is counted from
// the job's start: resetting the peak (clear_refs 5) leaves nothing of the
// test's own in it.
Measured tag_in_child(const fs::path& mp3, const corvalt::coverart::CoverImage& cover) {
    // The child reports through this pipe: the growth in KB, a newline, then the reason, which is
    // empty when the file was tagged.
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    // The child is a copy of the whole test process, so it must leave by _exit. Returning from
    // here would run the remaining tests a second time.
    if (pid == 0) {
        ::close(out[0]);
        std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
        const bool reset = clear != nullptr && std::fputs("5", clear) >= 0;
        if (clear != nullptr) {
            // The "5" may sit in the stream's buffer until this call, so the peak is reset here at
            // the latest, and both figures have to be read afterwards.
            std::fclose(clear);
        }
        // Whatever the child took over from the test, the loaded cover included, is in this figure
        // and is therefore not counted as growth.
        const long before = status_kb("VmRSS:");
        const auto reason = corvalt::coverart::tag_file(mp3, cover);
        const long peak = status_kb("VmHWM:");
        const std::string report =
            std::to_string(reset ? peak - before : -1) + "\n" + (reason ? *reason : std::string());
        [[maybe_unused]] const auto written = ::write(out[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buffer[4096];
    // The parent has closed its own writing end, so read() returns 0 once the child is gone. With
    // that end open the loop would wait for ever. Reading before waitpid() also lets the child
    // write more than a pipe holds.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    Measured measured;
    // A child that died before its report leaves no newline. grown_kb then stays -1, and the
    // caller's ASSERT_GE stops the test, as it does when the peak could not be reset.
    const size_t newline = report.find('\n');
    if (newline != std::string::npos) {
        measured.grown_kb = std::atol(report.c_str());
        measured.reason = report.substr(newline + 1);
    }
    return measured;
}

TEST(CompressedFrameBomb, IsRefusedBeforeItIsUnpackedAndMemoryStaysBounded) {
    TempTree tree;
    const auto cover =
        corvalt::coverart::load_cover_image(tree.file("cover.jpg", std::string(300 * 1024, 'j')));
    const std::string packed = zeros_packed(200u << 20);
    const std::string small_packed = zeros_packed(8u << 20);
    std::string eight;
    std::string sixty;
    for (int i = 0; i < 8; ++i) {
        eight += compressed_txxx(3, packed, 200u << 20);
    }
    for (int i = 0; i < 60; ++i) {
        sixty += compressed_txxx(4, small_packed, 8u << 20);
    }
    struct Bomb {
        const char* name;
        std::string bytes;
        const char* reason;  // nullptr: tagged
    };
    // The eight frames are over the limit one by one. Of the sixty, each fits alone and only their
    // sum, 480 MiB, is too much: the ninth would bring it from 64 to 72 MiB. The third file gives
    // a harmless size, so it can only be caught while unpacking. The last takes the first
    // fifteenth of sixty equal frames, which is four whole frames or 32 MiB.
    const Bomb bombs[] = {
        {"eight frames of 200 MiB", tag(3, eight) + audio(),
         "would unpack to more than the 64 MiB"},
        {"sixty frames of 8 MiB", tag(4, sixty) + audio(), "would unpack to more than the 64 MiB"},
        {"a frame that says 1 KiB and unpacks to 200 MiB",
         tag(4, compressed_txxx(4, packed, 1024)) + audio(), "unpacks to more than it says"},
        // Within the budget: tagged, and the measure sees what it takes.
        {"four frames of 8 MiB", tag(4, sixty.substr(0, sixty.size() / 15)) + audio(), nullptr},
    };
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const fs::path mp3 = tree.root() / "bomb.mp3";
        write_bytes(mp3, bomb.bytes);

        const Measured run = tag_in_child(mp3, cover);

        ASSERT_GE(run.grown_kb, 0) << "the child's peak memory could not be measured";
        std::printf("%s (%zu bytes): %s; peak %ld KB over the start\n", bomb.name,
                    bomb.bytes.size(), run.reason.empty() ? "tagged" : run.reason.c_str(),
                    run.grown_kb);
        if (bomb.reason) {
            EXPECT_NE(run.reason.find(bomb.reason), std::string::npos) << run.reason;
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files when they
            // differ.
            EXPECT_TRUE(read_bytes(mp3) == bomb.bytes);
            EXPECT_LT(run.grown_kb * 1024, kUnpackedBudget);
        } else {
            EXPECT_EQ(run.reason, "");
            // The lower bound tests the measurement itself: 32 MiB of unpacked frames must show as
            // growth, or the low figures of the refused files would mean nothing.
            EXPECT_GT(run.grown_kb * 1024, 32LL << 20);
            EXPECT_LT(run.grown_kb * 1024, 3 * kUnpackedBudget);
        }
    }
}

// Each frame read takes memory beyond its ten bytes: a tag of millions of empty
// frames is refused by their count before it takes gigabytes.
TEST(ManyFrames, ATagOfMillionsOfEmptyFramesIsRefusedWithinBoundedMemory) {
    TempTree tree;
    const auto cover =
        corvalt::coverart::load_cover_image(tree.file("cover.jpg", std::string(300 * 1024, 'j')));
    // Four letters, a size of zero and two flag bytes. The explicit length of 10 is needed because
    // the literal holds zero bytes.
    const std::string empty_frame("TXXX\0\0\0\0\0\0", 10);
    std::string frames;
    frames.reserve(67'000'000);
    // Stops at 6,700,000 frames of ten bytes. That is 67 times the limit named in the expected
    // reason, while the file itself stays at 67 MB.
    while (frames.size() + empty_frame.size() <= 67'000'000) {
        frames += empty_frame;
    }
    const fs::path mp3 = tree.root() / "frames.mp3";
    write_bytes(mp3, tag(4, frames) + audio());
    frames = std::string();

    const Measured run = tag_in_child(mp3, cover);

    ASSERT_GE(run.grown_kb, 0) << "the child's peak memory could not be measured";
    std::printf("6.7 million empty frames: %s; peak %ld KB over the start\n", run.reason.c_str(),
                run.grown_kb);
    EXPECT_NE(run.reason.find("holds more than the 100000 frames"), std::string::npos)
        << run.reason;
    EXPECT_LT(run.grown_kb * 1024, 300LL << 20);
}

}  // namespace
