// Makes and tries the save folder at the start of a run.
#include "download/run/save_folder.h"

#include "platform/fs_path.h"
#include "platform/write_probe.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace corvalt {

namespace {

const QString kChooseAnother = QStringLiteral("Choose another save path.");

}  // namespace

QString folder_trouble_text(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return QStringLiteral("permission denied");
        case ENOTDIR:
        case EEXIST:
            return QStringLiteral("a file is in the way where a folder should be");
        case EROFS:
            return QStringLiteral("the disk is read-only");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("the disk is full");
        case ENOENT:
            // What mkdir says in a system folder such as /proc.
            return QStringLiteral("no folder can be made there");
        case ELOOP:
            return QStringLiteral("its links lead round in a circle");
        case ENAMETOOLONG:
            return QStringLiteral("the name is too long");
        default: {
            QString text = QString::fromLocal8Bit(std::strerror(error));
            if (!text.isEmpty()) {
                text[0] = text[0].toLower();
            }
            return text;
        }
    }
}

std::optional<QString> save_folder_refusal(const QString& save_path) {
    const std::filesystem::path folder =
        save_path.isEmpty() ? std::filesystem::path(".") : platform::to_fs_path(save_path);
    const QString shown = platform::to_display(folder);
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        return QStringLiteral("Cannot create the folder %1: it is a file, not a folder. %2")
            .arg(shown, kChooseAnother);
    }
    error.clear();
    std::filesystem::create_directories(folder, error);
    if (error) {
        return QStringLiteral("Cannot create the folder %1: %2. %3")
            .arg(shown, folder_trouble_text(error.value()), kChooseAnother);
    }
    if (const int probe = platform::write_probe_error(folder); probe != 0) {
        return QStringLiteral("Cannot write into the folder %1: %2. %3")
            .arg(shown, folder_trouble_text(probe), kChooseAnother);
    }
    return std::nullopt;
}

}  // namespace corvalt
