// The lines a download run writes into the log.
#include "download/report/run_lines.h"

#include "platform/fs_path.h"

#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace corvalt {

namespace {

QString videos(int count) {
    return count == 1 ? QStringLiteral("video") : QStringLiteral("videos");
}

}  // namespace

QString count_text(int count) {
    QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(count);
}

QString clock_text(const QDateTime& at, const QDateTime& now) {
    const QDateTime minute = at.addSecs(30);
    const QString time = minute.toString(QStringLiteral("HH:mm"));
    const qint64 days = now.date().daysTo(minute.date());
    if (days == 0) {
        return time;
    }
    if (days == 1) {
        return time + QStringLiteral(" tomorrow");
    }
    return time + QStringLiteral(" on ") +
           QLocale::c().toString(minute.date(), QStringLiteral("ddd d MMM"));
}

QString clock_text_after(std::chrono::milliseconds from_now) {
    const QDateTime now = QDateTime::currentDateTime();
    return clock_text(now.addMSecs(from_now.count()), now);
}

QString plan_line(int to_download, int listed, int present, const std::optional<QString>& end) {
    QString line = QStringLiteral("To download: %1 of %2 %3")
                       .arg(count_text(to_download), count_text(listed), videos(listed));
    if (present > 0) {
        line += QStringLiteral(" (%1 %2 in the folder already)")
                    .arg(count_text(present),
                         present == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    }
    if (end && to_download > 0) {
        line += QStringLiteral(", done at about ") + *end;
    }
    return line + QLatin1Char('.');
}

QString pacing_line(int videos_per_hour, int videos, bool youtube_address) {
    const double hours = static_cast<double>(videos) / videos_per_hour;
    const QString length =
        hours >= 1 ? QStringLiteral("about %1 h").arg(std::llround(hours))
                   : QStringLiteral("about %1 min").arg(std::max(1LL, std::llround(hours * 60)));
    // Another site's limit is not YouTube's: the run then says only what it does.
    const QString pace =
        youtube_address ? QStringLiteral(
                              "YouTube allows about 300 videos an hour: this run asks for "
                              "at most %1 an hour")
        : videos_per_hour == 1 ? QStringLiteral("This run asks for at most %1 video an hour")
                               : QStringLiteral("This run asks for at most %1 videos an hour");
    return (pace + QStringLiteral(" (%2 for %3 videos)."))
        .arg(videos_per_hour)
        .arg(length)
        .arg(videos);
}

QString downloading_line(int number, int total, const std::optional<QString>& title) {
    return QStringLiteral("Downloading %1/%2: %3")
        .arg(number)
        .arg(total)
        .arg(title.value_or(QStringLiteral("Unknown")));
}

QString failed_line(const std::optional<QString>& title, const QString& reason) {
    return QStringLiteral("Failed: %1: %2").arg(title.value_or(QStringLiteral("Unknown")), reason);
}

QString retold_end_line(const QString& end, int remaining) {
    return QStringLiteral("Now done at about %1, with %2 %3 to go.")
        .arg(end, count_text(remaining), videos(remaining));
}

QString pause_text(std::chrono::milliseconds pause) {
    const auto count = pause.count();
    if (count >= 60000 && count % 60000 == 0) {
        const auto minutes = count / 60000;
        return minutes == 1 ? QStringLiteral("1 minute")
                            : QStringLiteral("%1 minutes").arg(minutes);
    }
    if (count == 1000) {
        return QStringLiteral("1 second");
    }
    // Whole seconds print without a fraction; shorter ones keep what they have.
    return QStringLiteral("%1 seconds").arg(QLocale::c().toString(count / 1000.0, 'g', 12));
}

QString limit_pause_line(const QString& site, std::chrono::milliseconds pause,
                         const QString& until) {
    return QStringLiteral("%1 limits requests: waiting %2, until %3 (Stop ends the run).")
        .arg(site.isEmpty() ? QStringLiteral("The site") : site, pause_text(pause), until);
}

QString kept_limiting_text(const QString& site) {
    return QStringLiteral("%1 kept limiting requests")
        .arg(site.isEmpty() ? QStringLiteral("the site") : site);
}

QString network_away_line() {
    return QStringLiteral("The network is unreachable: waiting for it to come back.");
}

QString not_tried_line(int count, const QString& because) {
    return QStringLiteral("Not tried: %1, because %2.")
        .arg(count == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(count),
             because);
}

QString gate_trouble_line(const std::filesystem::path& staging) {
    return QStringLiteral(
               "Note: the gates in %1 that keep yt-dlp to the pace do not work; each entry gets a "
               "yt-dlp of its own, at the same pace.")
        .arg(platform::to_display(staging));
}

QString others_write_line(const std::filesystem::path& folder) {
    return QStringLiteral(
               "Note: others can write into %1; files they put there are not counted as videos.")
        .arg(platform::to_display(folder));
}

QString damaged_file_line(const QString& name, const QString& fault, DamagedFate fate,
                          const QString& why_kept) {
    switch (fate) {
        case DamagedFate::Trashed:
            return QStringLiteral("%1 %2: downloading it again").arg(name, fault);
        case DamagedFate::CouldNotTrash:
            return QStringLiteral(
                       "%1 %2 and cannot go to the trash (%3): the video lands beside it")
                .arg(name, fault, why_kept);
        case DamagedFate::Stays:
            break;
    }
    return QStringLiteral("%1 %2: it stays as it is, and the video lands beside it")
        .arg(name, fault);
}

QString end_numbers_line(int downloaded, int present, int failed, int left_out) {
    return QStringLiteral("Downloaded %1, already in the folder %2, failed %3, left out %4.")
        .arg(count_text(downloaded), count_text(present), count_text(failed), count_text(left_out));
}

QString finished_line(int failed, int total) {
    return QStringLiteral("Download finished: %1 of %2 failed.").arg(failed).arg(total);
}

QString write_failure_line(const WriteFailure& failure, int downloaded, int total) {
    const QString folder = platform::to_display(failure.folder());
    const QString done = QStringLiteral("%1 of %2 videos downloaded").arg(downloaded).arg(total);
    switch (failure.error()) {
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral(
                       "the disk that holds %1 is full: %2. Free some space and start the "
                       "download again.")
                .arg(folder, done);
        case EROFS:
            return QStringLiteral(
                       "the disk that holds %1 is read-only: %2. Make it writable and start the "
                       "download again.")
                .arg(folder, done);
        default:
            return QStringLiteral(
                       "cannot write into %1 (%2): %3. Start the download again once "
                       "it can be written.")
                .arg(folder, QString::fromLocal8Bit(std::strerror(failure.error())), done);
    }
}

}  // namespace corvalt
