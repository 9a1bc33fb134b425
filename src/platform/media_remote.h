#pragma once

#include "platform/media_state.h"

#include <QString>
#include <functional>
#include <memory>

namespace corvalt::platform {

// What the desktop asks of the window and its player; each runs on the UI thread.
struct MediaRequests {
    std::function<void()> raise;
    std::function<void()> quit;
    std::function<void()> play_pause;
    std::function<void()> play;
    std::function<void()> pause;
    std::function<void()> stop;
    std::function<void(double)> set_volume;
    std::function<qint64()> position_us;
};

class MprisHost;

// The player on the session bus as an MPRIS2 media player, through which the
// desktop's media keys, lock screen and media panels show and control it.
// Without a session bus it does nothing, and says nothing.
//
// Each one has a connection of its own, so that two windows of one process
// export the same object path without meeting.
class MediaRemote {
public:
    static const QString kBusName;
    static const QString kObjectPath;

    MediaRemote();
    ~MediaRemote();
    MediaRemote(const MediaRemote&) = delete;
    MediaRemote& operator=(const MediaRemote&) = delete;

    // Exports the player and claims kBusName, or, while another window holds
    // that, kBusName + ".instance" + the process id. False without a session bus.
    bool start(MediaRequests requests);
    // The name claimed; empty before start() or without a bus.
    QString bus_name() const;
    // Shows `state`, and tells the desktop what changed since the state before
    // (PropertiesChanged); an unchanged state sends nothing.
    void publish(const MediaState& state);

private:
    std::unique_ptr<MprisHost> host_;
};

}  // namespace corvalt::platform
