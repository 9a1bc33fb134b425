// Names the kinds of files that are not regular ones, in the user's words.
#include "platform/file_kind_name.h"

namespace corvalt::platform {

QString file_kind_name(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a named pipe");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("a device");
    }
    return QStringLiteral("a special file");
}

}  // namespace corvalt::platform
