#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace corvalt {

// A write into the run's staging or the channel folder failed: the disk is
// full, over quota or read-only, or refused it otherwise. Every later entry
// would fail the same way, so the run ends at once.
class WriteFailure : public std::runtime_error {
public:
    WriteFailure(std::filesystem::path folder, int error)
        : std::runtime_error("write failure"), folder_(std::move(folder)), error_(error) {}

    const std::filesystem::path& folder() const { return folder_; }
    int error() const { return error_; }

private:
    std::filesystem::path folder_;
    int error_;
};

// The errno that a yt-dlp or FFmpeg error message names for a failed write,
// or nothing when it names none.
std::optional<int> write_error_in(const QString& message);

}  // namespace corvalt
