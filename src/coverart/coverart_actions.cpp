// The application's cover-art actions: choosing the image and the files, and the
// tagging job on its own thread.
#include "coverart/cover_image.h"
#include "coverart/cover_scan.h"
#include "coverart/tagging_job.h"
#include "platform/fs_path.h"
#include "shell/app.h"

#include <QMainWindow>
#include <thread>

namespace fs = std::filesystem;

// Does the checks and questions first and returns early from each, so that the worker thread
// starts only with a folder, an image and at least one file.
void YouTubeDownloaderApp::set_thumbnails() {
    std::optional<Path> folder;
    {
        // The lock covers only the copy, so it is not held while the dialogs below wait for the
        // user. The displayed folder wins over the current save folder.
        const std::lock_guard lock(dirs_mutex);
        folder = displayed_dir ? displayed_dir : current_save_dir;
    }
    // Only the first folder that is set counts; the Save Path text as typed.
    if (!folder) {
        folder = corvalt::platform::to_fs_path(save_path.get());
    }
    std::error_code error;
    // With the error_code overload, a path that cannot be examined counts as no directory instead
    // of throwing.
    if (folder->empty() || !fs::is_directory(*folder, error)) {
        platform().dialogs->show_error(
            root, QStringLiteral("Error"),
            QStringLiteral("No valid directory set. Please Browse MP3 Folder first."));
        return;
    }

    const std::optional<QString> image =
        platform().dialogs->choose_open_file(root, QStringLiteral("Select Thumbnail Image"),
                                             QStringLiteral("Image files (*.jpg *.png)"));
    if (!image || image->isEmpty()) {
        return;
    }

    // The list is fixed here, before the thread starts; files that appear in the folder later are
    // not part of this job.
    std::vector<Path> mp3_files = corvalt::coverart::collect_mp3_files(*folder);
    if (mp3_files.empty()) {
        platform().dialogs->show_info(root, QStringLiteral("Info"),
                                      QStringLiteral("No MP3 files found to update."));
        return;
    }

    set_progress(0);
    log_message(QStringLiteral("Setting thumbnails..."));
    // The thread owns the file list and the image path, so nothing it uses dies with this call. It
    // does keep using this object, which therefore has to outlive the detached job.
    std::thread(&YouTubeDownloaderApp::_process_thumbnails, this, std::move(mp3_files),
                corvalt::platform::to_fs_path(*image))
        .detach();
}

void YouTubeDownloaderApp::_process_thumbnails(std::vector<Path> mp3_files, Path image_path) {
    using namespace corvalt::coverart;
    CoverImage cover;
    try {
        cover = load_cover_image(image_path);
    } catch (const ImageError& error) {
        const QString reason = QString::fromStdString(error.what());
        log_message(QStringLiteral("Error: ") + reason);
        post([this, reason] {
            platform().dialogs->show_error(root, QStringLiteral("Error"),
                                           QStringLiteral("Could not read the image: ") + reason);
        });
        return;
    }

    const JobReport report = run_tagging_job(mp3_files, cover,
                                             {[this](double value) { set_progress(value); },
                                              [this](const QString& line) { log_message(line); }});

    log_message(job_summary(report));
    log_message(QStringLiteral("Thumbnails set!"));
    if (report.failed == 0) {
        post([this] {
            platform().dialogs->show_info(root, QStringLiteral("Success"),
                                          QStringLiteral("Thumbnails updated!"));
        });
        return;
    }
    // Files left as they were are no success: the box says so.
    post([this, summary = job_summary(report, QStringLiteral("named in the log"))] {
        platform().dialogs->show_error(root, QStringLiteral("Error"), summary);
    });
}
