#pragma once

#include "coverart/cover_image.h"
#include "id3/id3_tagger.h"

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace corvalt::coverart {

// Puts the cover into one file's tag: open, add, save. Returns the reason when
// the file failed; the file is then as it was.
std::optional<std::string> tag_file(const std::filesystem::path& mp3, const CoverImage& cover,
                                    const id3v2::SaveOptions& options = {});

struct JobReport {
    int total = 0;
    int failed = 0;
    int done() const { return total - failed; }
};

struct JobSinks {
    std::function<void(double)> progress;     // (i + 1) / total after every file
    std::function<void(const QString&)> log;  // one line per failed file
};

// Tags the files one after another, in list order.
JobReport run_tagging_job(const std::vector<std::filesystem::path>& files, const CoverImage& cover,
                          const JobSinks& sinks, const id3v2::SaveOptions& options = {});

// The job's texts: a line for each file left as it was, and what the job did,
// e.g. "Cover art: 4,998 files tagged, 2 left as they were (named above).",
// where `named` says where the files left are named.
QString failed_file_line(const std::filesystem::path& mp3, const std::string& reason);
QString job_summary(const JobReport& report, const QString& named = QStringLiteral("named above"));

}  // namespace corvalt::coverart
