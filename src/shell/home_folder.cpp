// The save folder's start value.
#include "shell/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>

namespace corvalt {

// Works out the save path's start value and the user's home and configuration folders from the
// environment, with the password database as the fallback for the home folder.
QString default_save_path(const QString& home) {
    if (home.isEmpty()) {
        return QStringLiteral("~/Downloads");
    }
    QString base = home;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    // The loop keeps the last character, so a home of "/" arrives here whole; clearing it gives
    // "/Downloads" instead of "//Downloads". A home of "/home/u//" gives "/home/u/Downloads".
    if (base == QLatin1String("/")) {
        base.clear();
    }
    return base + QStringLiteral("/Downloads");
}

QString user_home_folder() {
    const QByteArray env = qgetenv("HOME");
    if (!env.isEmpty()) {
        return QFile::decodeName(env);
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return QFile::decodeName(entry->pw_dir);
    }
    return QString();
}

QString user_config_folder() {
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    return folder.startsWith(QLatin1Char('/')) ? folder : QString();
}

}  // namespace corvalt
