// The cover-art job: puts the chosen picture into every MP3 of a folder tree.
#include "coverart/tagging_job.h"

#include "coverart/file_write_lock.h"
#include "id3/cover_frame.h"
#include "platform/fs_path.h"

namespace corvalt::coverart {

namespace fs = std::filesystem;

std::optional<std::string> tag_file(const fs::path& mp3, const CoverImage& cover,
                                    const id3v2::SaveOptions& options) {
    try {
        const FileWriteLock lock(mp3);
        auto file = id3v2::Id3File::open(mp3);
        file->add({id3v2::PictureFrame::TextEncoding::Utf8, cover.mime_type, id3v2::kFrontCoverType,
                   id3v2::kCoverDescription, cover.data});
        file->save(options);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

JobReport run_tagging_job(const std::vector<fs::path>& files, const CoverImage& cover,
                          const JobSinks& sinks, const id3v2::SaveOptions& options) {
    JobReport report;
    report.total = static_cast<int>(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        // A value means failure here; an empty optional is success.
        if (const auto reason = tag_file(files[i], cover, options)) {
            ++report.failed;
            if (sinks.log) {
                sinks.log(failed_file_line(files[i], *reason));
            }
        }
        if (sinks.progress) {
            // Failed files advance the progress too, so four files give 0.25, 0.5, 0.75 and 1.0
            // whatever their outcome. An empty list never gets here, so there is no division by
            // zero.
            sinks.progress(static_cast<double>(i + 1) / static_cast<double>(files.size()));
        }
    }
    return report;
}

QString failed_file_line(const fs::path& mp3, const std::string& reason) {
    // Both texts go into a single arg() call, which replaces the markers in one pass; with chained
    // calls, a "%2" inside a file name would be taken for a marker.
    return QStringLiteral("Failed: %1: %2")
        .arg(platform::to_display(mp3), QString::fromStdString(reason));
}

namespace {

// 4998 as "4,998", whatever the desktop's language: the job's lines are English.
QString counted(int number) {
    QString digits = QString::number(number);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, QLatin1Char(','));
    }
    return digits;
}

}  // namespace

QString job_summary(const JobReport& report, const QString& named) {
    const int tagged = report.done();
    QString line =
        QStringLiteral("Cover art: %1 %2 tagged")
            .arg(counted(tagged), tagged == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    if (report.failed > 0) {
        line +=
            QStringLiteral(", %1 left as %2 (%3)")
                .arg(counted(report.failed),
                     report.failed == 1 ? QStringLiteral("it was") : QStringLiteral("they were"),
                     named);
    }
    return line + QLatin1Char('.');
}

}  // namespace corvalt::coverart
