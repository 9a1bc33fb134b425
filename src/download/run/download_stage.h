// What the parts of a run's download stage work with, all of it the run's own.
#pragma once

#include "download/landing/channel_landing.h"
#include "download/report/failure_notes.h"
#include "download/run/download_hooks.h"
#include "download/run/entry_pace.h"
#include "download/run/run_entries.h"
#include "download/run/run_settings.h"
#include "download/run/run_staging.h"
#include "download/run/run_times.h"
#include "platform/ytdlp_process.h"

#include <QString>

namespace corvalt {

// The run's own parts that its download stage (EntryDownloads, ChildTransfers)
// works with; each outlives the stage.
struct DownloadStage {
    platform::YtdlpRunner& ytdlp;
    const DownloadHooks& hooks;
    const RunSettings& settings;
    const RunStaging& staging;
    ChannelLanding& landing;
    RunEntries& entries;
    EntryPace& pace;
    FailureNotes& failures;
    OverlapClock& clock;
    QString channel;  // the channel's name, for the tags where the video has none
    QString address;  // as the user gave it, for the site that the log names
};

}  // namespace corvalt
