// Damaged files under a video's name, with both Debian's and a current yt-dlp:
// none counts; the program's own go to the trash and come again, the user's
// stay as they are, and each video ends in one whole MP3.
#include "download/landing/mp3_wholeness.h"
#include "download/plan/video_tag.h"
#include "id3/id3v2_reader.h"
#include "support/text.h"
#include "ytdlp_version_test.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QPlainTextEdit>

namespace {

using corvalt::test::q;
using corvalt::test::VersionedRunTest;
namespace fs = std::filesystem;

std::string bytes_of(const fs::path& file) {
    QFile input(QString::fromStdString(file.string()));
    EXPECT_TRUE(input.open(QIODevice::ReadOnly)) << file;
    return input.readAll().toStdString();
}

void write_file(const fs::path& file, const std::string& bytes) {
    fs::remove(file);
    QFile out(QString::fromStdString(file.string()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << file;
    out.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Where the audio begins after the tag, if there is one.
size_t audio_start(const std::string& mp3) {
    const auto header = corvalt::id3v2::parse_header(mp3);
    return header ? 10 + static_cast<size_t>(header->size) : 0;
}

// The MP3 with its Info frame's counts of frames and bytes doubled.
std::string counts_doubled(std::string mp3) {
    const size_t info = mp3.find("Info", audio_start(mp3));
    EXPECT_NE(info, std::string::npos) << "no Info frame in the run's MP3";
    for (size_t field = info + 8; field < info + 16; field += 4) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(mp3[field + i]);
        }
        value *= 2;
        for (size_t i = 0; i < 4; ++i) {
            mp3[field + i] = static_cast<char>(value >> (24 - 8 * i));
        }
    }
    return mp3;
}

// Whether the file is a whole MP3 of `video`, as the landing's full check and
// the program's tag tell.
void expect_whole_mp3_of(const fs::path& file, const char* video) {
    SCOPED_TRACE(file.filename().string());
    const auto tag = corvalt::read_video_tag(file);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->id, q(video));
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto fault = corvalt::mp3_wholeness_fault(fd, std::nullopt);
    ::close(fd);
    EXPECT_EQ(fault, std::nullopt) << fault->toStdString();
}

// What stands under the user's name: a file's bytes, a link's target, or a pipe.
std::string what_is_at(const fs::path& path) {
    if (fs::is_symlink(path)) {
        return "link to " + fs::read_symlink(path).string();
    }
    if (fs::is_fifo(path)) {
        return "pipe";
    }
    return fs::exists(path) ? bytes_of(path) : "nothing";
}

using DamagedFilesTest = VersionedRunTest;

TEST_P(DamagedFilesTest, NoDamagedFileCountsAndNoneOfTheUsersIsTouched) {
    enum class Damage {
        OwnTagOnly,
        Empty,
        OwnCut,
        UserCut,
        OwnCounts,
        UserCounts,
        Link,
        UserLink,
        Pipe
    };
    struct Case {
        Damage damage;
        bool own;          // the program's own file: into the trash, and the video comes again
        const char* line;  // after "Song N.mp3 ", up to the colon
    };
    const Case cases[] = {
        {Damage::OwnTagOnly, true, "holds no MPEG audio"},
        {Damage::Empty, false, "is empty"},
        {Damage::OwnCut, true, "is cut off (1.0 of 2.0 s)"},
        {Damage::UserCut, false, "is cut off (1."},
        {Damage::OwnCounts, true, "is cut off (2."},
        {Damage::UserCounts, false, "is cut off (2."},
        {Damage::Link, false, "is a link"},  // to a whole MP3 of the program's
        {Damage::UserLink, false, "is a link"},
        {Damage::Pipe, false, "is not a regular file"},
    };
    const int count = static_cast<int>(std::size(cases));
    std::vector<corvalt::test::LoopbackFeed::Item> items;
    for (int n = 1; n <= count; ++n) {
        feed->add_audio(q("Song_%1").arg(n), 2.0);
        items.push_back({q("Song %1").arg(n), q("Song_%1.ogg").arg(n)});
    }
    feed->write_feed(q("feed.xml"), q("Damaged"), items);
    run_download(feed->url(q("feed.xml")));
    ASSERT_EQ(log_lines().last(), q("Download Complete!"));
    const fs::path channel = save_root.root() / "Damaged";
    const fs::path elsewhere = save_root.root() / "elsewhere";
    fs::create_directories(elsewhere);

    std::map<int, std::string> before;  // what each case left under the video's name
    for (int n = 1; n <= count; ++n) {
        const fs::path file = channel / q("Song %1.mp3").arg(n).toStdString();
        const std::string own = bytes_of(file);
        const std::string audio = own.substr(audio_start(own));
        const std::string half = audio.substr(0, audio.size() / 2);
        switch (cases[n - 1].damage) {
            case Damage::OwnTagOnly:
                write_file(file, own.substr(0, audio_start(own)));
                break;
            case Damage::Empty:
                write_file(file, "");
                break;
            case Damage::OwnCut:
                write_file(file, own.substr(0, audio_start(own)) + half);
                break;
            case Damage::UserCut:
                write_file(file, half);
                break;
            case Damage::OwnCounts:
                write_file(file, counts_doubled(own));
                break;
            case Damage::UserCounts:
                write_file(file, counts_doubled(audio));
                break;
            case Damage::Link:
                fs::rename(file, elsewhere / "linked.mp3");
                fs::create_symlink(elsewhere / "linked.mp3", file);
                break;
            case Damage::UserLink:
                write_file(elsewhere / "user.mp3", audio);
                fs::remove(file);
                fs::create_symlink(elsewhere / "user.mp3", file);
                break;
            case Damage::Pipe:
                fs::remove(file);
                ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
                break;
        }
        before[n] = what_is_at(file);
    }
    const std::string linked = bytes_of(elsewhere / "linked.mp3");
    const std::string user = bytes_of(elsewhere / "user.mp3");

    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    const QStringList lines = log_lines();
    EXPECT_EQ(lines.last(), q("Download Complete!")) << lines.join(q("\n")).toStdString();
    EXPECT_TRUE(lines.contains(q("To download: %1 of %1 videos.").arg(count)))
        << lines.join(q("\n")).toStdString();
    const fs::path trash = data_home.root() / "Trash/files";
    for (int n = 1; n <= count; ++n) {
        const Case& c = cases[n - 1];
        const QString name = q("Song %1.mp3").arg(n);
        SCOPED_TRACE(name.toStdString());
        const QStringList told = lines.filter(name + q(" "));
        ASSERT_EQ(told.size(), 1) << lines.join(q("\n")).toStdString();
        EXPECT_TRUE(told[0].startsWith(name + q(" ") + q(c.line))) << told[0].toStdString();
        const char* fate =
            c.own ? ": downloading it again" : ": it stays as it is, and the video lands beside it";
        EXPECT_TRUE(told[0].endsWith(q(fate))) << told[0].toStdString();
        const std::string video = q("Song_%1").arg(n).toStdString();
        if (c.own) {
            EXPECT_EQ(bytes_of(trash / name.toStdString()), before[n]);
            expect_whole_mp3_of(channel / name.toStdString(), video.c_str());
        } else {
            EXPECT_EQ(what_is_at(channel / name.toStdString()), before[n]);
            expect_whole_mp3_of(
                channel / q("Song %1 [%2].mp3").arg(n).arg(q(video.c_str())).toStdString(),
                video.c_str());
        }
    }
    EXPECT_EQ(bytes_of(elsewhere / "linked.mp3"), linked);
    EXPECT_EQ(bytes_of(elsewhere / "user.mp3"), user);
    // Nothing else came or went: one MP3 per video, beside the user's files.
    std::set<std::string> expected;
    for (int n = 1; n <= count; ++n) {
        expected.insert(q("Song %1.mp3").arg(n).toStdString());
        if (!cases[n - 1].own) {
            expected.insert(q("Song %1 [Song_%1].mp3").arg(n).toStdString());
        }
    }
    EXPECT_EQ(names_in(channel), expected);

    // From now on every video counts as there, and nothing more is said.
    app->log_text->clear();
    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(
        log_lines().mid(2, 1),
        QStringList{q("To download: 0 of %1 videos (%1 are in the folder already).").arg(count)});
    EXPECT_EQ(log_lines().last(), q("Download Complete!"));
}

// Another user lays a link to one of the user's files into a channel folder
// they own and let everyone write: it is not counted, and the video lands.
TEST_P(DamagedFilesTest, AnotherUsersLinkIsNotCountedAndTheVideoLands) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a channel folder of another user takes root to lay out";
    }
    const fs::path mine = save_root.file("mine.mp3", "the user's own file");
    const fs::path channel = save_root.folder("Six_Feed");
    ASSERT_EQ(::chown(channel.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(channel.c_str(), 0777), 0);
    const fs::path link = channel / "Song 2.mp3";
    fs::create_symlink(mine, link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);

    feed->add_audio(q("Song_1"), 1.0);
    feed->add_audio(q("Song_2"), 1.0);
    feed->write_feed(q("feed.xml"), q("Six Feed"),
                     {{q("Song 1"), q("Song_1.ogg")}, {q("Song 2"), q("Song_2.ogg")}});
    run_download(feed->url(q("feed.xml")));

    const QStringList lines = log_lines();
    EXPECT_EQ(lines.last(), q("Download Complete!"));
    EXPECT_EQ(lines.count(q("Note: others can write into %1; files they put there are not "
                            "counted as videos.")
                              .arg(QString::fromStdString(channel.string()))),
              1)
        << lines.join(q("\n")).toStdString();
    EXPECT_EQ(
        lines.count(q("Song 2.mp3 is a link: it stays as it is, and the video lands beside it")),
        1);
    EXPECT_TRUE(lines.contains(q("To download: 2 of 2 videos.")));
    EXPECT_EQ(fs::read_symlink(link), mine);
    EXPECT_EQ(bytes_of(mine), "the user's own file");
    expect_whole_mp3_of(channel / "Song 1.mp3", "Song_1");
    expect_whole_mp3_of(channel / "Song 2 [Song_2].mp3", "Song_2");
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, DamagedFilesTest,
                         ::testing::Values(corvalt::test::YtdlpVersion::Debian,
                                           corvalt::test::YtdlpVersion::Current),
                         corvalt::test::version_name);

}  // namespace
