#pragma once

#include "platform/ytdlp_process.h"
#include "tools/tool_settings.h"

#include <QString>
#include <QVersionNumber>
#include <map>
#include <mutex>
#include <string>

namespace corvalt::tools {

// Which yt-dlp a run uses and what goes before its arguments.
class YtdlpChoice {
public:
    enum class Origin { Environment, Ours, Path };

    explicit YtdlpChoice(const ToolSettings& settings) : settings_(settings) {}

    // In order: the one CORVALT_YTDLP names, else our copy while it matches
    // what we verified, else `yt-dlp` on PATH.
    Origin origin();
    // The program of origin() and, when we have a deno and that yt-dlp knows
    // the option, "--js-runtimes deno:<path>". Any thread.
    platform::YtdlpCommand command();
    // Whether `program` (a path or a name on PATH) has --js-runtimes, from
    // its --help, asked once per file.
    bool has_js_runtimes(const QString& program);
    // The version that the program of command() gives for --version, asked
    // once per file; nothing when it does not say. Whether it was found at
    // all goes in `found`.
    std::optional<QVersionNumber> version(bool* found);
    // Whether our `name` ("yt-dlp", "deno") is there and is the file we
    // verified; each file is hashed once while it stays the same file.
    bool is_verified(const std::string& name);

private:
    const ToolSettings& settings_;
    std::mutex mutex_;
    std::map<QString, bool> js_runtimes_;                        // by file identity
    std::map<QString, std::optional<QVersionNumber>> versions_;  // likewise
    std::map<std::string, QString> verified_;  // name: identity of the file that matched
};

}  // namespace corvalt::tools
