#pragma once

#include "download/plan/folder_files.h"
#include "download/ytdlp/ytdlp_output.h"

#include <QString>
#include <functional>
#include <vector>

namespace corvalt {

// Which entries of a listing the run downloads: those whose video is not in
// the folder yet (nor a file without our tag under the entry's name), each
// video once, in list order. Each is told whether its title's file name is
// taken (by a file of another video, or by an earlier entry of the run), so
// that it is saved under "{title} [{id}]" instead.
// A file that would stand for the entry but fails the look (FolderFile::fault)
// never counts: the entry is downloaded, and `damaged` names those files (by
// their index in the folder's files), each at one entry only. A damaged file of
// the program's own goes before the entry lands, so it leaves its name free;
// any other keeps its name, and the entry lands as "{title} [{id}]".
struct PlannedEntry {
    int index = 0;  // in the listing
    bool title_taken = false;
    std::vector<int> damaged = {};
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
