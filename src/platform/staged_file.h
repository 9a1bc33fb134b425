#pragma once

#include "platform/private_folder.h"

#include <QFile>
#include <QString>
#include <filesystem>
#include <string>

namespace corvalt::platform {

// A new file written beside its final name and moved there only when it is
// complete and on disk, so that a kill at any moment leaves either the old file
// or the new one under the final name, never a part of one.
class StagedFile {
public:
    // Creates "<final>.part-XXXXXX" in `folder` (which must outlive this),
    // readable and writable by the owner alone and closed on exec, so that no
    // program started meanwhile holds it open for writing.
    StagedFile(const PrivateFolder& folder, std::string final_name);
    // Removes the staged file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool is_open() const { return file_.isOpen(); }
    QString error() const { return error_; }
    QFile& file() { return file_; }
    const std::string& staged_name() const { return staged_; }
    std::filesystem::path staged_path() const { return folder_.path_of(staged_); }

    // Flushes and syncs the file and closes it; it keeps its staged name, so a
    // check can run it before commit().
    bool finish(bool executable);
    // Moves the finished file over the final name. With `previous`, the file
    // that was there stays under that name (a second name of it, made before
    // the move, so the final name never goes missing).
    bool commit(const std::string& previous = {});

private:
    const PrivateFolder& folder_;
    std::string final_;
    std::string staged_;
    QFile file_;
    QString error_;
    bool committed_ = false;
};

}  // namespace corvalt::platform
