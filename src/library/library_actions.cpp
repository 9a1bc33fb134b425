// The application's MP3 list actions: choosing and reloading the shown folder,
// rebuilding the list, deleting a file.
#include "library/mp3_list_area.h"
#include "shell/app.h"

void YouTubeDownloaderApp::browse_mp3_folder() {}

void YouTubeDownloaderApp::reload_mp3_list() {}

void YouTubeDownloaderApp::show_mp3_list(const std::optional<Path>& save_dir) {
    (void)save_dir;
    mp3_scroll_frame->show_message(QStringLiteral("No MP3s loaded yet."));
}

void YouTubeDownloaderApp::delete_mp3(const Path& file) {
    (void)file;
}
