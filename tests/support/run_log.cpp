// The log that the tests expect of a run in which every download lands.
#include "support/run_log.h"

#include "support/text.h"

namespace corvalt::test {

QStringList landed_run_log(const LandedRun& run) {
    QStringList log = {q("Initializing..."), q("Extracting playlist...")};
    log << run.plan;
    const auto count = static_cast<int>(run.titles.size());
    for (int n = 1; n <= count; ++n) {
        log << q("Downloading %1/%2: %3").arg(n).arg(count).arg(run.titles[n - 1]);
    }
    log << q("Downloaded %1, already in the folder %2, failed 0, left out %3.")
               .arg(count)
               .arg(run.present)
               .arg(run.left_out)
        << q("Download Complete!");
    return log;
}

QStringList one_video_run_log() {
    return landed_run_log({.plan = {q("To download: 1 of 1 video.")}, .titles = {q("One")}});
}

}  // namespace corvalt::test
