// Each downloaded MP3 carries its video's picture as its front cover, on
// loopback with both Debian's and a current yt-dlp: the feed's pictures in
// every format a video's comes in, one that is not there, the cover-art job
// over the folder afterwards, and a re-run that asks for none of them again.
#include "coverart/tagging_job.h"
#include "id3/id3v2_reader.h"
#include "landing/picture_fixtures.h"
#include "support/run_log.h"
#include "support/text.h"
#include "ytdlp_version_test.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <algorithm>
#include <map>

namespace {

using corvalt::test::landed_run_log;
using corvalt::test::q;
using corvalt::test::ScriptedDialogs;
using corvalt::test::VersionedRunTest;
using corvalt::test::YtdlpVersion;
namespace fs = std::filesystem;
namespace id3v2 = corvalt::id3v2;

// Videos whose picture is no picture: not there, empty, or of bytes no reader takes.
struct Pictureless {
    const char* title;
    const char* image;
    QByteArray bytes;  // served as the image; none served when null
    const char* line;
};
const Pictureless kPictureless[] = {
    {"Missing",
     "gone.jpg",
     {},
     "No picture for Missing: the thumbnail could not be read (HTTP 404)"},
    {"Empty", "empty.jpg", QByteArray(""),
     "No picture for Empty: the thumbnail could not be read (it is empty)"},
    {"Broken", "broken.jpg", QByteArray("<html>Not a picture</html>"),
     "No picture for Broken: the thumbnail could not be read (Unsupported image format)"},
};

id3v2::Tag tag_of(const fs::path& file) {
    QFile input(QString::fromStdString(file.string()));
    EXPECT_TRUE(input.open(QIODevice::ReadOnly)) << file;
    const QByteArray bytes = input.readAll();
    return id3v2::read_tag(std::string_view(bytes.constData(), bytes.size()));
}

std::vector<const id3v2::Frame*> pictures_in(const id3v2::Tag& tag) {
    std::vector<const id3v2::Frame*> pictures;
    for (const id3v2::Frame& frame : tag.frames) {
        if (frame.id == "APIC") {
            pictures.push_back(&frame);
        }
    }
    return pictures;
}

// What mutagen finds of each file's pictures: "encoding type mime description bytes" a line.
std::map<std::string, QStringList> mutagen_pictures(const std::vector<fs::path>& files) {
    static const char* script =
        "import sys\n"
        "from mutagen.id3 import ID3\n"
        "for name in sys.argv[1:]:\n"
        "    for p in ID3(name).getall('APIC'):\n"
        "        print(name, int(p.encoding), int(p.type), p.mime, p.desc, len(p.data), "
        "sep='\\t')\n";
    QProcess python;
    QStringList arguments = {QStringLiteral("-c"), QString::fromLatin1(script)};
    for (const fs::path& file : files) {
        arguments << QString::fromStdString(file.string());
    }
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::map<std::string, QStringList> found;
    for (const QString& line : QString::fromUtf8(python.readAllStandardOutput()).split(u'\n')) {
        if (!line.isEmpty()) {
            found[line.section(u'\t', 0, 0).toStdString()] << line.section(u'\t', 1);
        }
    }
    return found;
}

class PictureRunTest : public VersionedRunTest {};

TEST_P(PictureRunTest, EveryVideoLandsWithItsOwnPictureSquareOnlyWhereItIsSquareAtHeart) {
    if (!fs::exists("/usr/bin/python3") ||
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import mutagen")}) != 0) {
        GTEST_SKIP() << "Debian's python3 with mutagen is not installed";
    }
    const auto fixtures = corvalt::test::picture_fixtures();
    std::vector<corvalt::test::LoopbackFeed::Item> items;
    QStringList titles;
    for (const auto& fixture : fixtures) {
        const QString title = QString::fromLatin1(fixture.name).section(u'.', 0, 0);
        feed->add_audio(title);
        feed->add_file(QString::fromLatin1(fixture.name), fixture.bytes);
        items.push_back({title, title + q(".ogg"), QString::fromLatin1(fixture.name)});
        titles << title;
    }
    for (const Pictureless& video : kPictureless) {
        feed->add_audio(q(video.title));
        if (!video.bytes.isNull()) {
            feed->add_file(q(video.image), video.bytes);
        }
        items.push_back({q(video.title), q(video.title) + q(".ogg"), q(video.image)});
        titles << q(video.title);
    }
    feed->write_feed(q("feed.xml"), q("Pictures"), items);
    run_download(feed->url(q("feed.xml")));

    // Those without their picture land as the others do, and the log says so once each.
    QStringList lines = log_lines();
    for (const Pictureless& video : kPictureless) {
        EXPECT_EQ(lines.count(q(video.line)), 1) << lines.join(u'\n').toStdString();
        lines.removeAll(q(video.line));
    }
    EXPECT_EQ(lines, landed_run_log({.plan = {q("To download: 9 of 9 videos.")},
                                     .titles = {titles.begin(), titles.end()}}));
    EXPECT_EQ(
        dialogs->boxes,
        (std::vector<ScriptedDialogs::Box>{{q("info"), q("Success"), q("Download Complete")}}));
    // Both versions fetched every picture from the feed's items.
    const auto requests = feed->requests();
    for (const auto& fixture : fixtures) {
        const QString path = q("/") + QString::fromLatin1(fixture.name);
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const auto& r) {
            return r.path == path;
        })) << fixture.name;
    }

    const fs::path channel = save_root.root() / "Pictures";
    std::set<std::string> names;
    std::vector<fs::path> files;
    for (const QString& title : titles) {
        names.insert(title.toStdString() + ".mp3");
        files.push_back(channel / (title.toStdString() + ".mp3"));
    }
    EXPECT_EQ(names_in(channel), names);  // no picture file beside them
    const auto mutagen = mutagen_pictures(files);

    for (size_t i = 0; i < fixtures.size(); ++i) {
        const auto& fixture = fixtures[i];
        const fs::path& file = files[i];
        SCOPED_TRACE(fixture.name);
        const id3v2::Tag tag = tag_of(file);
        const auto pictures = pictures_in(tag);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0], &tag.frames.front());
        EXPECT_EQ(pictures[0]->data.at(0), '\0');  // ISO-8859-1
        const auto picture = id3v2::picture_of(*pictures[0]);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->mime_type, "image/jpeg");
        EXPECT_EQ(picture->type, 3);
        EXPECT_EQ(picture->description, "Cover");
        const QByteArray jpeg(picture->data.data(), static_cast<qsizetype>(picture->data.size()));
        const std::set<int> markers = corvalt::test::jpeg_markers(jpeg);
        EXPECT_TRUE(markers.count(0xC0));
        EXPECT_FALSE(markers.count(0xC2));
        const QImage cover = QImage::fromData(jpeg, "JPEG");
        EXPECT_NEAR(cover.width(), fixture.cover.width(), 1);
        EXPECT_NEAR(cover.height(), fixture.cover.height(), 1);
        EXPECT_EQ(cover.width() == cover.height(), fixture.cover.width() == fixture.cover.height());

        TagLib::MPEG::File mpeg(file.c_str());
        ASSERT_TRUE(mpeg.isValid() && mpeg.ID3v2Tag());
        const TagLib::ID3v2::FrameList found = mpeg.ID3v2Tag()->frameListMap()["APIC"];
        ASSERT_EQ(found.size(), 1u);
        const auto* attached =
            dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(found.front());
        ASSERT_TRUE(attached);
        EXPECT_EQ(attached->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        EXPECT_EQ(attached->mimeType(), TagLib::String("image/jpeg"));
        EXPECT_EQ(attached->description(), TagLib::String("Cover"));
        EXPECT_EQ(attached->picture().size(), picture->data.size());

        EXPECT_EQ(mutagen.count(file.string()) ? mutagen.at(file.string()) : QStringList(),
                  QStringList{q("0\t3\timage/jpeg\tCover\t%1").arg(picture->data.size())});
    }
    for (size_t i = fixtures.size(); i < files.size(); ++i) {
        EXPECT_TRUE(pictures_in(tag_of(files[i])).empty()) << files[i];
        EXPECT_FALSE(mutagen.count(files[i].string())) << files[i];
    }

    // The cover-art job takes the place of each picture: one front cover a file.
    const fs::path image = save_root.root() / "Chosen.jpg";
    {
        QFile chosen(QString::fromStdString(image.string()));
        ASSERT_TRUE(chosen.open(QIODevice::WriteOnly));
        chosen.write(fixtures.front().bytes);
    }
    const auto chosen = corvalt::coverart::load_cover_image(image);
    const auto report = corvalt::coverart::run_tagging_job(files, chosen, {});
    EXPECT_EQ(report.failed, 0);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const id3v2::Tag tag = tag_of(file);
        const auto pictures = pictures_in(tag);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0], &tag.frames.front());
        const auto picture = id3v2::picture_of(*pictures[0]);
        EXPECT_EQ(picture->description, "Cover");
        EXPECT_EQ(QByteArray::fromStdString(picture->data), chosen.data);
    }

    // A re-run asks for nothing of the videos in the folder, pictures included.
    feed->forget_requests();
    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(
        log_lines(),
        landed_run_log({.plan = {q("To download: 0 of 9 videos (9 are in the folder already).")},
                        .present = 9}));
    QStringList asked;
    for (const auto& request : feed->requests()) {
        asked << request.path;
    }
    EXPECT_EQ(asked, QStringList({q("/feed.xml"), q("/feed.xml")}));
    EXPECT_TRUE(run_folders().empty());
}

// The keep box keeps the download beside its MP3; the picture goes into the tag only.
TEST_P(PictureRunTest, TheKeepBoxKeepsTheDownloadAndNoPictureFile) {
    const auto fixtures = corvalt::test::picture_fixtures();
    feed->add_audio(q("Kept"));
    feed->add_file(q("kept.jpg"), fixtures.front().bytes);
    feed->write_feed(q("feed.xml"), q("Keep"), {{q("Kept"), q("Kept.ogg"), q("kept.jpg")}});
    app->keep_mp4.set(true);
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines(), corvalt::test::landed_run_log(
                               {.plan = {q("To download: 1 of 1 video.")}, .titles = {q("Kept")}}));
    const fs::path channel = save_root.root() / "Keep";
    EXPECT_EQ(names_in(channel), (std::set<std::string>{"Kept.mp3", "Kept.ogg"}));
    EXPECT_EQ(pictures_in(tag_of(channel / "Kept.mp3")).size(), 1u);
    EXPECT_TRUE(run_folders().empty());
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, PictureRunTest,
                         ::testing::Values(YtdlpVersion::Debian, YtdlpVersion::Current),
                         corvalt::test::version_name);

}  // namespace
