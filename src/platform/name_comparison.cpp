// Tells how a folder's file system compares names: by case, by Unicode form.
#include "platform/name_comparison.h"

#include "platform/random_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace corvalt::platform {

namespace {

// The kinds of file system that ignore case, as statfs() names them.
bool case_blind_kind(int folder_fd) {
    struct statfs info {};
    if (::fstatfs(folder_fd, &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x4d44UL:      // FAT
        case 0x2011BAB0UL:  // exFAT
        case 0x5346544eUL:  // NTFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
            return true;
        default:
            return false;
    }
}

bool exists(int folder_fd, const QString& name) {
    struct stat info {};
    return ::fstatat(folder_fd, name.toUtf8().constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

QString NameComparison::key(const QString& name) const {
    QString key = normalises || ignores_case ? name.normalized(QString::NormalizationForm_C) : name;
    return ignores_case ? key.toCaseFolded() : key;
}

NameComparison name_comparison_of(int folder_fd) {
    // A name in lower case with a decomposed "é", looked up in upper case and composed.
    const QString stem =
        QStringLiteral(".corvalt-names-%1-").arg(QString::fromStdString(random_name_part(8)));
    const QString probe = stem + QStringLiteral("x") + QStringLiteral("e\u0301");
    const int fd = ::openat(folder_fd, probe.toUtf8().constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    NameComparison comparison;
    if (fd < 0) {
        comparison.ignores_case = case_blind_kind(folder_fd);
        return comparison;
    }
    ::close(fd);
    comparison.ignores_case = exists(folder_fd, stem + QStringLiteral("Xe\u0301"));
    comparison.normalises = exists(folder_fd, stem + QStringLiteral("x\u00e9"));
    ::unlinkat(folder_fd, probe.toUtf8().constData(), 0);
    return comparison;
}

}  // namespace corvalt::platform
