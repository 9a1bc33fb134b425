// The MPRIS2 media player interfaces over QtDBus.
#include "platform/media_remote.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace corvalt::platform {

const QString MediaRemote::kBusName = QStringLiteral("org.mpris.MediaPlayer2.corvalt");
const QString MediaRemote::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

QString status_text(PlaybackStatus status) {
    switch (status) {
        case PlaybackStatus::Playing:
            return QStringLiteral("Playing");
        case PlaybackStatus::Paused:
            return QStringLiteral("Paused");
        case PlaybackStatus::Stopped:
            break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap metadata_of(const std::optional<MediaTrack>& track) {
    QVariantMap map;
    if (!track) {
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track->id)));
    map.insert(QStringLiteral("xesam:url"), track->url);
    map.insert(QStringLiteral("xesam:title"), track->title);
    if (!track->artists.isEmpty()) {
        map.insert(QStringLiteral("xesam:artist"), track->artists);
    }
    if (!track->album.isEmpty()) {
        map.insert(QStringLiteral("xesam:album"), track->album);
    }
    if (!track->album_artists.isEmpty()) {
        map.insert(QStringLiteral("xesam:albumArtist"), track->album_artists);
    }
    if (track->length_us) {
        map.insert(QStringLiteral("mpris:length"),
                   QVariant::fromValue(qlonglong{*track->length_us}));
    }
    if (!track->art_url.isEmpty()) {
        map.insert(QStringLiteral("mpris:artUrl"), track->art_url);
    }
    return map;
}

std::atomic<int> connections_made{0};

}  // namespace

// The exported object; its two adaptors are the two interfaces.
class MprisHost : public QObject {
public:
    explicit MprisHost(MediaRequests wanted)
        : bus(QDBusConnection::connectToBus(
              QDBusConnection::SessionBus,
              QStringLiteral("corvalt-mpris-%1").arg(connections_made.fetch_add(1)))),
          requests(std::move(wanted)) {}
    ~MprisHost() override {
        if (bus.isConnected()) {
            bus.unregisterObject(MediaRemote::kObjectPath);
            if (!bus_name.isEmpty()) {
                bus.unregisterService(bus_name);
            }
        }
        QDBusConnection::disconnectFromBus(bus.name());
    }

    bool holds_file() const { return state.track.has_value(); }

    void send_changes(const QVariantMap& changed) {
        QDBusMessage signal = QDBusMessage::createSignal(
            MediaRemote::kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        signal << kPlayerInterface << changed << QStringList();
        bus.send(signal);
    }

    QDBusConnection bus;
    MediaRequests requests;
    MediaState state;
    QString bus_name;
};

namespace {

class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ uri_schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ mime_types)

public:
    explicit RootAdaptor(MprisHost* host) : QDBusAbstractAdaptor(host), host_(host) {}

    bool yes() const { return true; }
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("Corvalt"); }
    QString desktop_entry() const { return QStringLiteral("org.example.corvalt"); }
    QStringList uri_schemes() const { return {QStringLiteral("file")}; }
    QStringList mime_types() const { return {QStringLiteral("audio/mpeg")}; }

public Q_SLOTS:
    void Raise() { host_->requests.raise(); }
    void Quit() { host_->requests.quit(); }

private:
    MprisHost* host_;
};

// Next, Previous, Seek, SetPosition and OpenUri do nothing, as MPRIS2 allows
// while CanGoNext, CanGoPrevious and CanSeek are false: the player has no list
// and no seeking.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(double Rate READ rate WRITE set_rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE set_volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ holds_file)
    Q_PROPERTY(bool CanPause READ holds_file)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)

public:
    explicit PlayerAdaptor(MprisHost* host) : QDBusAbstractAdaptor(host), host_(host) {}

    QString playback_status() const { return status_text(host_->state.status); }
    double rate() const { return 1.0; }
    void set_rate(double) {}
    QVariantMap metadata() const { return metadata_of(host_->state.track); }
    double volume() const { return host_->state.volume; }
    // As the window's slider, the volume can be set with no file held.
    void set_volume(double value) {
        if (std::isfinite(value)) {
            host_->requests.set_volume(std::clamp(value, 0.0, 1.0));
        }
    }
    qlonglong position() const { return host_->holds_file() ? host_->requests.position_us() : 0; }
    bool no() const { return false; }
    // CanControl: the desktop reads it once and expects it never to change.
    bool yes() const { return true; }
    bool holds_file() const { return host_->holds_file(); }

public Q_SLOTS:
    void Next() {}
    void Previous() {}
    void Pause() {
        if (host_->state.status == PlaybackStatus::Playing) {
            host_->requests.pause();
        }
    }
    void PlayPause() { host_->requests.play_pause(); }
    void Stop() { host_->requests.stop(); }
    void Play() {
        if (host_->state.status == PlaybackStatus::Paused) {
            host_->requests.play();
        }
    }
    void Seek(qlonglong Offset) { Q_UNUSED(Offset) }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        Q_UNUSED(TrackId)
        Q_UNUSED(Position)
    }
    void OpenUri(const QString& Uri) { Q_UNUSED(Uri) }

Q_SIGNALS:
    void Seeked(qlonglong Position);

private:
    MprisHost* host_;
};

}  // namespace

MediaRemote::MediaRemote() = default;
MediaRemote::~MediaRemote() = default;

bool MediaRemote::start(MediaRequests requests) {
    auto host = std::make_unique<MprisHost>(std::move(requests));
    if (!host->bus.isConnected()) {
        return false;
    }
    new RootAdaptor(host.get());
    new PlayerAdaptor(host.get());
    if (!host->bus.registerObject(kObjectPath, host.get(), QDBusConnection::ExportAdaptors)) {
        return false;
    }
    // The object is there before its name, so that a client that sees the name
    // finds the player behind it.
    const QString instance =
        kBusName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    for (const QString& name : {kBusName, instance}) {
        if (host->bus.registerService(name)) {
            host->bus_name = name;
            break;
        }
    }
    if (host->bus_name.isEmpty()) {
        return false;
    }
    host_ = std::move(host);
    return true;
}

QString MediaRemote::bus_name() const {
    return host_ ? host_->bus_name : QString();
}

void MediaRemote::publish(const MediaState& state) {
    if (!host_ || host_->state == state) {
        return;
    }
    const MediaState before = std::exchange(host_->state, state);
    QVariantMap changed;
    if (before.status != state.status) {
        changed.insert(QStringLiteral("PlaybackStatus"), status_text(state.status));
    }
    if (before.track != state.track) {
        changed.insert(QStringLiteral("Metadata"), metadata_of(state.track));
    }
    if (before.volume != state.volume) {
        changed.insert(QStringLiteral("Volume"), state.volume);
    }
    if (before.track.has_value() != state.track.has_value()) {
        for (const char* name : {"CanPlay", "CanPause"}) {
            changed.insert(QLatin1String(name), state.track.has_value());
        }
    }
    host_->send_changes(changed);
}

}  // namespace corvalt::platform

#include "media_remote.moc"
