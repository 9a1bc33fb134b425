#pragma once

#include "download/run/child_transfers.h"
#include "download/run/download_stage.h"
#include "download/run/entry_landing.h"
#include "platform/ytdlp_process.h"

#include <chrono>
#include <memory>

namespace corvalt {

// When the site limits requests, the run waits before it asks again: the first
// pause (RunSettings::first_limit_pause), then each one twice as long as the
// one before, and after the last it gives up.
inline constexpr int kRequestLimitPauses = 4;

// The download stage of a run: every entry in list order, through yt-dlp
// children one after another (see ChildTransfers), each download converted
// and landed as the next transfer goes on. A new child follows one that ended
// before it came to every entry, and one that met a request limit or a
// network outage, after a wait; that entry then gets a child of its own. The
// stage is over once every conversion is done.
class EntryDownloads {
public:
    explicit EntryDownloads(const DownloadStage& stage) : stage_(stage) {}

    // `keep`: the keep box, as the run read it. `early`: the download child
    // started beside the listings, if any, for the first entries.
    void run(bool keep, std::unique_ptr<platform::YtdlpFedChild> early);

private:
    // Runs the children until every entry with an address is done.
    void transfer_all(ChildTransfers& transfers, EntryLanding& landing,
                      std::unique_ptr<platform::YtdlpFedChild> early);
    // Waits, landing meanwhile; a stop ends the run. The estimate counts it as a pause.
    void wait_for(EntryLanding& landing, std::chrono::milliseconds length);

    const DownloadStage& stage_;
};

}  // namespace corvalt
