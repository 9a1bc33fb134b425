#include "download/ytdlp_arguments.h"

#include "download/ytdlp_output.h"

#include <QRegularExpression>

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

namespace {

QStringList download_options(bool keep_download, const QString& staging_folder) {
    QStringList arguments = common_start();
    // An entry that fails to download is reported and the child goes on with the
    // next. Not -i: that would also move the download of an entry whose
    // conversion failed into the channel folder, where it would stand as if done.
    arguments << QStringLiteral("--no-abort-on-error") << QStringLiteral("--no-playlist")
              << QStringLiteral("-f") << QStringLiteral("bestaudio/best") << QStringLiteral("-x")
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
              << QStringLiteral("--progress-template") << conversion_template()
              << QStringLiteral("--print") << entry_start_template() << QStringLiteral("--print")
              << final_path_template();
    return arguments;
}

}  // namespace

QStringList entries_download_arguments(const QStringList& addresses, bool keep_download,
                                       const QString& staging_folder) {
    QStringList arguments = download_options(keep_download, staging_folder);
    arguments << QStringLiteral("--") << addresses;
    return arguments;
}

QStringList batch_download_arguments(const QString& batch_file, bool keep_download,
                                     const QString& staging_folder) {
    QStringList arguments = download_options(keep_download, staging_folder);
    arguments << QStringLiteral("-a") << batch_file;
    return arguments;
}

QStringList fed_download_arguments(const QString& home, const QString& staging_folder) {
    QStringList arguments = download_options(false, staging_folder);
    // yt-dlp opens the file only after its start-up, and then waits for the
    // record. Cleaning the record would drop its entries.
    arguments << QStringLiteral("-P") << QStringLiteral("home:") + home
              << QStringLiteral("--no-clean-info-json") << QStringLiteral("--load-info-json")
              << QStringLiteral("/dev/stdin");
    return arguments;
}

bool batch_file_keeps(const QString& address) {
    // yt-dlp's batch reader trims each line, skips empty ones and those that
    // start with "#", ";" or "]", and cuts a comment after " #".
    static const QRegularExpression comment(QStringLiteral("\\s#"));
    return !address.isEmpty() && address == address.trimmed() &&
           !address.contains(QLatin1Char('\n')) && !address.contains(QLatin1Char('\r')) &&
           !address.startsWith(QLatin1Char('#')) && !address.startsWith(QLatin1Char(';')) &&
           !address.startsWith(QLatin1Char(']')) && !address.startsWith(QChar(0xFEFF)) &&
           !address.contains(comment);
}

}  // namespace corvalt
