// When a run will end, and the lines that say its plan, its end and its numbers.
#include "download/run/run_estimate.h"

#include <QLocale>
#include <algorithm>
#include <utility>

namespace corvalt {

namespace {

constexpr auto kRetellEvery = std::chrono::hours(1);
constexpr auto kWorthRetelling = std::chrono::minutes(10);

QString videos(int count) {
    return count == 1 ? QStringLiteral("video") : QStringLiteral("videos");
}

}  // namespace

void RunEstimate::entry_opened(int index, Clock::time_point at) {
    opened_ = index;
    opened_at_ = at;
}

void RunEstimate::entry_closed(int index, Clock::time_point at) {
    if (index != opened_) {
        return;
    }
    entries_time_ += at - opened_at_;
    ++entries_done_;
    opened_ = -1;
}

std::optional<RunEstimate::Clock::duration> RunEstimate::time_left(int remaining) const {
    std::optional<Clock::duration> each;
    if (spacing_) {
        each = *spacing_;
    }
    if (entries_done_ > 0) {
        const Clock::duration mean = entries_time_ / entries_done_;
        each = each ? std::max(*each, mean) : mean;
    }
    if (!each) {
        return std::nullopt;
    }
    return *each * std::max(remaining, 0);
}

void RunEstimate::said(Clock::time_point now, std::optional<Clock::duration> left) {
    said_at_ = now;
    if (left) {
        said_end_ = now + *left;
    }
}

std::optional<RunEstimate::Clock::duration> RunEstimate::retell(int remaining,
                                                                Clock::time_point now) {
    const bool hour_passed = now - said_at_ >= kRetellEvery;
    const bool after_pause = std::exchange(paused_, false);
    // An end never said before has nothing to have moved from: it comes with
    // the hour, once one is known.
    if (!hour_passed && !(after_pause && said_end_)) {
        return std::nullopt;
    }
    const auto left = time_left(remaining);
    if (!left) {
        return std::nullopt;
    }
    if (said_end_) {
        const auto moved = now + *left - *said_end_;
        if (moved < kWorthRetelling && moved > -kWorthRetelling) {
            return std::nullopt;
        }
    }
    said(now, left);
    return left;
}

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

QString retold_end_line(const QString& end, int remaining) {
    return QStringLiteral("Now done at about %1, with %2 %3 to go.")
        .arg(end, count_text(remaining), videos(remaining));
}

QString end_numbers_line(int downloaded, int present, int failed, int left_out) {
    return QStringLiteral("Downloaded %1, already in the folder %2, failed %3, left out %4.")
        .arg(count_text(downloaded), count_text(present), count_text(failed), count_text(left_out));
}

}  // namespace corvalt
