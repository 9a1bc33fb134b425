// The damaged and unusual MP3 files that the player and the tagger are tried on,
// from the shared test files beside the project (never copied into it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvalt::test {

// The files of CORVALT_SHARED_DIR/damaged-mp3, one per fault that real-world
// files brought out in the player or the tagger (its README says what each
// one holds).
inline std::filesystem::path damaged_mp3(const std::string& name) {
    return std::filesystem::path(CORVALT_SHARED_DIR) / "damaged-mp3" / name;
}

// Why a test of those files skips: the folder is not there.
inline std::optional<std::string> damaged_mp3_missing() {
    const auto folder = std::filesystem::path(CORVALT_SHARED_DIR) / "damaged-mp3";
    if (std::filesystem::is_directory(folder)) {
        return std::nullopt;
    }
    return folder.string() + " is missing: the shared test files are not beside the project";
}

}  // namespace corvalt::test
