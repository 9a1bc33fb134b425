#pragma once

#include "tools/install_steps.h"

#include <QString>
#include <optional>

namespace corvalt::tools {

// The key file that yt-dlp's signatures are checked against, and the one
// primary key in it that must have made them.
struct TrustedKey {
    QString file;
    QString fingerprint;
};

// yt-dlp's release key: the file CORVALT_YTDLP_KEY names (its one primary key
// is then the trusted one), else the copy in the tool folder, else the key
// where yt-dlp publishes it, public.key at the top of its repository, kept
// only when its one primary key has the pinned fingerprint. Nothing, with the
// reason in `error` (a refused file is also told), when there is none to trust.
std::optional<TrustedKey> ytdlp_release_key(const ToolPlace& place, platform::HttpsFetch& fetch,
                                            QString* error);

}  // namespace corvalt::tools
