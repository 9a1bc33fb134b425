#pragma once

#include <QString>
#include <optional>

namespace corvalt {

// One progress report of a transfer, as the downloader component gives it.
struct ProgressReport {
    QString status;                  // "downloading", "finished", ...
    std::optional<QString> percent;  // for example " 42.5%"; absent when not known
};

}  // namespace corvalt
