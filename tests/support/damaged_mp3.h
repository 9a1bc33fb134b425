#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvalt::test {

// The damaged and unusual MP3 files of tests/support/data/damaged-mp3, one per
// fault that real-world files brought out in the player or the tagger (its
// README says what each one holds).
inline std::filesystem::path damaged_mp3(const std::string& name) {
    return std::filesystem::path(CORVALT_DAMAGED_MP3_DIR) / name;
}

}  // namespace corvalt::test
