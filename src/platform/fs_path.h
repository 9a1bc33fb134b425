#pragma once

#include <QString>
#include <filesystem>

namespace corvalt::platform {

// File names are bytes on Linux and need not be valid UTF-8. Paths that come
// from the disk stay std::filesystem::path (the bytes as given); QString is
// used only for what a person types or reads.
std::filesystem::path to_fs_path(const QString& text);
QString to_display(const std::filesystem::path& path);

}  // namespace corvalt::platform
