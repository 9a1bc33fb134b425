#pragma once

#include <QString>
#include <optional>

namespace corvalt {

// The name of a channel's folder: the uploader if it has one, else the title,
// else "Unknown_Channel"; spaces become "_" and the result is always one safe
// folder name, never a path.
QString channel_folder_name(const std::optional<QString>& uploader,
                            const std::optional<QString>& title);

}  // namespace corvalt
