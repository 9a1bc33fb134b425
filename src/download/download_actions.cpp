// The application's download actions: starting a run, its body on the download
// worker, the stop request and the progress callback.
#include "shell/app.h"

void YouTubeDownloaderApp::start_download() {}

void YouTubeDownloaderApp::stop_download_func() {}

void YouTubeDownloaderApp::download_channel(const QString& url) {
    (void)url;
}

void YouTubeDownloaderApp::_reset_download_ui() {}

void YouTubeDownloaderApp::progress_hook(const corvalt::ProgressReport& report) {
    (void)report;
}
