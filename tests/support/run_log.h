#pragma once

#include <QStringList>

namespace corvalt::test {

// A run that lands every video it downloads.
struct LandedRun {
    // What the run says between "Extracting playlist..." and its first
    // download: the "Left out: ..." line, if any, and the "To download: ..." line.
    QStringList plan = {};
    QStringList titles = {};  // the videos it downloads, in turn
    int present = 0;          // videos in the folder already
    int left_out = 0;
};

// The log of such a run from "Initializing..." to "Download Complete!".
QStringList landed_run_log(const LandedRun& run);

// The six lines of a run that downloads and lands its one video, "One".
QStringList one_video_run_log();

}  // namespace corvalt::test
