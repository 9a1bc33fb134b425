// The player as the desktop's media controls see it (MPRIS2), through Debian's
// playerctl and dbus-monitor on a private session bus (see CMakeLists.txt).
#include "id3/id3_tagger.h"
#include "library/mp3_list_area.h"
#include "player_fixture.h"
#include "support/ffmpeg_audio.h"
#include "support/wait.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>

namespace corvalt::test {
namespace {

namespace fs = std::filesystem;

struct ClientRun {
    bool finished = false;
    int status = -1;
    QString out;
};

// Runs a client to its end, at most 10 s, while the window goes on answering it.
ClientRun run_client(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ClientRun run;
    run.finished = wait_until([&] { return process.state() == QProcess::NotRunning; }, 10000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return run;
}

QString playerctl(const QStringList& arguments) {
    const ClientRun run = run_client(QStringLiteral("playerctl"),
                                     QStringList{QStringLiteral("--player=corvalt")} + arguments);
    return run.finished ? run.out : QStringLiteral("<playerctl did not end>");
}

// PropertiesChanged of the player as dbus-monitor prints them, one block of
// text, its spaces run together, per signal.
class SignalWatch {
public:
    SignalWatch() {
        monitor_.start(QStringLiteral("dbus-monitor"),
                       {QStringLiteral("--session"),
                        QStringLiteral("type='signal',path='/org/mpris/MediaPlayer2',"
                                       "interface='org.freedesktop.DBus.Properties',"
                                       "member='PropertiesChanged'")});
    }
    ~SignalWatch() {
        monitor_.kill();
        monitor_.waitForFinished(5000);
    }

    // Whether it listens: the bus takes its name once it has become a monitor.
    bool listening() {
        return wait_until([this] { return read().contains(QLatin1String("member=NameLost")); });
    }

    // Waits until a signal since the last match carries `property` as `value`,
    // in dbus-monitor's words (`string "Paused"`, `double 0.25`); all of
    // `also` must be in the same signal.
    bool saw(const QString& property, const QString& value, const QStringList& also = {}) {
        const QString entry = QStringLiteral("string \"%1\" variant %2").arg(property, value);
        return wait_until([&] {
            const QStringList signals_ = read().mid(seen_).split(QStringLiteral("signal time="));
            for (const QString& block : signals_) {
                const QString text = block.simplified();
                bool all = text.contains(entry);
                for (const QString& part : also) {
                    all = all && text.contains(part);
                }
                if (all) {
                    seen_ = output_.size();
                    return true;
                }
            }
            return false;
        });
    }

private:
    const QString& read() {
        output_ += QString::fromUtf8(monitor_.readAllStandardOutput());
        return output_;
    }

    QProcess monitor_;
    QString output_;
    qsizetype seen_ = 0;
};

class MediaControls : public PlayerFixture {
protected:
    MediaControls() { audio_driver = "dummy"; }

    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus: run this test under dbus-run-session";
        }
        for (const char* tool : {"playerctl", "dbus-monitor", "ffprobe"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                GTEST_SKIP() << tool << " is missing; scripts/install-deps installs it";
            }
        }
        ASSERT_TRUE(watch.listening()) << "dbus-monitor did not start";
        PlayerFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        window->show();
        ASSERT_TRUE(wait_until([this] { return window->isVisible(); }));
    }

    // A tagged song with a front cover, as FFmpeg and the program's own tag
    // writer make one, listed in the window.
    fs::path make_song(double seconds) {
        const fs::path file = temp.root() / "Morning Song.mp3";
        const auto problem = make_audio(
            file, QStringLiteral("sine=frequency=440"), seconds,
            {QStringLiteral("-metadata"), QStringLiteral("title=Morning Song"),
             QStringLiteral("-metadata"), QStringLiteral("artist=The Testers"),
             QStringLiteral("-metadata"), QStringLiteral("album=Loopback"), QStringLiteral("-c:a"),
             QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("128k")});
        EXPECT_FALSE(problem) << problem->toStdString();
        QImage image(24, 24, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 90));
        QBuffer png(&cover);
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
        id3v2::PictureFrame picture;
        picture.mime_type = "image/png";
        picture.data = cover;
        auto tagged = id3v2::Id3File::open(file);
        tagged->add(picture);
        tagged->save();
        app->show_mp3_list(temp.root());
        return file;
    }

    void click_play_of_row(std::size_t row) {
        QWidget* shown = app->mp3_scroll_frame->reveal_row(row);
        ASSERT_NE(shown, nullptr);
        for (auto* button : shown->findChildren<QPushButton*>()) {
            if (button->accessibleName().startsWith(QStringLiteral("Play "))) {
                button->click();
                return;
            }
        }
        FAIL() << "the row has no play button";
    }

    // FFmpeg's own idea of the file's length.
    static double probed_seconds(const fs::path& file) {
        const ClientRun run = run_client(
            QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format=duration"), QStringLiteral("-of"),
             QStringLiteral("default=nw=1:nk=1"), QString::fromStdString(file.string())});
        return run.out.toDouble();
    }

    QString caption() const { return app->now_playing_label->text(); }
    QString glyph() const { return app->btn_play_pause->text(); }

    SignalWatch watch;
    QByteArray cover;
};

TEST_F(MediaControls, ShowsTheFileThatPlaysWithItsTagLengthAndCover) {
    EXPECT_EQ(run_client(QStringLiteral("playerctl"), {QStringLiteral("-l")}).out,
              QStringLiteral("corvalt"));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));

    const fs::path song = make_song(3.0);
    click_play_of_row(0);

    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}),
              QStringLiteral("Morning Song"));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:artist")}),
              QStringLiteral("The Testers"));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:album")}),
              QStringLiteral("Loopback"));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:url")}),
              QString::fromLatin1(
                  QUrl::fromLocalFile(QString::fromStdString(song.string())).toEncoded()));
    const double length_s =
        playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:length")}).toDouble() / 1e6;
    EXPECT_NEAR(length_s, probed_seconds(song), 0.1);
    EXPECT_TRUE(wait_until([] { return playerctl({QStringLiteral("position")}).toDouble() > 0; }))
        << "the position does not move";
    // An object path, which playerctl quotes.
    const QString id = playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:trackid")})
                           .remove(QLatin1Char('\''));
    EXPECT_TRUE(id.startsWith(QStringLiteral("/org/example/corvalt/track/"))) << id.toStdString();

    const QUrl art(playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:artUrl")}));
    ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
    EXPECT_TRUE(art.toLocalFile().startsWith(QString::fromStdString(cache_home.root().string()) +
                                             QStringLiteral("/corvalt/art/")));
    QFile art_file(art.toLocalFile());
    ASSERT_TRUE(art_file.open(QIODevice::ReadOnly));
    EXPECT_EQ(art_file.readAll(), cover);

    EXPECT_TRUE(watch.saw(QStringLiteral("PlaybackStatus"), QStringLiteral("string \"Playing\""),
                          {QStringLiteral("string \"Morning Song\""),
                           QStringLiteral("string \"CanPlay\" variant boolean true")}));
}

TEST_F(MediaControls, PauseStopAndVolumeFromTheDesktopReachTheWindow) {
    make_song(3.0);
    click_play_of_row(0);
    ASSERT_TRUE(watch.saw(QStringLiteral("PlaybackStatus"), QStringLiteral("string \"Playing\"")));

    playerctl({QStringLiteral("pause")});
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
    EXPECT_EQ(glyph(), QStringLiteral("\u25B6"));
    EXPECT_TRUE(app->paused);
    EXPECT_TRUE(watch.saw(QStringLiteral("PlaybackStatus"), QStringLiteral("string \"Paused\"")));

    playerctl({QStringLiteral("play")});
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    EXPECT_EQ(glyph(), QStringLiteral("\u23F8"));
    EXPECT_TRUE(watch.saw(QStringLiteral("PlaybackStatus"), QStringLiteral("string \"Playing\"")));

    playerctl({QStringLiteral("volume"), QStringLiteral("0.25")});
    EXPECT_EQ(app->vol_slider->value(), app->vol_slider->maximum() / 4);
    EXPECT_TRUE(watch.saw(QStringLiteral("Volume"), QStringLiteral("double 0.25")));
    move_slider(0.6);
    EXPECT_EQ(playerctl({QStringLiteral("volume")}).toDouble(), 0.6);
    EXPECT_TRUE(watch.saw(QStringLiteral("Volume"), QStringLiteral("double 0.6")));

    playerctl({QStringLiteral("stop")});
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
    EXPECT_EQ(caption(), QStringLiteral("Not Playing"));
    EXPECT_EQ(glyph(), QStringLiteral("\u25B6"));
    EXPECT_EQ(app->playing_file, std::nullopt);
    EXPECT_TRUE(watch.saw(QStringLiteral("PlaybackStatus"), QStringLiteral("string \"Stopped\""),
                          {QStringLiteral("string \"CanPlay\" variant boolean false")}));

    // With nothing held the volume is still the desktop's to set, as the slider is.
    playerctl({QStringLiteral("volume"), QStringLiteral("0.4")});
    EXPECT_EQ(app->vol_slider->value(), app->vol_slider->maximum() * 2 / 5);
    EXPECT_TRUE(watch.saw(QStringLiteral("Volume"), QStringLiteral("double 0.4")));
}

TEST_F(MediaControls, AFilePlayedToItsEndIsAStop) {
    make_song(0.5);
    click_play_of_row(0);
    ASSERT_TRUE(watch.saw(QStringLiteral("PlaybackStatus"), QStringLiteral("string \"Playing\"")));

    EXPECT_TRUE(watch.saw(QStringLiteral("PlaybackStatus"), QStringLiteral("string \"Stopped\"")));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
    EXPECT_EQ(caption(), QStringLiteral("Not Playing"));
    EXPECT_EQ(glyph(), QStringLiteral("\u25B6"));
}

TEST_F(MediaControls, ASecondWindowTakesAnInstanceName) {
    QMainWindow second_window;
    YouTubeDownloaderApp second(&second_window);
    const QString instance =
        QStringLiteral("corvalt.instance%1").arg(QCoreApplication::applicationPid());
    const QStringList players = run_client(QStringLiteral("playerctl"), {QStringLiteral("-l")})
                                    .out.split(QLatin1Char('\n'));
    EXPECT_TRUE(players.contains(QStringLiteral("corvalt"))) << players.join(u' ').toStdString();
    EXPECT_TRUE(players.contains(instance)) << players.join(u' ').toStdString();
}

// What playerctl does not ask: the window's own interface.
TEST_F(MediaControls, TheWindowIsNamedAndClosesOnQuit) {
    const auto get = [](const char* property) {
        return run_client(QStringLiteral("dbus-send"),
                          {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                           QStringLiteral("--dest=org.mpris.MediaPlayer2.corvalt"),
                           QStringLiteral("/org/mpris/MediaPlayer2"),
                           QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                           QStringLiteral("string:org.mpris.MediaPlayer2"),
                           QStringLiteral("string:") + QLatin1String(property)})
            .out.simplified();
    };
    EXPECT_EQ(get("Identity"), QStringLiteral("variant Corvalt"));
    EXPECT_EQ(get("DesktopEntry"), QStringLiteral("variant org.example.corvalt"));
    EXPECT_EQ(get("CanRaise"), QStringLiteral("variant boolean true"));

    run_client(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
         QStringLiteral("--dest=org.mpris.MediaPlayer2.corvalt"),
         QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.mpris.MediaPlayer2.Quit")});
    EXPECT_TRUE(wait_until([this] { return !window->isVisible(); }));
}

}  // namespace
}  // namespace corvalt::test
