// The cheap look at each file under a video's name: what may count as the
// video, and why a file may not, from its status, tag and first frame alone.
#include "download/plan/folder_file_check.h"
#include "download/landing/download_tag.h"
#include "id3/id3v2_writer.h"
#include "support/damaged_mp3.h"
#include "support/ffmpeg_audio.h"
#include "support/qt_printers.h"
#include "support/temp_tree.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <QFile>

namespace {

using corvalt::test::q;
using corvalt::test::TempTree;
namespace fs = std::filesystem;

std::string bytes_of(const fs::path& file) {
    QFile input(QString::fromStdString(file.string()));
    EXPECT_TRUE(input.open(QIODevice::ReadOnly)) << file;
    return input.readAll().toStdString();
}

// Puts `value` as four big-endian bytes at `at`.
void put_count(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
    }
}

class FolderFileCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // FFmpeg's MP3 of a 2 s tone with no tag at all: an Info frame, then CBR frames.
        const fs::path plain = tree.root() / "plain.mp3";
        if (const auto problem = corvalt::test::make_audio(
                plain, q("sine=frequency=500:sample_rate=48000"), 2,
                {q("-ac"), q("1"), q("-c:a"), q("libmp3lame"), q("-b:a"), q("192k"),
                 q("-id3v2_version"), q("0"), q("-write_id3v1"), q("0")})) {
            GTEST_SKIP() << problem->toStdString();
        }
        audio = bytes_of(plain);
        ASSERT_EQ(audio.substr(4 + 17, 4), "Info") << "not the MP3 this test is made for";
        // The same audio as a run tags it, and as an older run did, without its length.
        corvalt::DownloadTag tag;
        tag.title = q("Song");
        tag.video = q("Youtube abc");
        const fs::path own_file = tree.root() / "own.mp3";
        fs::copy_file(plain, own_file);
        corvalt::put_download_tag(own_file, tag);
        own = bytes_of(own_file);
        own_tag = own.substr(0, own.size() - audio.size());
        old_tag = corvalt::id3v2::render_v24(corvalt::download_tag_frames(tag), 100);
        folder = tree.folder("channel");
        folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    void TearDown() override {
        if (folder_fd >= 0) {
            ::close(folder_fd);
        }
    }

    // The audio with its Info frame's counts of frames and bytes doubled.
    std::string counts_doubled(const std::string& mp3) const {
        std::string wrong = mp3;
        const size_t counts = 4 + 17 + 8;
        put_count(wrong, counts, 2 * (static_cast<uint32_t>(audio.size()) / 576));
        put_count(wrong, counts + 4, 2 * static_cast<uint32_t>(audio.size()));
        return wrong;
    }

    // The audio with a VBRI header in place of its Info header, counting
    // `times` the frames and bytes the file holds.
    std::string vbri_counting(uint32_t times) const {
        std::string vbri = audio;
        vbri.replace(4 + 17, 4, 4, '\0');
        vbri.replace(36, 4, "VBRI");
        put_count(vbri, 36 + 10, times * static_cast<uint32_t>(audio.size()));
        put_count(vbri, 36 + 14, times * (static_cast<uint32_t>(audio.size()) / 576));
        return vbri;
    }

    TempTree tree;
    std::string audio, own, own_tag, old_tag;
    fs::path folder;
    int folder_fd = -1;
};

TEST_F(FolderFileCheck, TellsWholeFilesFromDamagedOnesByTheirTagAndFirstFrame) {
    const std::string half = audio.substr(0, audio.size() / 2);
    struct Case {
        const char* name;
        std::string bytes;
        bool tagged;        // the look finds the program's tag
        const char* fault;  // how the fault begins; null: whole
    };
    const Case cases[] = {
        {"untagged whole", audio, false, nullptr},
        {"own whole", own, true, nullptr},
        {"older own whole", old_tag + audio, true, nullptr},
        {"own with an ID3v1 tag", own + "TAG" + std::string(125, ' '), true, nullptr},
        {"empty", "", false, "is empty"},
        {"text", "not made by the program", false, "holds no MPEG audio"},
        {"own tag and nothing after it", own_tag, true, "holds no MPEG audio"},
        {"tag with junk after it", own_tag + std::string(3000, 'j'), true, "holds no MPEG audio"},
        {"untagged, cut off", half, false, "is cut off (1.0 of 2.0 s)"},
        {"own, cut off", own_tag + half, true, "is cut off (1.0 of 2.0 s)"},
        {"older own, cut off", old_tag + half, true, "is cut off (1.0 of 2.0 s)"},
        // The counts say twice what is there; the program's own tag agrees with the file.
        {"untagged, wrong counts", counts_doubled(audio), false, "is cut off (2."},
        {"own, wrong counts", own_tag + counts_doubled(audio), true, "is cut off ("},
        {"untagged, VBRI counts", vbri_counting(1), false, nullptr},
        {"untagged, VBRI counts twice", vbri_counting(2), false, "is cut off (2."},
        // The tag records more audio than the file holds, cut at a frame's end.
        {"own, its Info frame gone", own_tag + audio.substr(576), true, "is cut off ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.file("channel/case.mp3", c.bytes);
        const auto look = corvalt::look_at_folder_file(folder_fd, "case.mp3");
        EXPECT_EQ(look.tag.has_value(), c.tagged);
        if (!c.fault) {
            EXPECT_EQ(look.fault, std::nullopt) << look.fault->toStdString();
        } else {
            ASSERT_TRUE(look.fault);
            EXPECT_TRUE(look.fault->startsWith(q(c.fault))) << look.fault->toStdString();
        }
    }
}

// Whatever a link leads to, and whatever else is not a regular file of the
// user's own, never counts, and no tag is read through it.
TEST_F(FolderFileCheck, LinksPipesFoldersAndOtherUsersFilesNeverCount) {
    const fs::path target = tree.file("elsewhere/own.mp3", own);
    fs::create_symlink(target, folder / "link.mp3");
    fs::create_symlink(folder / "gone.mp3", folder / "dangling.mp3");
    ASSERT_EQ(::mkfifo((folder / "pipe.mp3").c_str(), 0600), 0);
    fs::create_directory(folder / "folder.mp3");
    const std::pair<const char*, const char*> cases[] = {
        {"link.mp3", "is a link"},
        {"dangling.mp3", "is a link"},
        {"pipe.mp3", "is not a regular file"},
        {"folder.mp3", "is not a regular file"},
    };
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name);
        const auto look = corvalt::look_at_folder_file(folder_fd, name);
        EXPECT_EQ(look.tag, std::nullopt);
        EXPECT_EQ(look.fault, q(fault));
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a file of another user takes root to make";
    }
    const fs::path theirs = tree.file("channel/theirs.mp3", own);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const auto look = corvalt::look_at_folder_file(folder_fd, "theirs.mp3");
    EXPECT_EQ(look.tag, std::nullopt);
    EXPECT_EQ(look.fault, q("belongs to another user"));
    // A device, here the null device's numbers, is looked at and never opened.
    if (::mknod((folder / "device.mp3").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        EXPECT_EQ(corvalt::look_at_folder_file(folder_fd, "device.mp3").fault,
                  q("is not a regular file"));
    }
}

// Real files whose tags are out of the ordinary, each the first few KB of a
// longer file: the look finds the first frame right after the tag (the footer
// flag without a footer included) and its Xing header, which counts 3 s.
TEST_F(FolderFileCheck, FindsTheAudioAfterUnusualTags) {
    if (const auto missing = corvalt::test::damaged_mp3_missing()) {
        GTEST_SKIP() << *missing;
    }
    for (const char* name :
         {"footer-flag-without-footer.mp3", "v23-extended-header.mp3",
          "v24-extended-header-footer.mp3", "latin1-text-marked-utf8.mp3",
          "encrypted-cover-frame.mp3", "title-frame-size-too-large.mp3",
          "utf16-title-odd-length.mp3", "frames-rendered-differently-each-time.mp3"}) {
        SCOPED_TRACE(name);
        fs::copy_file(corvalt::test::damaged_mp3(name), folder / name);
        const auto look = corvalt::look_at_folder_file(folder_fd, name);
        ASSERT_TRUE(look.fault);
        EXPECT_TRUE(look.fault->startsWith(q("is cut off (0."))) << look.fault->toStdString();
        EXPECT_TRUE(look.fault->endsWith(q(" of 3.0 s)"))) << look.fault->toStdString();
    }
}

}  // namespace
