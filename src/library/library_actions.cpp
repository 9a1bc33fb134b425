// The application's MP3 list actions: choosing and reloading the shown folder,
// rebuilding the list, moving a file to the trash.
#include "library/mp3_list_area.h"
#include "library/mp3_scan.h"
#include "platform/fs_path.h"
#include "platform/trash.h"
#include "shell/app.h"

#include <QMainWindow>
#include <exception>

using corvalt::platform::to_display;

void YouTubeDownloaderApp::browse_mp3_folder() {
    const auto chosen = platform_.dialogs->choose_folder(root, save_path.get());
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    open_mp3_folder(corvalt::platform::to_fs_path(*chosen));
}

void YouTubeDownloaderApp::open_mp3_folder(const Path& folder) {
    {
        const std::lock_guard lock(dirs_mutex);
        displayed_dir = folder;
    }
    show_mp3_list(folder);
}

void YouTubeDownloaderApp::reload_mp3_list() {
    std::optional<Path> target;
    {
        const std::lock_guard lock(dirs_mutex);
        // The last run's folder stands in only while no folder has been shown.
        target = displayed_dir && !displayed_dir->empty() ? displayed_dir : current_save_dir;
    }
    std::error_code error;
    if (target && !target->empty() && std::filesystem::is_directory(*target, error)) {
        show_mp3_list(*target);
        return;
    }
    platform_.dialogs->show_info(
        root, QStringLiteral("Info"),
        QStringLiteral("No MP3 folder selected yet.\nUse 'Browse MP3 Folder' first."));
}

void YouTubeDownloaderApp::show_mp3_list(const std::optional<Path>& save_dir) {
    std::error_code error;
    if (!save_dir || save_dir->empty() || !std::filesystem::exists(*save_dir, error)) {
        mp3_scroll_frame->show_message(QStringLiteral("No MP3s loaded yet."));
        return;
    }
    corvalt::library::Mp3Listing listing = corvalt::library::scan_mp3_folder(*save_dir);
    if (listing.paths.empty()) {
        mp3_scroll_frame->show_message(QStringLiteral("No MP3 files found in this folder."));
        return;
    }
    mp3_scroll_frame->show_files(std::move(listing));
}

void YouTubeDownloaderApp::delete_mp3(const Path& file) {
    try {
        // The player lets go of the file before it goes.
        if (playing_file && playing_file->native() == file.native()) {
            stop_mp3();
        }
        // One click and no question, so nothing is lost to a slip: the file
        // goes to the trash, from where it can be put back.
        const QString name = to_display(file.filename());
        switch (corvalt::platform::trash_or_delete(file)) {
            case corvalt::platform::Removal::Trashed:
                log_message(QStringLiteral("Moved to the trash: ") + name);
                break;
            case corvalt::platform::Removal::Deleted:
                log_message(QStringLiteral("Deleted: ") + name +
                            QStringLiteral(" (this drive has no trash)"));
                break;
            case corvalt::platform::Removal::DeletedLink:
                log_message(QStringLiteral("Deleted: ") + name +
                            QStringLiteral(" (a link that led nowhere)"));
                break;
        }
        reload_mp3_list();
    } catch (const std::exception& failure) {
        platform_.dialogs->show_error(root, QStringLiteral("Error"),
                                      QStringLiteral("Failed to delete ") + to_display(file) +
                                          QStringLiteral(": ") +
                                          QString::fromLocal8Bit(failure.what()));
    }
}
