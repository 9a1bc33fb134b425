#pragma once

#include "download/ytdlp/ytdlp_output.h"

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace corvalt {

// What the tag of an MP3 that a run made says about its video: the frames that
// the download child writes (see ytdlp_arguments.cpp), read back with the
// program's own ID3v2 reader.
struct VideoTag {
    QString title;      // TIT2
    QString extractor;  // as yt-dlp names it, e.g. "Youtube"
    QString id;
    QString address;  // the video's page
};

// The TXXX descriptions of the frames that name the video.
inline constexpr char kVideoFrame[] = "corvalt_video";
inline constexpr char kAddressFrame[] = "purl";

// The tag of `file`, or nothing when it has no ID3v2 tag that names its video
// (made before the program wrote one, by hand, or damaged).
std::optional<VideoTag> read_video_tag(const std::filesystem::path& file);

// Whether `tag` is the video of listing entry `entry`: by the listing's id
// where it gives one, else by the entry's address.
bool is_video_of(const VideoTag& tag, const EntryRecord& entry);

// An MP3 file directly in the channel folder, with what its tag says.
struct FolderFile {
    QString name;
    std::optional<VideoTag> tag;
};
std::vector<FolderFile> read_folder_files(const std::filesystem::path& folder);

// Which entries of a listing the run downloads: those whose video is not in
// the folder yet (nor a file without our tag under the entry's name), each
// video once, in list order. Each is told whether its title's file name is
// taken (by a file of another video, or by an earlier entry of the run), so
// that it is saved under "{title} [{id}]" instead.
struct PlannedEntry {
    int index = 0;  // in the listing
    bool title_taken = false;
};
struct EntryPlan {
    std::vector<PlannedEntry> downloads;
    int present = 0;  // entries whose video is in the folder already
};
// Names are compared by `name_key` (see platform::NameComparison), as the
// folder's file system compares them; without one, as they are.
EntryPlan plan_entries(const std::vector<EntryRecord>& entries,
                       const std::vector<FolderFile>& files,
                       const std::function<QString(const QString&)>& name_key = {});

}  // namespace corvalt
