// One download run: the listings, the channel folder, the plan, the downloads
// and how the run ends.
#include "download/run/download_run.h"

#include "download/plan/channel_folder.h"
#include "download/plan/entry_plan.h"
#include "download/plan/folder_openness.h"
#include "download/plan/left_out_entries.h"
#include "download/plan/videos_address.h"
#include "download/report/run_lines.h"
#include "download/run/channel_folder_lock.h"
#include "download/run/damaged_files.h"
#include "download/run/entry_downloads.h"
#include "download/run/request_pacing.h"
#include "download/run/run_failure.h"
#include "download/run/save_folder.h"
#include "download/ytdlp/exit_text.h"
#include "download/ytdlp/failure_kind.h"
#include "download/ytdlp/failure_words.h"
#include "download/ytdlp/write_failure.h"
#include "download/ytdlp/ytdlp_arguments.h"
#include "platform/file_system_kind.h"
#include "platform/fs_path.h"
#include "platform/proxy_setting.h"
#include "tools/proxy_refusal.h"
#include "tools/youtube_address.h"

#include <system_error>

namespace corvalt {

namespace {

// Creates the channel folder `name` in the save path as typed: no "~"
// expansion, relative to our working folder.
std::filesystem::path make_channel_folder(const QString& save_path, const QString& name) {
    const std::filesystem::path folder =
        platform::to_fs_path(save_path) / platform::to_fs_path(name);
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
    return folder;
}

}  // namespace

DownloadRun::DownloadRun(platform::YtdlpRunner& ytdlp, DownloadHooks hooks, RunSettings settings,
                         std::optional<BrowserProfile> browser_cookies, RunTools tools)
    : browser_(browser_cookies ? browser_cookies->browser_name : QString()),
      signed_in_(ytdlp, std::move(browser_cookies)),
      hooks_(std::move(hooks)),
      settings_(std::move(settings)),
      tools_(std::move(tools)) {}

void DownloadRun::run(const QString& address) {
    try {
        prepare(address);
        run_stages(address);
    } catch (const RunStopped& stopped) {
        if (stopped.said) {
            hooks_.log(QStringLiteral("Error: Stopped"));
        }
    } catch (const WriteFailure& failure) {
        // Every later entry would fail the same way: the run ends at once.
        hooks_.log(QStringLiteral("Error: ") +
                   write_failure_line(failure, entries_.landed_count(), entries_.count()));
    } catch (const YtdlpFailure& failure) {
        failures_.note(failure.message());
        hooks_.log(QStringLiteral("Error: ") +
                   failure_words(failure.message(), {FailureSubject::Kind::Address, address}));
    } catch (const std::exception& failure) {
        // A RunFailure, or a listing that does not read as one.
        const QString text = QString::fromUtf8(failure.what());
        failures_.note(text);
        hooks_.log(QStringLiteral("Error: ") + text);
    } catch (...) {
        hooks_.log(QStringLiteral("Error: unknown failure"));
    }
    for (const QString& line : failures_.fix_lines(tools_.repair, browser_)) {
        hooks_.log(line);
    }
    clock_.set_transferring(false);
    // The children are gone by now: nothing writes into the staging any more.
    landing_.reset();
    staging_.reset();
    folder_lock_.reset();
    hooks_.end();
}

void DownloadRun::prepare(const QString& address) {
    // Before the tools get ready, since it stops their downloads too.
    if (const auto refused = tools::run_proxy_refusal(settings_.proxy)) {
        throw RunFailure(*refused);
    }
    if (tools_.prepare) {
        tools_.prepare(address);
    }
    if (!browser_.isEmpty() && tools_.browser_cookies_refusal) {
        if (const auto refused = tools_.browser_cookies_refusal()) {
            throw RunFailure(*refused);
        }
    }
}

void DownloadRun::run_stages(const QString& address) {
    // A save path that cannot take the channel folder ends the run before the
    // site is asked anything: a big channel's listing takes minutes.
    save_path_ = hooks_.ask_save_path();
    if (const auto refused = save_folder_refusal(save_path_)) {
        throw RunFailure(*refused);
    }
    QString why;
    staging_ = RunStaging::create(settings_.cache_folder, &why);
    if (!staging_) {
        throw RunFailure(QStringLiteral("Cannot make the run's private folder: ") + why);
    }
    // Both listings start at once, since each costs a yt-dlp start-up and the
    // second needs nothing from the first. The run still takes their results
    // in turn: a failed first listing ends it, and the second's child then goes.
    const QString videos_address = videos_list_address(address);
    const auto channel_listing = ytdlp_.start(channel_extraction_arguments(address), QString());
    const auto videos_listing = ytdlp_.start(list_extraction_arguments(videos_address), QString());
    // The download child starts beside them for the same reason, and waits
    // for its entries on its input; a run that ends before then lets it go unused.
    auto early = ytdlp_.start_fed(fed_download_arguments(), platform::to_display(staging_->path()));

    open_channel_folder(parse_channel_record(read_listing(*channel_listing)));
    hooks_.log(QStringLiteral("Extracting playlist..."));
    const ListRecord list = parse_list_record(read_listing(*videos_listing));
    if (!list.entries) {
        throw RunFailure(QStringLiteral("The listing of %1 has no entry list").arg(videos_address));
    }
    plan(*list.entries, tools::is_youtube_address(address));

    const DownloadStage stage{ytdlp_, hooks_,    settings_, *staging_, *landing_, entries_,
                              *pace_, failures_, clock_,    channel_,  address};
    EntryDownloads(stage).run(hooks_.ask_keep_download(), std::move(early));
    if (hooks_.stop_requested()) {
        return;
    }
    say_end();
}

QByteArray DownloadRun::read_listing(platform::YtdlpChild& listing) {
    QByteArray json;
    for (platform::ChildRead read = listing.next(kChildTick);
         read.kind != platform::ChildRead::Kind::End; read = listing.next(kChildTick)) {
        if (read.kind == platform::ChildRead::Kind::Line) {
            json.append(read.line).append('\n');
            continue;
        }
        // A stop during a listing ends the run quietly, as one before an entry does.
        end_if_stopped(hooks_.stop_requested(), false);
        end_if_silent(read.quiet, settings_.silence_limit);
    }
    const platform::YtdlpExit exit = listing.exit();
    // A browser's cookies that yt-dlp could not use are only a warning to it,
    // and the listing may then fail for want of them.
    for (const QString& warning : exit.warnings) {
        if (is_cookie_trouble(classify_failure(warning))) {
            failures_.note(warning);
        }
    }
    if (!exit.started || exit.exit_code != 0) {
        throw YtdlpFailure(failure_text(exit));
    }
    return json;
}

void DownloadRun::open_channel_folder(const ChannelRecord& channel) {
    const FolderNames names = platform::keeps_windows_names(platform::to_fs_path(save_path_))
                                  ? FolderNames::Windows
                                  : FolderNames::Linux;
    folder_ = make_channel_folder(save_path_,
                                  channel_folder_name(channel.uploader, channel.title, names));
    QString why_not;
    folder_lock_ = ChannelFolderLock::take(settings_.cache_folder, folder_, &why_not);
    if (!folder_lock_) {
        throw RunFailure(why_not);
    }
    landing_ = ChannelLanding::open(folder_, &why_not);
    if (!landing_) {
        throw RunFailure(why_not);
    }
    channel_ = channel.uploader.value_or(QString());
    if (channel_.isEmpty()) {
        channel_ = channel.title.value_or(QString());
    }
    hooks_.set_run_folder(folder_);
}

void DownloadRun::plan(const std::vector<EntryRecord>& listed, bool youtube) {
    // What the folder holds is known by the files' tags and a cheap look at
    // each: none of those videos is asked for again, and a damaged file counts
    // for none.
    const platform::NameComparison names = landing_->comparison();
    if (others_can_write(folder_)) {
        hooks_.log(others_write_line(folder_));
    }
    const std::vector<FolderFile> files = read_folder_files(folder_);
    const EntryPlan plan =
        plan_entries(listed, files, [&names](const QString& name) { return names.key(name); });
    in_folder_ = plan.present;
    // What the listing marks as not to be had now is asked nothing; the next
    // run looks at it again.
    LeftOutCount left_out;
    for (const PlannedEntry& planned : plan.downloads) {
        if (const auto kind = left_out_kind(listed[planned.index], !browser_.isEmpty())) {
            left_out.add(*kind);
            continue;
        }
        settle_damaged_files(folder_, files, planned.damaged, hooks_.log);
        entries_.add(listed[planned.index], planned.title_taken);
    }
    left_out_ = left_out.total();
    if (left_out_ > 0) {
        hooks_.log(left_out_line(left_out));
    }
    const int total = entries_.count();
    hooks_.set_total(total);

    const auto per_hour = videos_per_hour(settings_.videos_per_hour, youtube);
    const bool paced = per_hour && total > 0;
    pace_.emplace(paced ? std::optional(entry_spacing(*per_hour)) : std::nullopt);
    hooks_.log(
        plan_line(total, static_cast<int>(listed.size()), in_folder_, pace_->first_end(total)));
    if (paced) {
        hooks_.log(pacing_line(*per_hour, total, youtube));
    }
}

void DownloadRun::say_end() {
    const int total = entries_.count();
    const int failed = entries_.failed_count();
    if (hooks_.list_finished) {
        hooks_.list_finished(channel_, total - failed, failed);
    }
    hooks_.log(end_numbers_line(entries_.landed_count(), in_folder_, failed, left_out_));
    if (failed == 0) {
        hooks_.log(QStringLiteral("Download Complete!"));
        hooks_.show_success();
        return;
    }
    const QString summary = finished_line(failed, total);
    hooks_.log(summary);
    hooks_.show_failure(summary);
}

}  // namespace corvalt
