// What the desktop hears of a real run: the launcher entry's progress and the
// notification at the end, on a private session bus (see CMakeLists.txt) with a
// recording notification service, or with no session bus at all.
#include "download_fixture.h"
#include "platform/desktop_bus.h"
#include "support/run_log.h"
#include "support/text.h"
#include "support/wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>
#include <QWidget>

namespace {

using corvalt::test::DownloadWindowTest;
using corvalt::test::one_video_run_log;
using corvalt::test::q;
using corvalt::test::ScriptedDialogs;
using corvalt::test::wait_until;

struct LauncherUpdate {
    QString app_uri;
    QString path;
    double progress = -1;
    bool visible = false;
};

struct Notification {
    QString summary;
    QString body;
};

// The notification service and a listener to the launcher entry's signals, on a
// connection of their own: what the program sends reaches them through the bus.
class DesktopRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit DesktopRecorder(bool serve_notifications)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("desktop-recorder"))) {
        if (serve_notifications) {
            serving_ = bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                           QDBusConnection::ExportAllSlots) &&
                       bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
        }
        listening_ =
            bus_.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                         QStringLiteral("Update"), this, SLOT(on_update(QDBusMessage)));
    }
    ~DesktopRecorder() override {
        bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop-recorder"));
    }

    bool ready(bool serving) const {
        return bus_.isConnected() && listening_ && serving_ == serving;
    }

    std::vector<LauncherUpdate> updates;
    std::vector<Notification> notifications;

public Q_SLOTS:
    uint Notify(const QString& /*app_name*/, uint /*replaces_id*/, const QString& /*app_icon*/,
                const QString& summary, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& /*hints*/, int /*expire_timeout*/) {
        notifications.push_back({summary, body});
        return static_cast<uint>(notifications.size());
    }

    void on_update(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 2) {
            updates.push_back({});
            return;
        }
        const QVariantMap properties = qdbus_cast<QVariantMap>(arguments.at(1));
        updates.push_back({arguments.at(0).toString(), message.path(),
                           properties.value(QStringLiteral("progress"), -1.0).toDouble(),
                           properties.value(QStringLiteral("progress-visible")).toBool()});
    }

private:
    QDBusConnection bus_;
    bool listening_ = false;
    bool serving_ = false;
};

class DesktopRunTest : public DownloadWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "no session bus: run this test under dbus-run-session";
        DownloadWindowTest::SetUp();
    }

    // A channel of three entries, the last of which fails when `one_fails`.
    QString three_entry_feed(bool one_fails) {
        feed->add_audio(q("One"));
        feed->add_audio(q("Two"));
        if (one_fails) {
            feed->add_broken_audio(q("Three"));
        } else {
            feed->add_audio(q("Three"));
        }
        feed->write_feed(
            q("feed.xml"), q("Desk Feed"),
            {{q("One"), q("One.ogg")}, {q("Two"), q("Two.ogg")}, {q("Three"), q("Three.ogg")}});
        return feed->url(q("feed.xml"));
    }

    // The last update the program sends hides the progress; once it is here,
    // everything sent before it is here too, since the bus keeps one sender's order.
    bool wait_for_hidden(const DesktopRecorder& recorder) {
        return wait_until([&] {
            return !recorder.updates.empty() && !recorder.updates.back().visible &&
                   recorder.updates.size() > 1;
        });
    }

    bool activate(QWidget* widget) {
        widget->show();
        widget->activateWindow();
        return wait_until([widget] { return widget->isActiveWindow(); });
    }
};

TEST_F(DesktopRunTest, LauncherProgressRisesThroughTheRunAndEndsHidden) {
    DesktopRecorder recorder(true);
    ASSERT_TRUE(recorder.ready(true));
    ASSERT_TRUE(activate(window.get()));

    run_download(three_entry_feed(false));
    ASSERT_TRUE(wait_for_hidden(recorder));

    // Shown from 0, then rising by a visible step each time: one message a
    // step, not one a progress report.
    const auto& updates = recorder.updates;
    ASSERT_GE(updates.size(), 4U);  // at the least the start, two entries' ends and the hiding
    EXPECT_EQ(updates.front().progress, 0.0);
    for (size_t i = 0; i + 1 < updates.size(); ++i) {
        EXPECT_TRUE(updates[i].visible) << i;
        if (i > 0) {
            EXPECT_GE(updates[i].progress - updates[i - 1].progress,
                      corvalt::LauncherProgressFilter::kStep)
                << i;
        }
    }
    // The third entry's line comes once two of three are behind the run.
    const double last = updates[updates.size() - 2].progress;
    EXPECT_GE(last, 2.0 / 3.0);
    EXPECT_LE(last, 1.0);
    for (const LauncherUpdate& update : updates) {
        EXPECT_EQ(update.app_uri, q("application://org.example.corvalt.desktop"));
        EXPECT_EQ(update.path, corvalt::platform::DesktopBus::kLauncherPath);
    }
    // The user was at the window: the Success box alone tells the end.
    EXPECT_TRUE(recorder.notifications.empty());
    EXPECT_EQ(
        dialogs->boxes,
        (std::vector<ScriptedDialogs::Box>{{q("info"), q("Success"), q("Download Complete")}}));
}

TEST_F(DesktopRunTest, OneNotificationTellsTheEndWhenAnotherWindowIsActive) {
    DesktopRecorder recorder(true);
    ASSERT_TRUE(recorder.ready(true));
    QWidget elsewhere;
    elsewhere.resize(200, 100);
    ASSERT_TRUE(activate(&elsewhere));
    ASSERT_FALSE(window->isActiveWindow());

    run_download(three_entry_feed(true));
    ASSERT_TRUE(wait_for_hidden(recorder));

    ASSERT_EQ(recorder.notifications.size(), 1U);
    EXPECT_EQ(recorder.notifications[0].summary, q("Desk Feed"));
    EXPECT_EQ(recorder.notifications[0].body, q("2 downloaded, 1 failed"));
    ASSERT_EQ(dialogs->boxes.size(), 1U);
    EXPECT_EQ(dialogs->boxes[0].kind, q("error"));

    // A second run, with the main window at the front again, tells nothing.
    recorder.updates.clear();
    ASSERT_TRUE(activate(window.get()));
    run_download(feed->url(q("feed.xml")));
    ASSERT_TRUE(wait_for_hidden(recorder));
    EXPECT_EQ(recorder.notifications.size(), 1U);
}

TEST_F(DesktopRunTest, ARunEndsAsUsualWhenNoNotificationServiceRuns) {
    DesktopRecorder recorder(false);
    ASSERT_TRUE(recorder.ready(false));
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        q("org.freedesktop.Notifications")));
    QWidget elsewhere;
    ASSERT_TRUE(activate(&elsewhere));
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("Unheard"), {{q("One"), q("One.ogg")}});

    run_download(feed->url(q("feed.xml")));
    ASSERT_TRUE(wait_for_hidden(recorder));
    EXPECT_EQ(log_lines().last(), q("Download Complete!"));
    EXPECT_EQ(
        dialogs->boxes,
        (std::vector<ScriptedDialogs::Box>{{q("info"), q("Success"), q("Download Complete")}}));
}

// Run with DBUS_SESSION_BUS_ADDRESS naming a socket that is not there.
TEST_F(DownloadWindowTest, NoSessionBusLeavesTheRunAsItWas) {
    ASSERT_FALSE(QDBusConnection::sessionBus().isConnected());
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("Busless"), {{q("One"), q("One.ogg")}});
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();

    run_download(feed->url(q("feed.xml")));
    EXPECT_EQ(log_lines(), one_video_run_log());
    EXPECT_EQ(
        dialogs->boxes,
        (std::vector<ScriptedDialogs::Box>{{q("info"), q("Success"), q("Download Complete")}}));
}

}  // namespace

#include "download_desktop_test.moc"
