#include "download/ytdlp_arguments.h"

#include "download/ytdlp_output.h"

namespace corvalt {

namespace {

// No user, system or folder configuration changes what the program does, and
// no update notice interrupts it.
QStringList common_start() {
    return {QStringLiteral("--ignore-config"), QStringLiteral("--no-update")};
}

QStringList with_address(QStringList arguments, const QString& address) {
    arguments << QStringLiteral("--") << address;
    return arguments;
}

}  // namespace

QStringList channel_extraction_arguments(const QString& address) {
    QStringList arguments = common_start();
    arguments << QStringLiteral("--flat-playlist") << QStringLiteral("-I") << QStringLiteral("0")
              << QStringLiteral("--ignore-no-formats-error") << QStringLiteral("-J");
    return with_address(arguments, address);
}

QStringList list_extraction_arguments(const QString& address) {
    QStringList arguments = common_start();
    arguments << QStringLiteral("--flat-playlist") << QStringLiteral("-J");
    return with_address(arguments, address);
}

QStringList entry_download_arguments(const QString& address, bool keep_download,
                                     const QString& staging_folder) {
    QStringList arguments = common_start();
    arguments << QStringLiteral("--no-playlist") << QStringLiteral("-f")
              << QStringLiteral("bestaudio/best") << QStringLiteral("-x")
              << QStringLiteral("--audio-format") << QStringLiteral("mp3")
              << QStringLiteral("--audio-quality") << QStringLiteral("192K");
    if (keep_download) {
        arguments << QStringLiteral("-k");
    }
    // The staging folder is given relative to the working folder: yt-dlp expands
    // "$" and strips trailing spaces in -P values, which a folder name may hold.
    arguments << QStringLiteral("-P") << QStringLiteral("temp:") + staging_folder
              << QStringLiteral("-o") << QStringLiteral("%(title)s.%(ext)s")
              << QStringLiteral("--newline") << QStringLiteral("--progress")
              << QStringLiteral("--progress-template") << progress_template()
              << QStringLiteral("--print") << final_path_template();
    return with_address(arguments, address);
}

}  // namespace corvalt
