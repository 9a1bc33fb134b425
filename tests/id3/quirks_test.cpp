// The tagger on files made after quirks of real-world tags (../shared/tag-quirks,
// never copied into the project): each ends tagged, with every old frame shown
// as before by TagLib and mutagen and the new cover found by TagLib, FFmpeg and
// the program's own reader, or left as it was with its reason.
#include "coverart/cover_image.h"
#include "coverart/mp3_fixture.h"
#include "coverart/tagging_job.h"
#include "id3/id3v2_reader.h"
#include "id3/other_readers.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

namespace {

namespace fs = std::filesystem;
using namespace corvalt::test;

const fs::path kFolder = fs::path(CORVALT_SHARED_DIR) / "tag-quirks";

// A real PNG, so that FFmpeg can name the picture's codec.
std::string png_cover() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(0x3366cc);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

struct Quirk {
    const char* file;
    const char* refused;  // nullptr: tagged; else a piece of the reason
    // TagLib's frames after the job, the pictures named "Cover" aside. Where
    // TagLib misread the old tag (it stops at a frame of size 0, keeps an
    // emptied TDAT, takes an unterminated description for a picture) this is
    // what mutagen showed before.
    std::vector<std::string> taglib_after = {};
};

void PrintTo(const Quirk& row, std::ostream* os) {
    *os << row.file;
}

const Quirk kQuirks[] = {
    {"itunes-plain-sizes-v24.mp3",
     nullptr,
     {"TIT2 A title", "APIC  image/png 517ac54932734b36e4807e185fd57943f70b2bd7", "TALB An album",
      "TPE1 An artist"}},
    {"itunes-plain-sizes-v24-refused.mp3",
     nullptr,
     {"TIT2 A title", "APIC  image/png 318b35d3761d227664a4214b2207b536b9172037", "TALB An album",
      "TPE1 An artist"}},
    {"frames-after-zero-gap-v24.mp3",
     "its ID3v2 tag is damaged: a zero byte stands between its frames"},
    {"zero-size-frame-v24.mp3", nullptr, {"TIT2 A title", "TALB An album"}},
    {"v23-terminated-text.mp3", nullptr, {"TIT2 A title", "COMM 0", "TALB An album"}},
    {"v23-date-utf16.mp3", nullptr, {"TIT2 A title", "TDRC 2014-03-28"}},
    {"cover-unterminated.mp3", nullptr, {"TIT2 A title"}},
};

// TagLib's frames but the pictures named "Cover", the old one and the new.
std::vector<std::string> without_covers(std::vector<std::string> frames) {
    std::erase_if(frames, [](const std::string& f) { return f.rfind("APIC Cover ", 0) == 0; });
    return frames;
}

class TagQuirks : public ::testing::TestWithParam<Quirk> {};

TEST_P(TagQuirks, AreTaggedAsEveryReaderSeesItOrLeftAloneWithTheReason) {
    if (!fs::is_directory(kFolder)) {
        GTEST_SKIP() << kFolder << " is missing: the shared test files are not beside the project";
    }
    const Quirk& row = GetParam();
    TempTree tree;
    const std::string cover = png_cover();
    const auto image = corvalt::coverart::load_cover_image(tree.file("cover.png", cover));
    const fs::path before_file = kFolder / row.file;
    const fs::path mp3 = tree.root() / row.file;
    const std::string before = read_bytes(before_file);
    write_bytes(mp3, before);

    const auto reason = corvalt::coverart::tag_file(mp3, image);

    if (row.refused) {
        ASSERT_TRUE(reason);
        EXPECT_NE(reason->find(row.refused), std::string::npos) << *reason;
        EXPECT_TRUE(read_bytes(mp3) == before) << "refused but changed";
        return;
    }
    ASSERT_EQ(reason, std::nullopt);
    const std::string after = read_bytes(mp3);

    // TagLib: every old frame, and the new cover.
    EXPECT_EQ(without_covers(taglib_frames(mp3)), row.taglib_after);
    EXPECT_EQ(taglib_picture(mp3, "Cover"), cover);

    // mutagen: likewise, and its one "Cover" is the new one.
    if (const auto views = mutagen_frames({before_file, mp3})) {
        MutagenView old_view = views->at(before_file);
        MutagenView new_view = views->at(mp3);
        ASSERT_EQ(new_view.count("APIC:Cover"), 1u);
        EXPECT_NE(new_view["APIC:Cover"].find(sha1_hex(cover)), std::string::npos)
            << new_view["APIC:Cover"];
        old_view.erase("APIC:Cover");
        new_view.erase("APIC:Cover");
        EXPECT_EQ(new_view, old_view);
    } else {
        ADD_FAILURE() << "mutagen could not be asked (Debian's python3-mutagen)";
    }

    // The program's own reader: the cover first, and once.
    const auto tag = corvalt::id3v2::read_tag(after.substr(0, 10 + parse_id3v2(after)->size));
    ASSERT_FALSE(tag.frames.empty());
    const auto first = corvalt::id3v2::picture_of(tag.frames.front());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->description, "Cover");
    EXPECT_TRUE(first->data == cover);
    int covers = 0;
    for (const auto& frame : tag.frames) {
        const auto picture = corvalt::id3v2::picture_of(frame);
        covers += picture && picture->description == "Cover" ? 1 : 0;
    }
    EXPECT_EQ(covers, 1);

    // FFmpeg shows the attached picture.
    if (has_ffprobe()) {
        EXPECT_EQ(ffprobe_attached_picture(mp3), "png Cover");
    }

    // A second job finds the cover there and changes nothing.
    EXPECT_EQ(corvalt::coverart::tag_file(mp3, image), std::nullopt);
    EXPECT_TRUE(read_bytes(mp3) == after) << "a second job rewrote the file";
}

INSTANTIATE_TEST_SUITE_P(, TagQuirks, ::testing::ValuesIn(kQuirks), [](const auto& param_info) {
    std::string name = param_info.param.file;
    name.resize(name.size() - 4);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
