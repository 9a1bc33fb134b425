// Keeps the program's own yt-dlp and deno installed and current.
#include "tools/tool_keeper.h"

#include "tools/cookie_ytdlp.h"
#include "tools/fallback_notice.h"
#include "tools/youtube_address.h"

#include <unistd.h>
#include <QDateTime>
#include <QStandardPaths>
#include <chrono>

namespace corvalt::tools {

namespace {

constexpr auto kStopPoll = std::chrono::milliseconds(100);
constexpr auto kFirstAnswerWait = std::chrono::seconds(5);

const QString kAgain = QStringLiteral("start the download again once the log says it is ready");

}  // namespace

ToolKeeper::ToolKeeper(ToolSettings settings, KeeperEvents events)
    : settings_(std::move(settings)), events_(std::move(events)) {}

ToolKeeper::~ToolKeeper() {
    fetch_.cancel();
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool ToolKeeper::checking() {
    const std::lock_guard lock(mutex_);
    return checking_;
}

void ToolKeeper::check_at_start() {
    std::unique_lock lock(mutex_);
    // Whether it is due takes hashing the tools: that is the worker's part.
    start_check(lock, false, true);
}

void ToolKeeper::start_check(std::unique_lock<std::mutex>& lock, bool reported, bool if_due) {
    (void)lock;  // held by the caller
    reported_ = reported_ || reported;
    if (checking_) {
        return;
    }
    if (worker_.joinable()) {
        worker_.join();  // a finished check, past its last use of the lock
    }
    checking_ = true;
    // Until the worker has looked (which takes hashing our yt-dlp), a run
    // that found none of ours treats it as the first install.
    first_install_ = true;
    installing_ = false;
    status_.clear();
    worker_ = std::thread([this, if_due] { check_body(if_due); });
}

void ToolKeeper::check_body(bool if_due) {
    const bool first_install = choice_.origin() != YtdlpChoice::Origin::Ours;
    {
        const std::lock_guard lock(mutex_);
        first_install_ = first_install;
        changed_.notify_all();
    }
    if (if_due && !check_is_due(settings_, QDateTime::currentDateTimeUtc())) {
        const std::lock_guard lock(mutex_);
        if (!reported_) {  // else a run asked for a check meanwhile: it goes on
            checking_ = false;
            installing_ = false;
            status_.clear();
            changed_.notify_all();
            return;
        }
    }
    InstallEvents events;
    events.installing = [this] {
        const std::lock_guard lock(mutex_);
        installing_ = true;
        changed_.notify_all();
    };
    events.status = [this](const QString& line) {
        const std::lock_guard lock(mutex_);
        status_ = line;
        if (waiting_runs_ > 0 || reported_) {
            events_.log(line);
        }
    };
    events.progress = [this](double fraction) {
        const std::lock_guard lock(mutex_);
        if (waiting_runs_ > 0) {
            events_.progress(fraction);
        }
    };
    events.notice = [this](const QString& line) { events_.log(line); };
    const CheckReport outcome =
        run_check(settings_, fetch_, events, QDateTime::currentDateTimeUtc());
    // Before the lock: it may ask the yt-dlp on PATH for its version.
    report(outcome, fallback_after(outcome));
}

ToolKeeper::Fallback ToolKeeper::fallback_after(const CheckReport& outcome) {
    if (!outcome.ran) {
        // Another copy checks: nothing new is known.
        const std::lock_guard lock(mutex_);
        return {fallback_said_, false, false};
    }
    FallbackState state;
    state.ytdlp = outcome.ytdlp;
    state.without_ytdlp = outcome.ytdlp.result == InstallOutcome::Failed &&
                          choice_.origin() == YtdlpChoice::Origin::Path;
    if (state.without_ytdlp) {
        state.path_ytdlp_version = choice_.version(&state.path_ytdlp_found);
    }
    state.deno = outcome.deno;
    state.without_deno =
        outcome.deno.result == InstallOutcome::Failed && !choice_.is_verified("deno");
    return {fallback_lines(state), state.without_ytdlp, state.without_deno};
}

void ToolKeeper::report(const CheckReport& outcome, const Fallback& fallback) {
    const std::lock_guard lock(mutex_);
    if (outcome.ran && outcome.ytdlp.result == InstallOutcome::Failed) {
        last_failure_ = outcome.ytdlp.text;
    } else if (outcome.ran) {
        last_failure_.clear();
    }
    if (reported_ && !outcome.ran) {
        events_.log(
            QStringLiteral("Another Corvalt is updating the tools right now; start the "
                           "download again in a while."));
    }
    // Said once, and again only when what the runs go without, or why, changes.
    const bool fallback_news = fallback.lines != fallback_said_;
    const bool was_without = !fallback_said_.isEmpty();
    if (fallback_news) {
        for (const QString& line : fallback.lines) {
            events_.log(line);
        }
        fallback_said_ = fallback.lines;
    }
    const bool told = reported_ || waiting_runs_ > 0;
    if (outcome.ran) {
        // `covered`: the line just said names this tool's failure already.
        const auto say = [this, told, was_without](const QString& tool,
                                                   const InstallOutcome& result, bool covered) {
            switch (result.result) {
                case InstallOutcome::Installed:
                    // After the log said the runs go without a tool, its coming is news too.
                    if (told || was_without) {
                        events_.log(QStringLiteral("%1 %2 is ready.").arg(tool, result.text));
                    }
                    break;
                case InstallOutcome::Current:
                    if (reported_) {
                        events_.log(
                            QStringLiteral("%1 %2 is the newest release.").arg(tool, result.text));
                    }
                    break;
                case InstallOutcome::Failed:
                    if (told && !covered) {
                        events_.log(QStringLiteral("Cannot get %1: %2.").arg(tool, result.text));
                    }
                    break;
            }
        };
        say(QStringLiteral("yt-dlp"), outcome.ytdlp, fallback_news && fallback.ytdlp);
        say(QStringLiteral("deno"), outcome.deno, fallback_news && fallback.deno);
    }
    checking_ = false;
    reported_ = false;
    installing_ = false;
    status_.clear();
    changed_.notify_all();
}

void ToolKeeper::before_run(const QString& address, const std::function<void(const QString&)>& log,
                            const std::function<bool()>& stop_requested) {
    if (!is_youtube_address(address) || choice_.origin() != YtdlpChoice::Origin::Path) {
        return;  // the user's own yt-dlp, or ours: never delayed
    }
    std::unique_lock lock(mutex_);
    // A check that is still learning the newest release holds the run up for a
    // moment only, so that a run started right after the program still gets the
    // first install while a network that does not answer costs it little.
    const auto answer_deadline = std::chrono::steady_clock::now() + kFirstAnswerWait;
    while (checking_ && first_install_ && !installing_ && !stop_requested() &&
           std::chrono::steady_clock::now() < answer_deadline) {
        changed_.wait_for(lock, kStopPoll);
    }
    // A check that found a release to get holds it up until the install ends.
    if (checking_ && first_install_ && installing_) {
        ++waiting_runs_;
        if (!status_.isEmpty()) {
            log(status_);  // the line this run came too late for
        }
        while (checking_ && !stop_requested()) {
            changed_.wait_for(lock, kStopPoll);
        }
        --waiting_runs_;
        events_.progress(0.0);
    }
    if (choice_.origin() != YtdlpChoice::Origin::Path) {
        return;
    }
    // The log has said why already, and what the runs use instead.
    if (!fallback_said_.isEmpty()) {
        if (!checking_) {
            start_check(lock, false);  // the next run finds what it gets
        }
        return;
    }
    const QString reason =
        last_failure_.isEmpty() ? QStringLiteral("Corvalt has not got it yet") : last_failure_;
    if (QStandardPaths::findExecutable(QStringLiteral("yt-dlp")).isEmpty()) {
        return;  // the run's own error says that there is none at all
    }
    log(QStringLiteral("No current yt-dlp of Corvalt's own (%1): this run uses the yt-dlp on "
                       "PATH, which YouTube may refuse. Fix: connect to the network and start "
                       "the download again, or set CORVALT_YTDLP to a current yt-dlp.")
            .arg(reason));
    // The next run finds what this check gets; nobody waits for it.
    if (!checking_) {
        start_check(lock, false);
    }
}

std::optional<QString> ToolKeeper::browser_cookies_refusal() {
    bool found = false;
    const auto version = choice_.version(&found);
    if (!found || (version && keeps_cookies_to_their_host(*version))) {
        return std::nullopt;  // without one, the run's own error says so
    }
    const YtdlpChoice::Origin origin = choice_.origin();
    return tools::browser_cookies_refusal(
        origin, version,
        origin == YtdlpChoice::Origin::Environment ? QString() : update_ytdlp_now());
}

QString ToolKeeper::update_ytdlp_now() {
    if (!settings_.explicit_ytdlp.isEmpty()) {
        return QStringLiteral(
                   "Corvalt does not update the yt-dlp that CORVALT_YTDLP names (%1): "
                   "update it, or unset CORVALT_YTDLP to use Corvalt's own copy")
            .arg(settings_.explicit_ytdlp);
    }
    const QString refused = source_refusal(settings_, settings_.ytdlp_releases);
    if (!refused.isEmpty()) {
        return QStringLiteral("Corvalt cannot update yt-dlp: ") + refused;
    }
    std::unique_lock lock(mutex_);
    start_check(lock, true);
    return QStringLiteral("Corvalt is getting the newest yt-dlp now; ") + kAgain;
}

QString ToolKeeper::repair_deno_now() {
    if (choice_.origin() == YtdlpChoice::Origin::Environment) {
        return QStringLiteral(
                   "the yt-dlp that CORVALT_YTDLP names (%1) needs a JavaScript "
                   "runtime of its own, or unset CORVALT_YTDLP")
            .arg(settings_.explicit_ytdlp);
    }
    const platform::YtdlpCommand command = choice_.command();
    if (choice_.is_verified("deno") &&
        !command.leading_arguments.contains(QStringLiteral("--js-runtimes"))) {
        return QStringLiteral("this yt-dlp is too old to use a JavaScript runtime; ") +
               update_ytdlp_now();
    }
    const QString refused = source_refusal(settings_, settings_.deno_releases);
    if (!refused.isEmpty()) {
        return QStringLiteral("Corvalt cannot get deno: ") + refused;
    }
    std::unique_lock lock(mutex_);
    start_check(lock, true);
    return QStringLiteral("Corvalt is repairing its deno now; ") + kAgain;
}

}  // namespace corvalt::tools
