// The download stage of a run: the children in turn, and the waits when
// the site limits requests or the network is away.
#include "download/run/entry_downloads.h"

#include "download/report/run_lines.h"
#include "download/run/network_wait.h"
#include "download/run/run_failure.h"
#include "download/run/site_name.h"

namespace corvalt {

void EntryDownloads::run(bool keep, std::unique_ptr<platform::YtdlpFedChild> early) {
    EntryLanding landing(stage_.staging, stage_.landing, stage_.entries,
                         stage_.hooks.stop_requested, stage_.clock, keep);
    ChildTransfers transfers(stage_, landing);
    try {
        transfer_all(transfers, landing, std::move(early));
        landing.finish();
    } catch (const RunFailure&) {
        // What is downloaded by then still lands, unless the run was stopped.
        if (!stage_.hooks.stop_requested()) {
            landing.finish();
        }
        throw;
    }
}

void EntryDownloads::transfer_all(ChildTransfers& transfers, EntryLanding& landing,
                                  std::unique_ptr<platform::YtdlpFedChild> early) {
    RunEntries& entries = stage_.entries;
    // The children get the entries up to the first without an address; the
    // run ends with an error when it comes to that one.
    const int reachable = entries.first_without_address();
    int next = 0;
    // After a wait the entry that met it gets a child of its own, so that a
    // limit or an outage that goes on is met by that entry alone.
    bool alone = false;
    int pauses = 0;
    int last_limited = -1;
    const NetworkWaits network = network_waits(stage_.settings.first_network_wait);
    int outage_entry = -1;
    int network_retries = 0;
    auto outage_began = std::chrono::steady_clock::now();
    while (next < reachable) {
        const ChildEnd ended = transfers.run(next, alone ? next + 1 : reachable, std::move(early));
        next = ended.next;
        alone = ended.kind == ChildEnd::Kind::Limited || ended.kind == ChildEnd::Kind::NetworkDown;
        if (ended.kind == ChildEnd::Kind::Limited) {
            // Each limit on a new entry is waited out from the first pause again.
            if (ended.next != last_limited) {
                pauses = 0;
                last_limited = ended.next;
            }
            const QString site =
                entry_site_name(entries[ended.next].listed.url.value_or(QString()), stage_.address);
            if (pauses == kRequestLimitPauses) {
                entries.give_up(ended.next, ended.reason, kept_limiting_text(site));
                return;
            }
            const std::chrono::milliseconds pause =
                stage_.settings.first_limit_pause * (1 << pauses);
            stage_.hooks.log(limit_pause_line(site, pause, clock_text_after(pause)));
            wait_for(landing, pause);
            ++pauses;
            entries.announce_again();  // the entry is tried again, and says so
        } else if (ended.kind == ChildEnd::Kind::NetworkDown) {
            // An outage lasts while the same entry meets it.
            if (ended.next != outage_entry) {
                outage_entry = ended.next;
                network_retries = 0;
                outage_began = std::chrono::steady_clock::now();
                stage_.hooks.log(network_away_line());
            }
            const auto wait = network_wait(network, network_retries,
                                           std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - outage_began));
            if (!wait) {
                entries.give_up(ended.next, ended.reason,
                                QStringLiteral("the network did not come back"));
                return;
            }
            wait_for(landing, *wait);
            ++network_retries;
            // Nothing reached the site: the retry goes now, and the pace
            // counts from it.
            stage_.pace.forget_last_start();
        }
    }
    if (reachable < entries.count()) {
        landing.finish();
        transfers.open_entry(reachable);
    }
}

void EntryDownloads::wait_for(EntryLanding& landing, std::chrono::milliseconds length) {
    // The download worker's own thread: the window goes on meanwhile.
    sleep_until(std::chrono::steady_clock::now() + length, [this, &landing] {
        end_if_stopped(stage_.hooks.stop_requested(), true);
        landing.land_done();
    });
    stage_.pace.paused();
}

}  // namespace corvalt
