#pragma once

#include <QFile>
#include <QString>
#include <filesystem>

namespace corvalt::platform {

// A new file written beside its final name and moved there only when it is
// complete and on disk, so that a kill at any moment leaves either the old file
// or the new one under the final name, never a part of one.
class StagedFile {
public:
    // Creates "<final>.part-XXXXXX", readable and writable by the owner alone.
    explicit StagedFile(std::filesystem::path final_path);
    // Removes the staged file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool is_open() const { return file_.isOpen(); }
    QString error() const { return error_; }
    QFile& file() { return file_; }
    const std::filesystem::path& staged_path() const { return staged_; }

    // Flushes and syncs the file and closes it; it keeps its staged name, so a
    // check can run it before commit().
    bool finish(bool executable);
    // Moves the finished file over the final name. With `keep_previous`, the
    // file that was there stays as `previous` (a second name of it, made before
    // the move, so the final name never goes missing).
    bool commit(const std::filesystem::path& previous = {});

private:
    std::filesystem::path final_;
    std::filesystem::path staged_;
    QFile file_;
    QString error_;
    bool committed_ = false;
};

// Syncs the folder's entry list, so that a rename in it survives a power cut.
void sync_folder(const std::filesystem::path& folder);

}  // namespace corvalt::platform
