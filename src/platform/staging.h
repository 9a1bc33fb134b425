#pragma once

namespace corvalt::platform {

// Downloads are staged in a folder of this name inside the channel folder, and
// only finished MP3 files are moved out of it. The MP3 list and the cover-art
// walk never enter a folder of this name, so they never see a file that is still
// being written.
inline constexpr char kStagingFolderName[] = ".corvalt-staging";

}  // namespace corvalt::platform
