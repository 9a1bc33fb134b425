// Converts between file names as bytes and the window's text.
#include "platform/fs_path.h"

#include <QFile>

namespace corvalt::platform {

std::filesystem::path to_fs_path(const QString& text) {
    return std::filesystem::path(QFile::encodeName(text).toStdString());
}

QString to_display(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace corvalt::platform
