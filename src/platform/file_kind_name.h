// The words for a kind of file that is not a regular one.
#pragma once

#include <sys/stat.h>
#include <QString>

namespace corvalt::platform {

// "a folder", "a named pipe", "a socket", "a device" or "a special file", as
// `mode` (an st_mode) is one; for telling the user what stands where a file
// was expected.
QString file_kind_name(mode_t mode);

}  // namespace corvalt::platform
