// The save folder made ready before a run asks the site for anything.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>

namespace corvalt {

// Makes the save folder `save_path` (as typed: no "~" expansion, relative to
// our working folder; empty is the working folder) with any folder above it,
// and makes sure a file can be written there, since the channel folder goes
// into it. Nothing when it is ready; else the run's last line after "Error: ",
// which names the folder, why, and what to do.
std::optional<QString> save_folder_refusal(const QString& save_path);

// Why a folder cannot be made or written, for `error` (an errno), in the
// user's words: "permission denied", "the disk is full", ...
QString folder_trouble_text(int error);

}  // namespace corvalt
