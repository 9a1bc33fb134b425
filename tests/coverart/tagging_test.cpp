// The tagging job's logic on real files with the real tag library, checked on
// the bytes it writes.
#include "coverart/cover_image.h"
#include "coverart/cover_scan.h"
#include "coverart/file_write_lock.h"
#include "coverart/mp3_fixture.h"
#include "coverart/tagging_job.h"
#include "platform/staging.h"
#include "support/damaged_mp3.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QByteArray>

#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace corvalt::test;
using corvalt::coverart::CoverImage;

// The bytes step by 31 and wrap at 256, and as 31 is odd a run of 256 holds every byte value once,
// zeros and 0xFF included. A picture cut at a zero byte would therefore show. The seed moves the
// start: seed 1 begins 7, 38, 69 and seed 2 begins 14, so pictures of one test differ from their
// first byte on.
std::string image_bytes(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) % 256);
    }
    return bytes;
}

// An image that is missing or too large makes this throw ImageError. Tests call it inside the
// argument list of tag_file, so such an error ends the test before the MP3 is touched.
CoverImage load(const fs::path& image) {
    return corvalt::coverart::load_cover_image(image);
}

// The part of a file after its ID3v2 tag: what tagging must keep byte for byte.
std::string after_tag(const std::string& bytes) {
    // Bytes that do not parse as a tag are returned whole, so a source made without a tag must
    // reappear entire after the new one.
    const auto tag = parse_id3v2(bytes);
    return tag ? tag->rest : bytes;
}

struct FrameCase {
    const char* image_name;
    SourceTag source;
    const char* mime;
    // The fields around the picture are one encoding byte, the MIME type and its zero, one type
    // byte, and "Cover" with its zero. That is 1 + 10 + 1 + 1 + 5 + 1 = 19 for image/jpeg and 18
    // for image/png.
    uint32_t extra;  // frame size less the image's length
};

class WrittenFrame : public ::testing::TestWithParam<FrameCase> {};

// Reads the result with the fixture's own parser and compares field by field, so a mistake shared
// by the job and the tag library would still show.
TEST_P(WrittenFrame, IsExactlyTheCoverFrameOfAnId3v24Tag) {
    const FrameCase c = GetParam();
    TempTree tree;
    const fs::path mp3 = tree.root() / "song.mp3";
    if (!make_mp3(mp3, c.source)) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const std::string before = read_bytes(mp3);
    // The length is above 127 so that the two ways of storing a size differ. The JPEG frame is
    // 4099 + 19 = 4118 bytes, which is 00 00 20 16 with seven bits a byte and 00 00 10 16 with
    // eight.
    const std::string picture = image_bytes(4099, 1);
    const fs::path image = tree.file(c.image_name, picture);

    ASSERT_EQ(corvalt::coverart::tag_file(mp3, load(image)), std::nullopt);

    const std::string after = read_bytes(mp3);
    const auto tag = parse_id3v2(after);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->version, 4);
    EXPECT_EQ(tag->revision, 0);
    // Zero flags mean a tag without unsynchronisation, extended header or footer, so its frames
    // start right after the ten header bytes.
    EXPECT_EQ(tag->flags, 0u);
    int covers = 0;
    for (const RawFrame& frame : tag->frames) {
        if (frame.id != "APIC") {
            continue;
        }
        ++covers;
        EXPECT_EQ(frame.size, picture.size() + c.extra);
        // With no flags set, nothing stands before the frame's own fields, and the stored size is
        // the length of the body itself.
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
    // An ID3v1 tag is the last 128 bytes of a file and begins with "TAG". Comparing `rest` covers
    // it already; this also proves that the source really had one.
    if (c.source == SourceTag::V24WithId3v1) {
        ASSERT_GE(after.size(), 128u);
        EXPECT_EQ(after.substr(after.size() - 128, 3), "TAG");
    }
    // The old text frames are carried over.
    if (c.source != SourceTag::None) {
        bool title = false;
        for (const RawFrame& frame : tag->frames) {
            // The title is searched for, not compared, because an encoding byte precedes the text
            // in the body.
            title = title || (frame.id == "TIT2" && frame.body.find("Tone") != std::string::npos);
        }
        EXPECT_TRUE(title) << "the title frame was lost";
    }
}

// Each row pairs a spelling of the image's name with another kind of source tag. The .jpeg row
// expects image/png because only .jpg, in any case, counts as JPEG; the bytes are the same in
// every row and have no say in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenFrame,
    ::testing::Values(FrameCase{"cover.jpg", SourceTag::V24, "image/jpeg", 19},
                      FrameCase{"COVER.JPG", SourceTag::V23, "image/jpeg", 19},
                      FrameCase{"cover.jpeg", SourceTag::None, "image/png", 18},
                      FrameCase{"cover.png", SourceTag::V24WithId3v1, "image/png", 18}));

// The tag library, as an independent reader, finds in the written file what
// was there before and the new cover, and the same audio, on a first pass and
// on a second one with another image.
TEST(TaggingJob, TheTagLibraryReadsWhatTheJobWrote) {
    for (const SourceTag source :
         {SourceTag::V24, SourceTag::V23, SourceTag::None, SourceTag::V24WithId3v1}) {
        SCOPED_TRACE(static_cast<int>(source));
        TempTree tree;
        const fs::path mp3 = tree.root() / "song.mp3";
        if (!make_mp3(mp3, source)) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        // The length is taken before the first job, in a block of its own, so that TagLib has
        // closed the file again before the job replaces it.
        int length_ms = 0;
        {
            TagLib::MPEG::File file(mp3.c_str());
            ASSERT_TRUE(file.audioProperties());
            length_ms = file.audioProperties()->lengthInMilliseconds();
        }
        for (const int pass : {1, 2}) {
            // Pass 1 uses 4000 bytes and pass 2 uses 3000. The second picture is the shorter one,
            // so bytes left over from the first would make the comparison fail.
            const std::string picture = image_bytes(5000 - 1000 * pass, pass);
            const auto image = tree.file("c" + std::to_string(pass) + ".jpg", picture);
            ASSERT_EQ(corvalt::coverart::tag_file(mp3, load(image)), std::nullopt);

            TagLib::MPEG::File file(mp3.c_str());
            ASSERT_TRUE(file.isValid() && file.hasID3v2Tag());
            EXPECT_EQ(file.ID3v2Tag()->header()->majorVersion(), 4u);
            // The ID3v1 tag must neither vanish nor appear: the job may not add one to a file that
            // had none.
            EXPECT_EQ(file.hasID3v1Tag(), source == SourceTag::V24WithId3v1);
            // A wrong tag size would make the reader look for audio in the wrong place, which an
            // altered playing time can reveal.
            EXPECT_EQ(file.audioProperties()->lengthInMilliseconds(), length_ms);
            if (source != SourceTag::None) {
                EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), "Tone");
            }
            // One picture after pass 2 as well shows that the second job replaced the first cover
            // and did not add to it.
            const auto pictures = file.ID3v2Tag()->frameList("APIC");
            ASSERT_EQ(pictures.size(), 1u);
            const auto* cover =
                dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
            ASSERT_TRUE(cover);
            EXPECT_EQ(cover->description().to8Bit(true), "Cover");
            EXPECT_EQ(cover->mimeType().to8Bit(), "image/jpeg");
            // The length is passed along because the picture holds zero bytes, at which a string
            // made from the pointer alone would end.
            EXPECT_TRUE(std::string(cover->picture().data(), cover->picture().size()) == picture);
        }
    }
}

// Starts with a picture described as "Back", then tags twice under changing MIME types. The cover
// to replace has to be found by more than its type of image, since the picture to keep is
// image/png just like the second cover.
TEST(TaggingJob, SecondJobReplacesTheCoverAndKeepsOtherPictures) {
    TempTree tree;
    const fs::path mp3 = tree.root() / "song.mp3";
    if (!make_mp3(mp3)) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    {
        // A picture under another description, written by the layer itself.
        auto file = corvalt::id3v2::Id3File::open(mp3);
        // The file object lives in this block only, so it is gone before the first job opens the
        // same path.
        file->add({corvalt::id3v2::PictureFrame::TextEncoding::Utf8, "image/png", 4, "Back",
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
    // Two pictures are left of the three written: "Back" and the second cover.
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

// Also with a cover larger than the tag the tagger holds of other frames.
TEST(TaggingJob, AFileThatHoldsThisCoverAlreadyIsLeftAsItIs) {
    // The sizes are 5000 bytes and 70 MiB.
    for (const size_t size : {size_t{5000}, size_t{70} << 20}) {
        SCOPED_TRACE(size);
        TempTree tree;
        const fs::path mp3 = tree.root() / "song.mp3";
        if (!make_mp3(mp3)) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        const auto image = tree.file("cover.jpg", image_bytes(size, 4));
        ASSERT_EQ(corvalt::coverart::tag_file(mp3, load(image)), std::nullopt);
        const std::string tagged = read_bytes(mp3);
        struct stat before {};
        ASSERT_EQ(::stat(mp3.c_str(), &before), 0);

        ASSERT_EQ(corvalt::coverart::tag_file(mp3, load(image)), std::nullopt);
        struct stat after {};
        ASSERT_EQ(::stat(mp3.c_str(), &after), 0);
        // Equal bytes alone would not tell an untouched file from one replaced by an identical
        // copy. A new file renamed over the old one has another inode, so the inode is compared
        // too.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was rewritten";
        EXPECT_TRUE(read_bytes(mp3) == tagged);
    }
}

// Tags through a symbolic link. The job has to resolve the link first: a new file renamed over the
// link's own path would take the place of the link and leave the real file without its cover.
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
    // The mask 07777 takes the file type out and leaves the permission bits with setuid, setgid
    // and sticky. 0640 differs from the 0644 that a new file gets under the usual umask of 022, so
    // the mode has to be carried over.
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
}

TEST(TaggingJob, SummaryCountsWhatWasTaggedAndLeft) {
    struct Case {
        int total;
        int failed;
        const char* line;
    };
    const Case cases[] = {
        {1, 0, "Cover art: 1 file tagged."},
        {999, 0, "Cover art: 999 files tagged."},
        {1234567, 0, "Cover art: 1,234,567 files tagged."},
        {5000, 2, "Cover art: 4,998 files tagged, 2 left as they were (named above)."},
        {2, 1, "Cover art: 1 file tagged, 1 left as it was (named above)."},
        {1001, 1001, "Cover art: 0 files tagged, 1,001 left as they were (named above)."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvalt::coverart::job_summary({c.total, c.failed}), QString::fromUtf8(c.line));
    }
}

// --- Damaged and unusual tags --------------------------------------------------

// Tags made here, around the audio of a damaged file: frames and headers as the
// standard lays them out, for what no file of damaged-mp3 shows.
std::string frame(int version, const std::string& id, const std::string& content,
                  unsigned flags = 0) {
    // A header of ten bytes: name, size and two flag bytes, the high one first. ID3v2.4 stores the
    // size synchsafe and ID3v2.3 plain, so 200 bytes are 00 00 01 48 in one and 00 00 00 C8 in the
    // other. Fields that a flag adds, such as a group byte, are not added here; the caller puts
    // them at the start of `content`, where they count in the size.
    return id + size_field(content.size(), version == 4) + static_cast<char>(flags >> 8) +
           static_cast<char>(flags & 0xFF) + content;
}

std::string tag(int version, unsigned flags, const std::string& frames, size_t padding = 16) {
    // The size in the header counts frames and padding but not the ten bytes of the header itself.
    const std::string body = frames + std::string(padding, '\0');
    // The tag's size is synchsafe in ID3v2.3 too, unlike the sizes of its frames. The braces build
    // the string from single characters, so the zero revision byte is kept.
    return "ID3" + std::string{static_cast<char>(version), '\0', static_cast<char>(flags)} +
           size_field(body.size(), true) + body;
}

std::string zlib(const std::string& content) {
    // qCompress puts four bytes with the unpacked length before the zlib stream. They are cut off
    // because a compressed frame states that length in its own field, written differently in
    // ID3v2.3 and ID3v2.4.
    return QByteArray(qCompress(QByteArray::fromStdString(content))).mid(4).toStdString();
}

// A text frame's content in Latin-1.
std::string latin1(const std::string& text) {
    // The character '\0' adds one real byte, encoding 0, where a literal "\0" would add nothing.
    // latin1("1") is thus two bytes long.
    return '\0' + text;
}

// An ID3v2.2 tag: three-letter names, three size bytes, no flags.
std::string tag22(const std::vector<std::pair<std::string, std::string>>& frames) {
    std::string body;
    for (const auto& [id, content] : frames) {
        // The plain four-byte size loses its first byte to give the three that ID3v2.2 has, which
        // holds for content below 16 MiB.
        body += id + size_field(content.size(), false).substr(1) + content;
    }
    // The tag's own size keeps four synchsafe bytes. No padding follows the frames.
    return "ID3" + std::string("\2\0\0", 3) + size_field(body.size(), true) + body;
}

std::string damaged(const char* name) {
    return read_bytes(damaged_mp3(name));
}

std::string audio() {
    return mpeg_frames();
}

// The length 18 is 1 + 9 + 1 + 1 + 5 + 1 bytes and has to be given, as the literal contains zeros.
// With its 15 bytes of data the content is 33 long. Its description is "Cover", so a job must
// replace it and not keep it beside the new one.
const std::string kOldCover = std::string("\3image/png\0\3Cover\0", 18) + "old-cover-bytes";

struct DamagedTag {
    const char* name;
    // A function and not a string, so that a shared file is read when its own test runs, after the
    // check that the folder is there, and not while the table is set up at program start.
    std::string (*bytes)();
    const char* reported;  // nullptr: tagged; else a piece of the reason it is reported with
    // Rows with this set are skipped when the shared folder is missing; the others build their
    // bytes here and run regardless.
    bool shared = false;   // one of the shared damaged-mp3 files
};

// GoogleTest finds this by argument lookup and prints the row's name in its messages, in place of
// the raw bytes of the struct.
void PrintTo(const DamagedTag& row, std::ostream* os) {
    *os << row.name;
}

// A row is one input with its expected outcome. Strings with zeros inside are given their length,
// which must be counted anew when the text changes: "\0Title" is 6. Row names must stay distinct
// once every character but letters and digits has become an underscore, since they name the tests.
const DamagedTag kDamagedTags[] = {
    // The shared files of damaged-mp3 (see its README).
    {"footer-flag-without-footer", [] { return damaged("footer-flag-without-footer.mp3"); },
     "its ID3v2.4 tag announces a footer that is not there", true},
    {"v23-extended-header", [] { return damaged("v23-extended-header.mp3"); }, nullptr, true},
    {"v24-extended-header-footer", [] { return damaged("v24-extended-header-footer.mp3"); },
     nullptr, true},
    // Its texts are kept as they are, byte for byte, as every other frame's.
    {"latin1-text-marked-utf8", [] { return damaged("latin1-text-marked-utf8.mp3"); }, nullptr,
     true},
    {"encrypted-cover-frame", [] { return damaged("encrypted-cover-frame.mp3"); },
     "its tag holds an encrypted APIC frame", true},
    {"frames-rendered-differently-each-time",
     [] { return damaged("frames-rendered-differently-each-time.mp3"); },
     "its tag holds an encrypted TSSE frame", true},
    {"title-frame-size-too-large", [] { return damaged("title-frame-size-too-large.mp3"); },
     "its ID3v2 tag is damaged: its TIT2 frame is longer than the tag", true},
    // Junk that holds no frame after the zero bytes that begin its padding.
    {"utf16-title-odd-length", [] { return damaged("utf16-title-odd-length.mp3"); }, nullptr, true},

    // What the tag library 1.13 also misreads, made here.
    {"v24-grouped-frame",
     [] {
         // Flag 0x0040 says that a group byte stands before the content. It is counted in the
         // frame's size, so the nine bytes are the group byte 5, the encoding byte and seven
         // letters.
         return tag(4, 0,
                    frame(4, "TIT2", std::string("\x05\0Grouped", 9), 0x0040) +
                        frame(4, "TPE1", std::string("\0Artist", 7))) +
                audio();
     },
     nullptr},
    {"v24-footer-and-a-small-last-frame",
     [] {
         // The frames take 10 + 6 and 10 + 2 bytes, 28 in all. A reader that took the ten bytes of
         // the footer off that size would stop at 18 and miss the TRCK frame, which begins at 16.
         const std::string frames =
             frame(4, "TIT2", std::string("\0Title", 6)) + frame(4, "TRCK", latin1("1"));
         // There is no padding, as the standard allows none before a footer. The footer repeats
         // the header's version, flags and size behind "3DI" and is not counted in the size.
         const std::string head = tag(4, 0x10, frames, 0);
         return head + "3DI" + head.substr(3, 7) + audio();
     },
     nullptr},
    {"v24-tag-alter-preservation-flag",
     [] { return tag(4, 0, frame(4, "TIT2", std::string("\0Title", 6), 0x4000)) + audio(); },
     nullptr},
    {"v24-unsynchronised-frame",
     [] {
         // The zero after 0xFF was put in by unsynchronisation, so that FF E0 does not look like
         // the start of an MPEG frame. Undone, the six bytes are five: 00 61 FF E0 7A. Here a flag
         // of the frame says so; in the next row the flag 0x80 of the whole ID3v2.3 tag does.
         return tag(4, 0,
                    frame(4, "TIT2", std::string("\0a\xff\0\xe0z", 6), 0x0002) +
                        frame(4, "TPE1", std::string("\0Artist", 7))) +
                audio();
     },
     nullptr},
    {"v23-unsynchronised-tag",
     [] { return tag(3, 0x80, frame(3, "TIT2", std::string("\0a\xff\0\xe0z", 6))) + audio(); },
     nullptr},
    {"v23-compressed-frame",
     [] {
         // ID3v2.3 puts the unpacked length, here 13, before the packed data as four plain bytes.
         const std::string text("\0Packed title", 13);
         return tag(3, 0, frame(3, "TIT2", size_field(text.size(), false) + zlib(text), 0x0080)) +
                audio();
     },
     nullptr},
    {"v24-compressed-cover",
     [] {
         // Flag 0x0008 marks compression and 0x0001 the length field before the data, which
         // ID3v2.4 writes synchsafe. The description "Cover" can be read only after unpacking, so
         // a job that did not unpack the frame would leave two covers.
         return tag(4, 0,
                    frame(4, "TIT2", std::string("\0Title", 6)) +
                        frame(4, "APIC", size_field(kOldCover.size(), true) + zlib(kOldCover),
                              0x0009)) +
                audio();
     },
     nullptr},
    {"v23-frame-that-v24-lacks",
     [] {
         // RVAD and TSIZ are not among the frames of ID3v2.4. They are expected to be carried over
         // under their old names, with their content as it was.
         return tag(3, 0,
                    frame(3, "TIT2", std::string("\0Title", 6)) +
                        frame(3, "RVAD", std::string("\3\x10\0\0\0\0", 6)) +
                        frame(3, "TSIZ", latin1("1234"))) +
                audio();
     },
     nullptr},
    {"v22-tag",
     [] {
         // Names change on the way to ID3v2.4, so frame_not_kept pairs these frames by content.
         // PIC is paired by its picture, because its three-letter format, here JPG, gives way to a
         // MIME type.
         return tag22({{"TT2", std::string("\0Title", 6)},
                       {"COM", std::string("\0eng\0Comment", 12)},
                       {"PIC", std::string("\0JPG\4Back\0back-bytes", 20)},
                       {"TYE", latin1("1999")},
                       {"RVA", std::string("\3\x10\0\0\0\0", 6)}}) +
                audio();
     },
     nullptr},
    // What the tag library 1.13 rewrote with other content.
    {"v23-private-frame-without-data",
     [] {
         // The body is the nine letters of the owner alone, with neither the zero that would end
         // it nor any data. It has to come through without either being added.
         return tag(3, 0, frame(3, "PRIV", "PeakValue") + frame(3, "TIT2", std::string("\0T", 2))) +
                audio();
     },
     nullptr},
    {"v23-popularimeter-without-counter",
     [] {
         // The body ends at the rating byte 0xFF: 29 letters, a zero and the rating make 31, with
         // no play counter after them.
         return tag(3, 0,
                    frame(3, "POPM", std::string("Windows Media Player 9 Series\0\xff", 31)) +
                        frame(3, "TIT2", std::string("\0Rated\0", 7))) +
                audio();
     },
     nullptr},
    {"v24-texts-as-others-write-them",
     [] {
         // The old tag is ID3v2.4 already, so the leave that texts of older tags have to lose
         // their terminators does not apply. The zeros that end these texts must all still be
         // there.
         return tag(4, 0,
                    frame(4, "TIT2", std::string("\1\xfe\xff\0T\0i\0\0\0", 10)) +
                        frame(4, "TPE1", std::string("\0Artist\0\0", 9)) +
                        frame(4, "TCON", std::string("\0(13)Pop", 8), 0x6000)) +
                audio();
     },
     nullptr},
    // Files that are valid as they are.
    {"junk-before-the-audio",
     [] { return std::string("\0\0\0junk, not MPEG audio\0\0", 25) + audio(); }, nullptr},
    {"junk-after-the-tag",
     [] {
         // The eight bytes between tag and audio lie outside the tag's size. They count as part of
         // what follows it and must stay.
         return tag(3, 0, frame(3, "TIT2", std::string("\0Title", 6))) +
                std::string("junk\0\0\0\0", 8) + audio();
     },
     nullptr},
    {"two-tags-back-to-back",
     [] {
         // Only the first tag is turned into the new one. The second belongs to the bytes after it
         // and must stay there unchanged.
         return tag(3, 0, frame(3, "TIT2", std::string("\0First", 6))) +
                tag(4, 0, frame(4, "TPE1", std::string("\3Second", 7))) + audio();
     },
     nullptr},
    {"frames-of-size-0",
     [] {
         // A frame of size 0 does not end the list: the title behind the two empty ones has to be
         // found. The empty frames themselves may be left out of the new tag.
         return tag(3, 0,
                    frame(3, "TXXX", "", 0x0014) + frame(3, "PRIV", "") +
                        frame(3, "TIT2", std::string("\0Title", 6))) +
                audio();
     },
     nullptr},
    {"itunes-v22-names-in-a-v23-tag",
     [] {
         // The three-letter names are filled up to four bytes with a zero, which needs the
         // explicit length 4. The headers are otherwise those of ID3v2.3.
         return tag(3, 0,
                    frame(3, std::string("TP1\0", 4), std::string("\0Artist", 7)) +
                        frame(3, std::string("COM\0", 4), std::string("\0eng\0x", 6))) +
                audio();
     },
     nullptr},
    {"a-single-mpeg-frame",
     [] { return tag(3, 0, frame(3, "TIT2", std::string("\0Title", 6))) + mpeg_frames(1); },
     nullptr},
    // Damaged.
    {"a-zero-byte-before-a-frame",
     [] {
         // A zero byte where a name should begin normally starts the padding. Here TALB follows,
         // and taking the zeros for padding would lose it without a word, so the file is refused.
         return tag(4, 0,
                    frame(4, "TIT2", std::string("\0Title", 6)) + std::string(4, '\0') +
                        frame(4, "TALB", std::string("\0Album", 6))) +
                audio();
     },
     "its ID3v2 tag is damaged: a zero byte stands between its frames"},
    {"tag-ending-inside-a-frame-header",
     [] {
         // Six bytes of a ten-byte header end the tag. Padding is set to 0 because the default
         // sixteen zeros would complete it into the header of an empty frame.
         return tag(3, 0, frame(3, "TIT2", std::string("\0Title", 6)) + std::string("TPE1\0\0", 6),
                    0) +
                audio();
     },
     "its ID3v2 tag is damaged: the tag ends inside the header of a frame"},
    {"v22-frame-without-a-later-form",
     [] {
         // One frame that cannot be carried over is enough to refuse the whole file, though its
         // title could be.
         return tag22({{"TT2", std::string("\0Title", 6)}, {"LNK", std::string("TT2x\0", 5)}}) +
                audio();
     },
     "its tag holds an ID3v2.2 LNK frame, which has no form in ID3v2.4"},
};

class DamagedTags : public ::testing::TestWithParam<DamagedTag> {};

// Each file is either tagged without losing anything (the bytes after its old
// tag, every frame and its text, one "Cover" picture) or left exactly as it was
// and reported with the reason; and a second job changes nothing.
TEST_P(DamagedTags, AreTaggedWithoutLossOrLeftAsTheyWereAndReported) {
    if (const auto missing = damaged_mp3_missing(); missing && GetParam().shared) {
        GTEST_SKIP() << *missing;
    }
    TempTree tree;
    const fs::path mp3 = tree.root() / (std::string(GetParam().name) + ".mp3");
    write_bytes(mp3, GetParam().bytes());
    const std::string before = read_bytes(mp3);
    const std::string picture = image_bytes(3000, 7);
    const CoverImage cover = load(tree.file("cover.png", picture));
    std::vector<QString> lines;
    // The lines are cleared at the start, so after each call they are those of that job alone. No
    // progress callback is given, which the job has to accept.
    const auto job = [&] {
        lines.clear();
        return corvalt::coverart::run_tagging_job(
            {mp3}, cover, {nullptr, [&](const QString& line) { lines.push_back(line); }});
    };

    const auto first = job();

    if (GetParam().reported) {
        EXPECT_EQ(first.failed, 1);
        ASSERT_EQ(lines.size(), 1u);
        const QString prefix = QStringLiteral("Failed: ") + QString::fromStdString(mp3.native()) +
                               QStringLiteral(": ");
        EXPECT_TRUE(lines[0].startsWith(prefix)) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromUtf8(GetParam().reported)))
            << lines[0].toStdString();
        EXPECT_TRUE(read_bytes(mp3) == before) << "a file reported as failed was changed";
    } else {
        // The message is evaluated only when the expectation fails, so `lines.front()` is not
        // reached for a job without failures, whose list may be empty.
        EXPECT_EQ(first.failed, 0) << lines.front().toStdString();
        // A file without a tag is all audio, junk before the first frame included.
        const auto old_tag = before.compare(0, 3, "ID3") == 0 ? parse_id3v2(before, false)
                                                              : RawTag{0, 0, 0, 0, {}, before};
        // The old tag was parsed leniently, as its padding may hold junk. The new one is parsed
        // strictly: what follows its frames must be zeros.
        const auto new_tag = parse_id3v2(read_bytes(mp3));
        ASSERT_TRUE(old_tag && new_tag);
        EXPECT_EQ(new_tag->version, 4);
        EXPECT_TRUE(new_tag->rest == old_tag->rest) << "the bytes after the old tag changed";
        EXPECT_EQ(frame_not_kept(*old_tag, *new_tag, "Cover"), std::nullopt);
        std::vector<RawPicture> covers;
        for (const RawPicture& p : pictures_of(*new_tag)) {
            if (p.description == "Cover") {
                covers.push_back(p);
            }
        }
        ASSERT_EQ(covers.size(), 1u);
        EXPECT_EQ(covers[0].mime, "image/png");
        EXPECT_TRUE(covers[0].data == picture);
    }

    struct stat settled {};
    ASSERT_EQ(::stat(mp3.c_str(), &settled), 0);
    const std::string settled_bytes = read_bytes(mp3);
    // The second job must fail where the first did and succeed where it did. The checks after it
    // hold for both kinds of row.
    EXPECT_EQ(job().failed, first.failed);
    struct stat again {};
    ASSERT_EQ(::stat(mp3.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, settled.st_ino) << "a second job with the same image rewrote the file";
    EXPECT_TRUE(read_bytes(mp3) == settled_bytes);
}

INSTANTIATE_TEST_SUITE_P(, DamagedTags, ::testing::ValuesIn(kDamagedTags),
                         [](const auto& param_info) {
                             std::string name;
                             for (const char c : std::string(param_info.param.name)) {
                                 // Test names may hold only letters, digits and underscores, so
                                 // "v22-tag" becomes "v22_tag". The cast is needed because isalnum
                                 // is undefined for negative characters.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The changes ID3v2.4 names for older tags, and nothing else: frames of no
// ID3v2.4 form stay as they were, flags move to ID3v2.4's places.
TEST(TaggingJob, OlderTagsBecomeId3v24AsTheStandardNamesIt) {
    struct Row {
        const char* name;
        std::string old_tag;
        // Flags move one place: 0x8000 and 0x4000 of ID3v2.3 become 0x4000 and 0x2000, and the
        // group flag 0x0020 becomes 0x0040. The parser takes the group byte 7 off the body, so
        // only the flag shows that it was kept.
        std::vector<std::tuple<std::string, unsigned, std::string>> frames;  // id, flags, body
    };
    // TDAT is day and month, so TYER 2004, TDAT 0503 and TIME 1422 join to 2004-03-05T14:22
    // whatever their order in the tag. Without a day the time has no place in a TDRC and stays a
    // TIME frame. Where the tag has a TDRC of its own, TYER stays beside it and no second TDRC is
    // made.
    const Row rows[] = {
        {"v23",
         tag(3, 0,
             frame(3, "TIME", latin1("1422")) + frame(3, "TYER", latin1("2004")) +
                 frame(3, "TDAT", latin1("0503")) + frame(3, "TORY", latin1("1999"), 0x8000) +
                 frame(3, "IPLS", std::string("\0a\0b\0", 5)) +
                 frame(3, "RVAD", std::string("\3\x10\0\0\0\0", 6), 0x4000) +
                 frame(3, "TIT2", std::string("\7\0Grouped", 9), 0x0020)),
         {{"TDRC", 0, latin1("2004-03-05T14:22")},
          {"TDOR", 0x4000, latin1("1999")},
          {"TIPL", 0, std::string("\0a\0b", 4)},
          {"RVAD", 0x2000, std::string("\3\x10\0\0\0\0", 6)},
          {"TIT2", 0x0040, std::string("\0Grouped", 8)}}},
        {"v23 year and a time without a day",
         tag(3, 0, frame(3, "TYER", latin1("2004")) + frame(3, "TIME", latin1("1422"))),
         {{"TDRC", 0, latin1("2004")}, {"TIME", 0, latin1("1422")}}},
        {"v23 with a TDRC of its own",
         tag(3, 0, frame(3, "TYER", latin1("2004")) + frame(3, "TDRC", latin1("2005"))),
         {{"TYER", 0, latin1("2004")}, {"TDRC", 0, latin1("2005")}}},
        {"v22",
         tag22({{"TT2", std::string("\0Title", 6)},
                {"PIC", std::string("\0PNG\4Back\0png", 13)},
                {"PIC", std::string("\1JPG\5\xff\xfe\0\0jpg", 13)},
                {"TCP", latin1("1")}}),
         {{"TIT2", 0, std::string("\0Title", 6)},
          {"APIC", 0, std::string("\0image/png\0\4Back\0png", 20)},
          {"APIC", 0, std::string("\1image/jpeg\0\5\xff\xfe\0\0jpg", 21)},
          {"TCMP", 0, latin1("1")}}},
    };
    // In the ID3v2.2 row the format PNG becomes "image/png" with a zero, so 13 bytes grow to 13 -
    // 3 + 10 = 20. JPG becomes "image/jpeg" and gives 21. Encoding and description are carried
    // over as they were.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempTree tree;
        const fs::path mp3 = tree.root() / "old.mp3";
        write_bytes(mp3, row.old_tag + audio());
        ASSERT_EQ(corvalt::coverart::tag_file(mp3, load(tree.file("c.png", "png"))), std::nullopt);
        const auto written = parse_id3v2(read_bytes(mp3));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->version, 4);
        std::vector<std::tuple<std::string, unsigned, std::string>> frames;
        for (const RawFrame& f : written->frames) {
            // Just the new cover is left out of the comparison. An APIC that parse_apic cannot
            // read is kept in, so that a picture with a UTF-16 description is compared as well.
            const auto picture = f.id == "APIC" ? parse_apic(f.body) : std::nullopt;
            if (!picture || picture->description != "Cover") {
                frames.emplace_back(f.id, f.flags, f.body);
            }
        }
        // Compares order, names, flags and bodies at once, so an additional frame fails as surely
        // as a lost one.
        EXPECT_EQ(frames, row.frames);
    }
}

// What a job would write is compared by what it means, not by the bytes the
// tag library renders: a tag that holds this very cover stays as it is, laid
// out however it is.
TEST(TaggingJob, ATagThatHoldsTheCoverAlreadyIsLeftAsItIsInAnyLayout) {
    TempTree tree;
    const std::string picture = image_bytes(2000, 8);
    const std::string cover_frame = std::string("\3image/png\0\3Cover\0", 18) + picture;
    const fs::path mp3 = tree.root() / "song.mp3";
    // Terminated texts, no padding, the picture first: the tag library would
    // write all of that otherwise.
    write_bytes(mp3,
                tag(4, 0,
                    frame(4, "APIC", cover_frame) + frame(4, "TIT2", std::string("\3Title\0", 7)) +
                        frame(4, "TSSE", std::string("\0Lavf\0", 6)),
                    0) +
                    audio());
    const std::string before = read_bytes(mp3);
    struct stat was {};
    ASSERT_EQ(::stat(mp3.c_str(), &was), 0);

    // No error is returned both when a file was tagged and when nothing had to be done. Only the
    // inode and the bytes compared below tell the two apart.
    EXPECT_EQ(corvalt::coverart::tag_file(mp3, load(tree.file("cover.png", picture))),
              std::nullopt);

    struct stat is {};
    ASSERT_EQ(::stat(mp3.c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino);
    EXPECT_TRUE(read_bytes(mp3) == before);
}

// A cover that an earlier job wrote after the other frames, where a reader
// that stops early misses it, is moved to the front once.
TEST(TaggingJob, TheCoverLastInTheTagIsMovedFirstOnce) {
    TempTree tree;
    const std::string picture = image_bytes(2000, 8);
    const std::string title = frame(4, "TIT2", std::string("\3Title", 6));
    const std::string cover_frame =
        frame(4, "APIC", std::string("\3image/png\0\3Cover\0", 18) + picture);
    const fs::path mp3 = tree.root() / "song.mp3";
    write_bytes(mp3, tag(4, 0, title + cover_frame) + audio());
    const auto cover = load(tree.file("cover.png", picture));

    ASSERT_EQ(corvalt::coverart::tag_file(mp3, cover), std::nullopt);
    // Kept before the second job, so that the order checked below is what the first one wrote.
    const std::string moved = read_bytes(mp3);
    ASSERT_EQ(corvalt::coverart::tag_file(mp3, cover), std::nullopt);

    const auto written = parse_id3v2(moved);
    ASSERT_TRUE(written);
    // Two frames and not three: the cover was moved, not written a second time.
    ASSERT_EQ(written->frames.size(), 2u);
    EXPECT_EQ(written->frames[0].id, "APIC");
    EXPECT_EQ(written->frames[1].id, "TIT2");
    EXPECT_TRUE(read_bytes(mp3) == moved) << "the second job rewrote the file";
}

// Near the limits of what the tagger holds of a tag, a second job has the
// first one's outcome: a file the first tags is read again, not refused.
TEST(TaggingJob, ASecondJobNearTheBudgetHasTheFirstJobsOutcome) {
    using corvalt::id3v2::kUnpackedBudget;
    // A single large frame comes near the limit on bytes, while `many` makes frames of one byte
    // each to reach the limit on their number with little content.
    const auto priv = [](size_t content) { return frame(4, "PRIV", std::string(content, 'p')); };
    const auto many = [](size_t count) {
        std::string frames;
        for (size_t i = 0; i < count; ++i) {
            frames += frame(4, "PRIV", "p");
        }
        return frames;
    };
    struct Row {
        const char* name;
        std::string frames;
        const char* refused;  // nullptr: tagged
    };
    // The cover's frame body is 3000 + 18 = 3018 bytes, more than the 600 left in the first row
    // and far less than the 1 MiB left in the second. It also counts as one frame: 99999 old ones
    // and the cover make exactly 100000, which is allowed, while 100000 old ones would make
    // 100001.
    const Row rows[] = {
        {"old frames within 1 KB of the budget", priv(kUnpackedBudget - 600),
         "with the cover would be larger than the"},
        {"old frames 1 MiB below it", priv(kUnpackedBudget - (1 << 20)), nullptr},
        {"one frame less than the most a tag may hold", many(corvalt::id3v2::kMostFrames - 1),
         nullptr},
        {"as many as the most", many(corvalt::id3v2::kMostFrames),
         "with the cover would hold more than the 100000 frames"},
    };
    TempTree tree;
    const auto cover = load(tree.file("cover.png", image_bytes(3000, 9)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path mp3 = tree.root() / "near.mp3";
        // Every row overwrites the same path, and padding is left out so that the frames alone
        // make up the tag.
        write_bytes(mp3, tag(4, 0, row.frames, 0) + audio());
        const std::string before = read_bytes(mp3);

        const auto first = corvalt::coverart::tag_file(mp3, cover);
        const std::string settled = read_bytes(mp3);
        const auto second = corvalt::coverart::tag_file(mp3, cover);

        if (row.refused) {
            ASSERT_TRUE(first);
            EXPECT_NE(first->find(row.refused), std::string::npos) << *first;
            EXPECT_TRUE(settled == before);
        } else {
            EXPECT_EQ(first, std::nullopt);
            EXPECT_FALSE(settled == before);
        }
        // Both are empty for a tagged file, or both carry the very same reason for a refused one.
        EXPECT_EQ(second, first);
        EXPECT_TRUE(read_bytes(mp3) == settled) << "the second job changed the file";
    }
}

// None of these paths needs to exist, as the type is worked out from the extension without opening
// anything. Whatever is not .jpg, a name without an extension included, counts as PNG.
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
    // The largest synchsafe size is 2^28 - 1, four times seven bits. From it go the 19 bytes of
    // fields around a JPEG and the ten of the frame header, 29 in all, which leaves 268435426. For
    // PNG the MIME type is one letter shorter and the limit one byte higher.
    EXPECT_EQ(limit, (1LL << 28) - 1 - 29);
    EXPECT_EQ(corvalt::coverart::max_picture_size("image/png", "Cover"), (1LL << 28) - 1 - 28);
    // A sparse file: refused by its size, so it is never read.
    const auto huge = tree.file("huge.jpg");
    // One byte above the limit, so the test would notice a bound that is off by one.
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
    // Were this link followed, linked.mp3 would turn up a second time as a/link/linked.mp3.
    fs::create_directory_symlink(tree.root() / "elsewhere", tree.root() / "a" / "link");
    // A link to a file is listed under its own name, so top.mp3 and alias.mp3 both appear.
    fs::create_symlink(tree.root() / "top.mp3", tree.root() / "alias.mp3");
    // No file, whatever its name: the list shows no row for it either.
    ASSERT_EQ(::mkfifo((tree.root() / "a" / "pipe.mp3").c_str(), 0644), 0);

    const auto files = corvalt::coverart::collect_mp3_files(tree.root());

    std::vector<std::string> names;
    for (const auto& f : files) {
        names.push_back(f.lexically_relative(tree.root()).string());
    }
    // Only the copy of names is sorted, since a folder is listed in no fixed order. `files` keeps
    // the order of the walk for the check further down.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{".hidden/h.mp3", "Song.Mp3", "Track.MP3", "a/b/deep.mp3",
                                        "alias.mp3", "elsewhere/linked.mp3", "top.mp3"}));
    // A folder's own files come before those of its subfolders.
    size_t last_top = 0;
    size_t first_deep = files.size();
    // Finds the last file directly in the root and the first one below it. With four in the root
    // and three deeper, the last of the root must be at index 3 and the first deeper one at 4.
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].parent_path() == tree.root()) {
            last_top = i;
        } else {
            first_deep = std::min(first_deep, i);
        }
    }
    EXPECT_LT(last_top, first_deep);
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(corvalt::coverart::collect_mp3_files(tree.root() / "missing").empty());
}

TEST(FileWriteLock, SecondWriterOfOneFileWaitsForTheFirst) {
    TempTree tree;
    const auto file = tree.file("x.mp3");
    // Atomic because one thread sets it while the other reads it.
    std::atomic<bool> second_in{false};
    // Declared outside the block so that it is joined after `first` has been released. Joining it
    // inside would wait forever for a thread that waits for that lock.
    std::thread second;
    {
        const corvalt::coverart::FileWriteLock first(file);
        second = std::thread([&] {
            // Another name for the same file shares the lock.
            const corvalt::coverart::FileWriteLock again(tree.root() / "." / "x.mp3");
            second_in = true;
        });
        // Gives the second thread time to start and reach the lock. Should it start later than
        // that, the flag is still false, so a slow machine does not make the test fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(second_in.load());
    }
    second.join();
    EXPECT_TRUE(second_in.load());
}

}  // namespace
