// The yt-dlp command lines of a run's stages.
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

namespace {

// The tag that every MP3 gets, written by FFmpeg as yt-dlp has it embed the
// metadata in the file it is converting, before the file is moved into the
// channel folder. Each frame's value is set here, so that every version of
// yt-dlp writes the same frames; the fields yt-dlp would add besides are set
// empty, which has FFmpeg leave them out. "corvalt_channel" comes from the
// record (the channel's name as the first listing gives it).
QStringList tag_options() {
    QStringList arguments{QStringLiteral("--embed-metadata"),
                          QStringLiteral("--no-embed-chapters")};
    const char* const fields[] = {
        "%(title)s:%(meta_title)s",
        "%(artist,channel,uploader,corvalt_channel)s:%(meta_artist)s",
        "%(corvalt_channel,channel,uploader)s:%(meta_album_artist)s",
        "%(album,corvalt_channel,channel,uploader)s:%(meta_album)s",
        // Left out where the date is not known.
        "%(upload_date>%Y-%m-%d|)s:(?P<meta_date>.*)",
        // FFmpeg writes no W*** frames; the address goes where yt-dlp puts it,
        // as the listing gave it.
        "%(corvalt_address,webpage_url)s:%(meta_purl)s",
        // As yt-dlp keys its download archive: what recognises the video later.
        "%(extractor_key)s %(id)s:%(meta_corvalt_video)s",
        ":(?P<meta_description>)(?P<meta_synopsis>)(?P<meta_comment>)(?P<meta_track>)"
        "(?P<meta_composer>)(?P<meta_genre>)(?P<meta_disc>)(?P<meta_show>)"
        "(?P<meta_season_number>)(?P<meta_episode_id>)(?P<meta_episode_sort>)",
    };
    for (const char* field : fields) {
        arguments << QStringLiteral("--parse-metadata") << QString::fromUtf8(field);
    }
    // No ID3v1 tag, which yt-dlp asks for by default.
    arguments << QStringLiteral("--ppa") << QStringLiteral("Metadata+ffmpeg_o:-write_id3v1 0");
    return arguments;
}

QStringList download_options(bool keep_download) {
    QStringList arguments = common_start();
    // An entry that fails to download is reported and the child goes on with the
    // next. Not -i: that would also keep the download of an entry whose
    // conversion failed, where it would stand as if done.
    arguments << QStringLiteral("--no-abort-on-error") << QStringLiteral("--no-playlist")
              << QStringLiteral("-f") << QStringLiteral("bestaudio/best") << QStringLiteral("-x")
              << QStringLiteral("--audio-format") << QStringLiteral("mp3")
              << QStringLiteral("--audio-quality") << QStringLiteral("192K");
    if (keep_download) {
        arguments << QStringLiteral("-k");
    }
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
    arguments << tag_options();
    // Cleaning the record would drop its entries.
    arguments << QStringLiteral("--no-clean-info-json");
    return arguments;
}

}  // namespace

QStringList loaded_download_arguments(const QString& record_file, bool keep_download) {
    QStringList arguments = download_options(keep_download);
    arguments << QStringLiteral("--load-info-json") << record_file;
    return arguments;
}

QStringList fed_download_arguments(bool keep_download) {
    QStringList arguments = download_options(keep_download);
    // yt-dlp opens the file only after its start-up, and then waits for the record.
    arguments << QStringLiteral("--load-info-json") << QStringLiteral("/dev/stdin");
    return arguments;
}

}  // namespace corvalt
