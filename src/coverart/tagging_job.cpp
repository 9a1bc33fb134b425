// The cover-art job: puts the chosen picture into every MP3 of a folder tree.
#include "coverart/tagging_job.h"

#include "coverart/file_write_lock.h"
#include "platform/fs_path.h"

namespace corvalt::coverart {

namespace fs = std::filesystem;

std::optional<std::string> tag_file(const fs::path& mp3, const CoverImage& cover,
                                    const id3v2::SaveOptions& options) {
    try {
        // Taken before the file is opened and released after the save, so that no overlapping job
        // can read the old tag in between and then overwrite this one's.
        const FileWriteLock lock(mp3);
        auto file = id3v2::Id3File::open(mp3);
        file->add({id3v2::PictureFrame::TextEncoding::Utf8, cover.mime_type, 3,
                   kCoverDescription, cover.data});
        file->save(options);
        return std::nullopt;
    } catch (const std::exception& error) {
        // Turning the exception into a text keeps one bad file from ending the whole job.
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

QString partial_summary(const JobReport& report) {
    return QStringLiteral("Thumbnails set for %1 of %2 files; %3 failed.")
        .arg(report.done())
        .arg(report.total)
        .arg(report.failed);
}

}  // namespace corvalt::coverart
