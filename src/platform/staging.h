// The name of the folder in which older copies of the program staged downloads.
#pragma once

namespace corvalt::platform {

// Runs stage their downloads in a private folder of the user's cache. Copies of
// the program before that staged them in a folder of this name inside the
// channel folder, and one killed mid-run may have left it there, holding parts
// of files. The MP3 list and the cover-art walk never enter a folder of this
// name, so they never take such a part for an MP3.
inline constexpr char kStagingFolderName[] = ".corvalt-staging";

}  // namespace corvalt::platform
