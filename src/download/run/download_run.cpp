// One download run: the listings, the entries, and how the run ends.
#include "download/run/download_run.h"

#include "download/plan/channel_folder.h"
#include "download/plan/left_out_entries.h"
#include "download/plan/video_tag.h"
#include "download/plan/videos_address.h"
#include "download/report/run_lines.h"
#include "download/run/request_pacing.h"
#include "download/run/run_failure.h"
#include "download/ytdlp/write_failure.h"
#include "download/ytdlp/ytdlp_arguments.h"
#include "platform/fs_path.h"
#include "platform/proxy_setting.h"
#include "tools/youtube_address.h"

#include <unistd.h>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace corvalt {

QString failure_text(const platform::YtdlpExit& exit) {
    if (!exit.started) {
        return QStringLiteral("Cannot run yt-dlp (is it installed and on PATH?): ") +
               exit.start_error;
    }
    if (!exit.last_error.isEmpty()) {
        return exit.last_error;
    }
    if (exit.exit_code < 0) {
        return QStringLiteral("yt-dlp was ended by a signal");
    }
    return QStringLiteral("yt-dlp exited with code %1").arg(exit.exit_code);
}

void DownloadRun::run(const QString& address) {
    try {
        prepare(address);
        run_stages(address);
    } catch (const WriteFailure& failure) {
        // Every later entry would fail the same way: the run ends at once.
        hooks_.log(QStringLiteral("Error: ") +
                   write_failure_line(failure, landed_, static_cast<int>(entries_.size())));
    } catch (const std::exception& failure) {
        const QString text = QString::fromUtf8(failure.what());
        failures_.note(text);
        hooks_.log(QStringLiteral("Error: ") + text);
    } catch (const StopWhileQuiet&) {
    } catch (...) {
        hooks_.log(QStringLiteral("Error: unknown failure"));
    }
    for (const QString& line : failures_.fix_lines(hooks_.repair_tools, browser_)) {
        hooks_.log(line);
    }
    clock_.set_transferring(false);
    // The children are gone by now: nothing writes into the staging any more.
    landing_.reset();
    staging_.reset();
    hooks_.end();
}

void DownloadRun::prepare(const QString& address) {
    // Before the tools get ready, since it stops their downloads too.
    if (const auto refused = platform::run_proxy_refusal(settings_.proxy)) {
        throw RunFailure(*refused);
    }
    if (hooks_.prepare_tools) {
        hooks_.prepare_tools(address);
    }
    if (!browser_.isEmpty() && hooks_.browser_cookies_refusal) {
        if (const auto refused = hooks_.browser_cookies_refusal()) {
            throw RunFailure(*refused);
        }
    }
}

void DownloadRun::run_stages(const QString& address) {
    // Both listings start at once, since each costs a yt-dlp start-up and the
    // second needs nothing from the first. The run still takes their results
    // in turn: a failed first listing ends it, and the second's child then goes.
    QString why;
    staging_ = RunStaging::create(settings_.cache_folder, &why);
    if (!staging_) {
        throw RunFailure(QStringLiteral("Cannot make the run's private folder: ") + why);
    }
    const QString videos_address = videos_list_address(address);
    const auto channel_listing = ytdlp_.start(channel_extraction_arguments(address), QString());
    const auto videos_listing = ytdlp_.start(list_extraction_arguments(videos_address), QString());
    // The download child starts beside them for the same reason, and gets its
    // entries once they are known; a run that ends before then lets it go unused.
    auto fed = FedDownload::start(ytdlp_, staging_->path());

    const ChannelRecord channel = parse_channel_record(extract(*channel_listing));
    create_channel_folder(channel_folder_name(channel.uploader, channel.title));
    QString why_not;
    landing_ = ChannelLanding::open(folder_, &why_not);
    if (!landing_) {
        throw RunFailure(why_not);
    }
    channel_ = channel.uploader.value_or(QString());
    if (channel_.isEmpty()) {
        channel_ = channel.title.value_or(QString());
    }
    hooks_.set_run_folder(folder_);

    hooks_.log(QStringLiteral("Extracting playlist..."));
    const ListRecord list = parse_list_record(extract(*videos_listing));
    if (!list.entries) {
        throw RunFailure(QStringLiteral("The listing of %1 has no entry list").arg(videos_address));
    }
    // What the folder holds is known by the files' tags alone: none of those
    // videos is asked for again.
    const auto& listed = *list.entries;
    const platform::NameComparison names = landing_->comparison();
    const EntryPlan plan = plan_entries(listed, read_folder_files(folder_),
                                        [&names](const QString& name) { return names.key(name); });
    present_ = plan.present;
    // What the listing marks as not to be had now is asked nothing; the next
    // run looks at it again.
    LeftOutCount left_out;
    for (const PlannedEntry& planned : plan.downloads) {
        if (const auto kind = left_out_kind(listed[planned.index], !browser_.isEmpty())) {
            left_out.add(*kind);
            continue;
        }
        entries_.push_back(listed[planned.index]);
        title_taken_.push_back(planned.title_taken);
    }
    left_out_ = left_out.total();
    if (left_out_ > 0) {
        hooks_.log(left_out_line(left_out));
    }
    const int total = static_cast<int>(entries_.size());
    hooks_.set_total(total);

    const bool youtube = tools::is_youtube_address(address);
    const auto pace = videos_per_hour(settings_.videos_per_hour, youtube);
    if (pace && total > 0) {
        spacing_ = entry_spacing(*pace);
    }
    estimate_ = RunEstimate(spacing_, RunEstimate::Clock::now());
    const auto left = estimate_.time_left(total);
    estimate_.said(RunEstimate::Clock::now(), left);
    hooks_.log(plan_line(total, static_cast<int>(listed.size()), present_,
                         left ? std::optional<QString>(clock_text_after(
                                    std::chrono::duration_cast<std::chrono::milliseconds>(*left)))
                              : std::nullopt));
    if (spacing_) {
        hooks_.log(pacing_line(*pace, total, youtube));
    }
    download_entries(hooks_.ask_keep_download(), std::move(fed));
    if (hooks_.stop_requested()) {
        return;
    }
    if (hooks_.came_through) {
        hooks_.came_through(channel_, total - failed_, failed_);
    }
    hooks_.log(end_numbers_line(landed_, present_, failed_, left_out_));
    if (failed_ == 0) {
        hooks_.log(QStringLiteral("Download Complete!"));
        hooks_.show_success();
        return;
    }
    const QString summary = finished_line(failed_, total);
    hooks_.log(summary);
    hooks_.show_failure(summary);
}

QByteArray DownloadRun::extract(platform::YtdlpChild& listing) {
    QByteArray json;
    watch(listing, nullptr);
    const platform::YtdlpExit exit =
        listing.wait([&json](const QByteArray& line) { json.append(line).append('\n'); });
    // A browser's cookies that yt-dlp could not use are only a warning to it,
    // and the listing may then fail for want of them.
    for (const QString& warning : exit.warnings) {
        if (is_cookie_trouble(classify_failure(warning))) {
            failures_.note(warning);
        }
    }
    if (!exit.started || exit.exit_code != 0) {
        throw RunFailure(failure_text(exit));
    }
    return json;
}

std::filesystem::path DownloadRun::create_channel_folder(const QString& name) {
    // The Save Path text as typed: no "~" expansion, relative to our working folder.
    const std::filesystem::path folder =
        platform::to_fs_path(hooks_.ask_save_path()) / platform::to_fs_path(name);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && !std::filesystem::is_directory(folder, error)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        throw RunFailure(
            QStringLiteral("Cannot create the folder %1: %2")
                .arg(platform::to_display(folder), QString::fromLocal8Bit(error.message())));
    }
    folder_ = folder;
    return folder;
}

}  // namespace corvalt
