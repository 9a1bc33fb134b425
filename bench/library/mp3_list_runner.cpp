// Lists one folder the way the window does and prints the rows' full paths, one
// a line, in the list's order: the real main window on Qt's offscreen platform,
// its own rebuild (walk, filter, sort, rows into the list area), one round of
// layout and painting. With --empty the window is built and shown but lists
// nothing, which gives the memory of an empty window to compare with. It ends
// the way the program does when its window closes: at once, without teardown.
#include "library/mp3_list_area.h"
#include "shell/app.h"
#include "shell/theme.h"

#include <QApplication>
#include <QMainWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv) {
    const bool empty = argc == 2 && std::strcmp(argv[1], "--empty") == 0;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER | --empty\n", argv[0]);
        return 2;
    }
    // The folder as bytes, before Qt sees the arguments.
    const std::filesystem::path folder(argv[1]);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvalt"));
    corvalt::theme::apply_dark_blue(application);
    QMainWindow window;
    YouTubeDownloaderApp app(&window);
    window.show();
    if (!empty) {
        app.show_mp3_list(folder);
    }
    QCoreApplication::processEvents();

    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    for (const std::string& path : app.mp3_scroll_frame->files()) {
        std::fwrite(path.data(), 1, path.size(), stdout);
        std::fputc('\n', stdout);
    }
    const bool written = std::fflush(stdout) == 0;
    std::_Exit(written ? 0 : 1);
}
