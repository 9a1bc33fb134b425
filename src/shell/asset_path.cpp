// Finds the program's resource folder, installed or in a build tree.
#include "shell/asset_path.h"

#include <QCoreApplication>
#include <QDir>

namespace corvalt {

QString resource_folder_for(const QString& executable_dir) {
    const QString clean = QDir::cleanPath(executable_dir);
    if (QDir(clean).dirName() == QLatin1String("bin")) {
        return QDir::cleanPath(clean + QLatin1String("/../share/corvalt"));
    }
    return clean;
}

}  // namespace corvalt

QString get_asset_path(const QString& relative_path) {
    static const QString folder =
        corvalt::resource_folder_for(QCoreApplication::applicationDirPath());
    return folder + QLatin1Char('/') + relative_path;
}
