// The tagging job's logic on real files with the real tag library, checked on
// the bytes it writes.
#include "coverart/cover_image.h"
#include "coverart/cover_scan.h"
#include "coverart/file_write_lock.h"
#include "coverart/mp3_fixture.h"
#include "coverart/tagging_job.h"
#include "platform/staging.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace corvalt::test;
using corvalt::coverart::CoverImage;

std::string image_bytes(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) % 256);
    }
    return bytes;
}

CoverImage load(const fs::path& image) {
    return corvalt::coverart::load_cover_image(image);
}

// The part of a file after its ID3v2 tag: what tagging must keep byte for byte.
std::string after_tag(const std::string& bytes) {
    const auto tag = parse_id3v2(bytes);
    return tag ? tag->rest : bytes;
}

struct FrameCase {
    const char* image_name;
    SourceTag source;
    const char* mime;
    uint32_t extra;  // frame size less the image's length
};

class WrittenFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(WrittenFrame, IsExactlyTheCoverFrameOfAnId3v24Tag) {
    const FrameCase c = GetParam();
    TempTree tree;
    const fs::path mp3 = tree.root() / "song.mp3";
    if (!make_mp3(mp3, c.source)) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const std::string before = read_bytes(mp3);
    const std::string picture = image_bytes(4099, 1);
    const fs::path image = tree.file(c.image_name, picture);

    ASSERT_EQ(corvalt::coverart::tag_file(mp3, load(image)), std::nullopt);

    const std::string after = read_bytes(mp3);
    const auto tag = parse_id3v2(after);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->version, 4);
    EXPECT_EQ(tag->revision, 0);
    EXPECT_EQ(tag->flags, 0u);
    int covers = 0;
    for (const RawFrame& frame : tag->frames) {
        if (frame.id != "APIC") {
            continue;
        }
        ++covers;
        EXPECT_EQ(frame.size, picture.size() + c.extra);
        EXPECT_EQ(frame.flags, 0u);
        const auto fields = parse_apic(frame.body);
        ASSERT_TRUE(fields);
        EXPECT_EQ(fields->encoding, 3);
        EXPECT_EQ(fields->mime, c.mime);
        EXPECT_EQ(fields->type, 3);
        EXPECT_EQ(fields->description, "Cover");
        EXPECT_TRUE(fields->data == picture) << "picture data differs from the image";
    }
    EXPECT_EQ(covers, 1);
    // Every byte after the tag, an ID3v1 tag at the end included, is the old one.
    EXPECT_TRUE(tag->rest == after_tag(before)) << "audio or trailing tag changed";
    if (c.source == SourceTag::V24WithId3v1) {
        ASSERT_GE(after.size(), 128u);
        EXPECT_EQ(after.substr(after.size() - 128, 3), "TAG");
    }
    // The old text frames are carried over.
    if (c.source != SourceTag::None) {
        bool title = false;
        for (const RawFrame& frame : tag->frames) {
            title = title || (frame.id == "TIT2" && frame.body.find("Tone") != std::string::npos);
        }
        EXPECT_TRUE(title) << "the title frame was lost";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenFrame,
    ::testing::Values(FrameCase{"cover.jpg", SourceTag::V24, "image/jpeg", 19},
                      FrameCase{"COVER.JPG", SourceTag::V23, "image/jpeg", 19},
                      FrameCase{"cover.jpeg", SourceTag::None, "image/png", 18},
                      FrameCase{"cover.png", SourceTag::V24WithId3v1, "image/png", 18}));

// The tag library's own save(ID3v2, StripNone, v4, DoNotDuplicate), in place.
void save_in_place_with_taglib(const fs::path& mp3, const std::string& mime,
                               const std::string& picture) {
    TagLib::MPEG::File file(mp3.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    const TagLib::ID3v2::FrameList old = tag->frameList("APIC");
    for (TagLib::ID3v2::Frame* frame : old) {
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (apic && apic->description() == "Cover") {
            tag->removeFrame(apic);
        }
    }
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setMimeType(mime);
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setDescription("Cover");
    frame->setPicture(TagLib::ByteVector(picture.data(), static_cast<unsigned>(picture.size())));
    tag->addFrame(frame);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                          TagLib::File::DoNotDuplicate));
}

// The job writes a new file instead of changing the old one in place, but the
// result is byte for byte what the tag library's own save writes, on a first
// pass and on a second one whose tag fits in the old tag's room.
TEST(TaggingJob, WritesWhatTheTagLibrarysOwnSaveWrites) {
    for (const SourceTag source :
         {SourceTag::V24, SourceTag::V23, SourceTag::None, SourceTag::V24WithId3v1}) {
        SCOPED_TRACE(static_cast<int>(source));
        TempTree tree;
        const fs::path ours = tree.root() / "ours.mp3";
        const fs::path theirs = tree.root() / "theirs.mp3";
        if (!make_mp3(ours, source) || !make_mp3(theirs, source)) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        for (const int pass : {1, 2}) {
            const std::string picture = image_bytes(5000 - 1000 * pass, pass);
            const auto image = tree.file("c" + std::to_string(pass) + ".jpg", picture);
            ASSERT_EQ(corvalt::coverart::tag_file(ours, load(image)), std::nullopt);
            save_in_place_with_taglib(theirs, "image/jpeg", picture);
            EXPECT_TRUE(read_bytes(ours) == read_bytes(theirs)) << "pass " << pass;
        }
    }
}

TEST(TaggingJob, SecondJobReplacesTheCoverAndKeepsOtherPictures) {
    TempTree tree;
    const fs::path mp3 = tree.root() / "song.mp3";
    if (!make_mp3(mp3)) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    {
        // A picture under another description, written by the layer itself.
        auto file = corvalt::platform::Id3File::open(mp3);
        file->add({corvalt::platform::PictureFrame::TextEncoding::Utf8, "image/png", 4, "Back",
                   QByteArray("back-picture")});
        file->save();
    }
    const auto first = tree.file("first.jpg", image_bytes(2000, 2));
    const std::string second_picture = image_bytes(3000, 3);
    const auto second = tree.file("second.png", second_picture);

    ASSERT_EQ(corvalt::coverart::tag_file(mp3, load(first)), std::nullopt);
    ASSERT_EQ(corvalt::coverart::tag_file(mp3, load(second)), std::nullopt);

    const auto tag = parse_id3v2(read_bytes(mp3));
    ASSERT_TRUE(tag);
    const auto pictures = pictures_of(*tag);
    ASSERT_EQ(pictures.size(), 2u);
    int covers = 0;
    for (const RawPicture& p : pictures) {
        if (p.description == "Cover") {
            ++covers;
            EXPECT_EQ(p.mime, "image/png");
            EXPECT_TRUE(p.data == second_picture);
        } else {
            EXPECT_EQ(p.description, "Back");
            EXPECT_EQ(p.data, "back-picture");
        }
    }
    EXPECT_EQ(covers, 1);
}

TEST(TaggingJob, AFileThatHoldsThisCoverAlreadyIsLeftAsItIs) {
    TempTree tree;
    const fs::path mp3 = tree.root() / "song.mp3";
    if (!make_mp3(mp3)) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const auto image = tree.file("cover.jpg", image_bytes(5000, 4));
    ASSERT_EQ(corvalt::coverart::tag_file(mp3, load(image)), std::nullopt);
    const std::string tagged = read_bytes(mp3);
    struct stat before {};
    ASSERT_EQ(::stat(mp3.c_str(), &before), 0);

    ASSERT_EQ(corvalt::coverart::tag_file(mp3, load(image)), std::nullopt);
    struct stat after {};
    ASSERT_EQ(::stat(mp3.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was rewritten";
    EXPECT_TRUE(read_bytes(mp3) == tagged);
}

TEST(TaggingJob, KeepsPermissionsAndReplacesTheTargetOfALink) {
    TempTree tree;
    const fs::path real = tree.root() / "real" / "song.mp3";
    if (!make_mp3(real)) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    ::chmod(real.c_str(), 0640);
    const fs::path link = tree.root() / "link.mp3";
    fs::create_symlink(real, link);
    const auto image = tree.file("c.jpg", image_bytes(100, 4));

    ASSERT_EQ(corvalt::coverart::tag_file(link, load(image)), std::nullopt);

    EXPECT_TRUE(fs::is_symlink(link));
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    const auto tag = parse_id3v2(read_bytes(real));
    ASSERT_TRUE(tag);
    EXPECT_EQ(pictures_of(*tag).size(), 1u);
    // Nothing but the files themselves is left in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), fs::directory_iterator()),
              1);
}

TEST(TaggingJob, FilesThatAreNotMp3DataFailAndStayAsTheyWere) {
    TempTree tree;
    const auto text = tree.file("notes.mp3", "plain text, not audio");
    const auto empty = tree.file("empty.mp3", "");
    const auto folder = tree.folder("folder.mp3");
    const auto image = tree.file("c.jpg", image_bytes(100, 5));
    std::vector<QString> lines;
    std::vector<double> progress;

    const auto report = corvalt::coverart::run_tagging_job(
        {text, empty, folder, tree.root() / "gone.mp3"}, load(image),
        {[&](double v) { progress.push_back(v); }, [&](const QString& l) { lines.push_back(l); }});

    EXPECT_EQ(report.failed, 4);
    EXPECT_EQ(progress, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Failed: ") +
                                    QString::fromStdString(text.string()) + QStringLiteral(": ")))
        << lines[0].toStdString();
    EXPECT_EQ(read_bytes(text), "plain text, not audio");
    EXPECT_EQ(read_bytes(empty), "");
    EXPECT_FALSE(fs::exists(tree.root() / "gone.mp3"));
    EXPECT_EQ(corvalt::coverart::partial_summary(report),
              QStringLiteral("Thumbnails set for 0 of 4 files; 4 failed."));
}

TEST(CoverImage, MimeTypeComesFromTheNameAlone) {
    using corvalt::coverart::mime_type_for;
    EXPECT_EQ(mime_type_for("/x/COVER.JPG"), "image/jpeg");
    EXPECT_EQ(mime_type_for("/x/a.Jpg"), "image/jpeg");
    EXPECT_EQ(mime_type_for("/x/cover.jpeg"), "image/png");
    EXPECT_EQ(mime_type_for("/x/cover.png"), "image/png");
    EXPECT_EQ(mime_type_for("/x/cover"), "image/png");
}

TEST(CoverImage, RefusesAnImageTooLargeForATagAndAMissingOne) {
    TempTree tree;
    const auto limit = corvalt::coverart::max_picture_size("image/jpeg", "Cover");
    EXPECT_EQ(limit, (1LL << 28) - 1 - 29);
    EXPECT_EQ(corvalt::coverart::max_picture_size("image/png", "Cover"), (1LL << 28) - 1 - 28);
    // A sparse file: refused by its size, so it is never read.
    const auto huge = tree.file("huge.jpg");
    fs::resize_file(huge, static_cast<uintmax_t>(limit) + 1);
    EXPECT_THROW(load(huge), corvalt::coverart::ImageError);
    EXPECT_THROW(load(tree.root() / "missing.jpg"), corvalt::coverart::ImageError);
}

TEST(CoverScan, WalksEveryFolderButLinksAndStaging) {
    TempTree tree;
    tree.file("top.mp3");
    tree.file("Track.MP3");
    tree.file("Song.Mp3");
    tree.file("readme.txt");
    tree.file("song.mp3.part");
    tree.file("a/b/deep.mp3");
    tree.file(".hidden/h.mp3");
    tree.file(std::string(corvalt::platform::kStagingFolderName) + "/partial.mp3");
    tree.file("elsewhere/linked.mp3");
    fs::create_directory_symlink(tree.root() / "elsewhere", tree.root() / "a" / "link");
    fs::create_symlink(tree.root() / "top.mp3", tree.root() / "alias.mp3");
    // No file, whatever its name: the list shows no row for it either.
    ASSERT_EQ(::mkfifo((tree.root() / "a" / "pipe.mp3").c_str(), 0644), 0);

    const auto files = corvalt::coverart::collect_mp3_files(tree.root());

    std::vector<std::string> names;
    for (const auto& f : files) {
        names.push_back(f.lexically_relative(tree.root()).string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{".hidden/h.mp3", "Song.Mp3", "Track.MP3", "a/b/deep.mp3",
                                        "alias.mp3", "elsewhere/linked.mp3", "top.mp3"}));
    // A folder's own files come before those of its subfolders.
    size_t last_top = 0;
    size_t first_deep = files.size();
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].parent_path() == tree.root()) {
            last_top = i;
        } else {
            first_deep = std::min(first_deep, i);
        }
    }
    EXPECT_LT(last_top, first_deep);
    EXPECT_TRUE(corvalt::coverart::collect_mp3_files(tree.root() / "missing").empty());
}

TEST(FileWriteLock, SecondWriterOfOneFileWaitsForTheFirst) {
    TempTree tree;
    const auto file = tree.file("x.mp3");
    std::atomic<bool> second_in{false};
    std::thread second;
    {
        const corvalt::coverart::FileWriteLock first(file);
        second = std::thread([&] {
            // Another name for the same file shares the lock.
            const corvalt::coverart::FileWriteLock again(tree.root() / "." / "x.mp3");
            second_in = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(second_in.load());
    }
    second.join();
    EXPECT_TRUE(second_in.load());
}

}  // namespace
