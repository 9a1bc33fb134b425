// The hidden files the program makes for a moment in a user's folder, and their removal.
#pragma once

#include <string>
#include <string_view>

namespace corvalt::platform {

// A copy from another drive is written under this name and the random part
// (random_name_part) in the target folder, then renamed to its own name.
inline constexpr std::string_view kMoveCopyPrefix = ".corvalt-move-";
// The probe of how a folder compares names: this prefix, the random part, "-"
// and a short name with an accented letter.
inline constexpr std::string_view kNameProbePrefix = ".corvalt-names-";
inline constexpr size_t kLeftoverRandomLength = 8;

// Whether `name` is exactly one of those names, as the program makes them.
bool is_own_leftover_name(std::string_view name);

// Takes the lock that tells other runs the open file `fd` (one of those names)
// is in use; held until the descriptor closes.
void mark_in_use(int fd);

// Removes, from the folder open at `folder_fd`, what a killed run left under
// those names: regular files of this user that no live process holds (see
// mark_in_use). A link, a folder, a pipe or another user's file under such a
// name stays as it is, and nothing is followed. How many went.
int remove_own_leftovers(int folder_fd);

}  // namespace corvalt::platform
