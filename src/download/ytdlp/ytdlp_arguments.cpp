// The yt-dlp command lines of a run's stages.
#include "download/ytdlp/ytdlp_arguments.h"

#include "download/ytdlp/thumbnail_warning.h"
#include "download/ytdlp/ytdlp_output.h"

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

// The child only downloads each entry's best audio; the run converts it
// itself, beside the next transfer, and writes the tag (see EntryConversions).
QStringList download_options() {
    QStringList arguments = common_start();
    // An entry that fails to download is reported and the child goes on with
    // the next. Not -i: that would also count a broken download as done.
    arguments << QStringLiteral("--no-abort-on-error") << QStringLiteral("--no-playlist")
              << QStringLiteral("-f") << QStringLiteral("bestaudio/best");
    // Every file under the name the record gives its entry, in the working
    // folder (the run's staging): yt-dlp never sees the channel folder, so it
    // never takes a file there for an entry's own.
    arguments << QStringLiteral("-o") << QStringLiteral("%(corvalt_name)s.%(ext)s")
              << QStringLiteral("--newline") << QStringLiteral("--progress")
              << QStringLiteral("--progress-template") << progress_template()
              << QStringLiteral("--progress-template") << conversion_template()
              << QStringLiteral("--print") << entry_start_template() << QStringLiteral("--print")
              << final_path_template() << QStringLiteral("--print")
              << entry_done_template()
              // The entry's gate (see EntryGates), beside the files.
              << QStringLiteral("--print-to-file") << QStringLiteral("playlist:%(id)s")
              << QStringLiteral("%(corvalt_gate)s");
    // The video's picture beside its download, under a name of the entry's own
    // that no download takes, for the conversion to put into the tag.
    arguments << QStringLiteral("--write-thumbnail") << QStringLiteral("-o")
              << QStringLiteral("thumbnail:%(corvalt_name)s.") +
                     QString::fromLatin1(kPictureInfix) + QStringLiteral(".%(ext)s");
    // Cleaning the record would drop its entries.
    arguments << QStringLiteral("--no-clean-info-json");
    return arguments;
}

}  // namespace

QStringList loaded_download_arguments(const QString& record_file) {
    QStringList arguments = download_options();
    arguments << QStringLiteral("--load-info-json") << record_file;
    return arguments;
}

QStringList fed_download_arguments() {
    QStringList arguments = download_options();
    // yt-dlp opens the file only after its start-up, and then waits for the record.
    arguments << QStringLiteral("--load-info-json") << QStringLiteral("/dev/stdin");
    return arguments;
}

}  // namespace corvalt
