// Runs the download run's own code without the window:
//   corvalt_download_runner FEED_OR_CHANNEL_ADDRESS SAVE_FOLDER [--keep]
// The log goes to standard output, and one line on standard error at the end
// says how the run's time went:
//   times: transferring X.XX s, converting Y.YY s, both Z.ZZ s
// The exit status is 1 when the run logged a failure.
#include "download/run/download_run.h"
#include "download/run/run_settings.h"
#include "platform/ytdlp_process.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2 || arguments.size() > 3 ||
        (arguments.size() == 3 && arguments[2] != QStringLiteral("--keep"))) {
        std::fprintf(stderr, "usage: corvalt_download_runner ADDRESS SAVE_FOLDER [--keep]\n");
        return 2;
    }
    const QString address = arguments[0];
    const QString save_folder = arguments[1];
    const bool keep = arguments.size() == 3;

    bool failed = false;
    auto print = [&failed](const QString& line) {
        failed = failed || line.startsWith(QStringLiteral("Error: ")) ||
                 line.startsWith(QStringLiteral("Failed: "));
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    corvalt::DownloadHooks hooks;
    hooks.log = print;
    hooks.ask_save_path = [&save_folder] { return save_folder; };
    hooks.ask_keep_download = [keep] { return keep; };
    hooks.set_run_folder = [](const std::filesystem::path&) {};
    hooks.set_total = [](int) {};
    hooks.set_current = [](int) {};
    hooks.stop_requested = [] { return false; };
    hooks.on_progress = [](const corvalt::ProgressReport&) {};
    hooks.show_success = [] {};
    hooks.show_failure = [](const QString&) {};
    hooks.end = [] {};

    corvalt::platform::YtdlpProcess ytdlp;
    corvalt::DownloadRun run(ytdlp, std::move(hooks), corvalt::read_run_settings());
    run.run(address);
    const corvalt::RunTimes times = run.times();
    std::fprintf(stderr, "times: transferring %.2f s, converting %.2f s, both %.2f s\n",
                 times.transferring.count(), times.converting.count(), times.both.count());
    return failed ? 1 : 0;
}
