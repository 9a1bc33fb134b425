#pragma once

#include <QString>
#include <optional>

namespace corvalt::platform {

// The desktop around the window, over the session bus: the progress that the
// program's launcher entry shows (docks and task managers read it) and
// notifications. Every call returns at once, on the UI thread: nothing waits for
// an answer. Without a session bus, or with no one listening, calls do nothing.
class DesktopBus {
public:
    // The desktop entry that the launcher progress belongs to, by the docks' own
    // form of its name.
    static const QString kAppUri;
    static const QString kLauncherPath;

    // Shows `progress` (0 to 1) on the launcher entry, or hides it when none.
    void show_launcher_progress(std::optional<double> progress);
    // One desktop notification, which the notification service lets expire.
    void notify(const QString& summary, const QString& body);

private:
    // Whether a session bus answered; asked once, since a missing bus stays missing.
    bool connected();

    std::optional<bool> connected_;
};

}  // namespace corvalt::platform
