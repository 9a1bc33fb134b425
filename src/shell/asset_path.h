#pragma once

#include <QString>

namespace corvalt {

// The resource folder of a program whose executable lies in `executable_dir`:
// `<prefix>/share/corvalt` for an installed build (executable in `<prefix>/bin`),
// else the executable's own folder. Looks at nothing on disk.
QString resource_folder_for(const QString& executable_dir);

}  // namespace corvalt

// The resource folder joined with `relative_path`, whether or not anything is there.
QString get_asset_path(const QString& relative_path);
