// One check of our own tools, as the program makes it at start, in a process
// of its own so that a test can kill it half-way.
#include "platform/https_fetch.h"
#include "tools/proxy_refusal.h"
#include "tools/tool_check.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    corvalt::tools::InstallEvents events;
    events.installing = [] {};
    events.status = [](const QString&) {};
    events.progress = [](double) {};
    events.notice = [](const QString& line) { std::printf("%s\n", qPrintable(line)); };
    corvalt::platform::HttpsFetch fetch{corvalt::tools::proxy_refusal};
    const auto report = corvalt::tools::run_check(corvalt::tools::settings_from_environment(),
                                                  fetch, events, QDateTime::currentDateTimeUtc());
    std::printf("yt-dlp: %s\n", qPrintable(report.ytdlp.text));
    return report.ytdlp.result == corvalt::tools::InstallOutcome::Failed ? 1 : 0;
}
