// The application's cover-art actions: choosing the image and the files, and the
// tagging job on its own thread.
#include "shell/app.h"

void YouTubeDownloaderApp::set_thumbnails() {}

void YouTubeDownloaderApp::_process_thumbnails(std::vector<Path> mp3_files, Path image_path) {
    (void)mp3_files;
    (void)image_path;
}
