// The random part of a name that a file or folder of the program's own takes.
#pragma once

#include <string>

namespace corvalt::platform {

// `length` lower-case letters and digits from the system's random source, so
// that names made at the same moment by two threads or two copies of the
// program differ. A caller still creates its file exclusively (O_EXCL) and
// tries again when the name is taken.
std::string random_name_part(size_t length);

}  // namespace corvalt::platform
