// Starts the program.
#include "shell/app.h"
#include "shell/theme.h"

#include <QApplication>
#include <QMainWindow>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The window class name, as the desktop groups and matches the program's windows.
    QApplication::setApplicationName(QStringLiteral("corvalt"));
    // The desktop entry's name without ".desktop": how a Wayland compositor finds
    // the program's icon and name.
    QApplication::setDesktopFileName(QStringLiteral("org.example.corvalt"));
    QApplication::setApplicationVersion(QStringLiteral(CORVALT_VERSION));
    corvalt::theme::apply_dark_blue(application);

    QMainWindow window;
    YouTubeDownloaderApp app(&window);
    window.show();
    const int status = QApplication::exec();

    // Closing the window ends the program at once: workers still running are
    // neither waited for nor told, and the downloader's children die with us.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
