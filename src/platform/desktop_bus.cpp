// Launcher progress and notifications sent over the session bus.
#include "platform/desktop_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>

namespace corvalt::platform {

const QString DesktopBus::kAppUri = QStringLiteral("application://org.example.corvalt.desktop");
const QString DesktopBus::kLauncherPath = QStringLiteral("/org/example/corvalt/launcher");

bool DesktopBus::connected() {
    if (!connected_) {
        connected_ = QDBusConnection::sessionBus().isConnected();
    }
    return *connected_;
}

void DesktopBus::show_launcher_progress(std::optional<double> progress) {
    if (!connected()) {
        return;
    }
    QDBusMessage update = QDBusMessage::createSignal(
        kLauncherPath, QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), std::clamp(progress.value_or(0.0), 0.0, 1.0));
    properties.insert(QStringLiteral("progress-visible"), progress.has_value());
    update << kAppUri << properties;
    QDBusConnection::sessionBus().send(update);
}

void DesktopBus::notify(const QString& summary, const QString& body) {
    if (!connected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Corvalt")              // app_name
         << 0U                                     // replaces_id: a new one
         << QStringLiteral("org.example.corvalt")  // app_icon: the desktop entry's Icon
         << summary << body << QStringList()       // no actions
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("org.example.corvalt")}}
         << -1;  // the service's own expiry
    // The answer, or the error that no service runs, goes unread: the
    // notification is a courtesy, and the run has ended either way.
    QDBusConnection::sessionBus().asyncCall(call);
}

}  // namespace corvalt::platform
