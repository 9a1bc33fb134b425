// Tells how a folder's file system compares names: by case, by Unicode form.
#include "platform/name_comparison.h"

#include "platform/file_system_kind.h"
#include "platform/own_leftovers.h"
#include "platform/random_name.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <optional>

namespace corvalt::platform {

namespace {

constexpr unsigned long kFsCasefoldFlag = 0x40000000UL;  // FS_CASEFOLD_FL

// Whether a folder of a case-keeping kind is one that its file system was told
// to fold (ext4 and tmpfs can do it folder by folder).
bool folds_case(int folder_fd) {
    int flags = 0;  // the kernel writes an int, whatever the request's type says
    return ::ioctl(folder_fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (static_cast<unsigned long>(static_cast<unsigned>(flags)) & kFsCasefoldFlag) != 0;
}

// What the kind of the folder's file system tells, as statfs() names it;
// nothing for a kind that can be either (FUSE serves exFAT and NTFS alike,
// and kinds this list does not know).
std::optional<NameComparison> comparison_of_kind(int folder_fd) {
    struct statfs info {};
    if (::fstatfs(folder_fd, &info) != 0) {
        return std::nullopt;
    }
    switch (name_rules_of_kind(static_cast<unsigned long>(info.f_type))) {
        case NameRules::Posix:
            if (folds_case(folder_fd)) {
                return NameComparison{true, true};
            }
            return NameComparison{false, false};
        case NameRules::Windows:
            // key() puts names in one Unicode form whenever case is ignored.
            return NameComparison{true, false};
        case NameRules::Fuse:
        case NameRules::Unknown:
            return std::nullopt;
    }
    return std::nullopt;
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
    if (const auto known = comparison_of_kind(folder_fd)) {
        return *known;  // no probe file in the user's folder
    }
    // A name in lower case with a decomposed "é", looked up in upper case and composed.
    const QString stem =
        QString::fromUtf8(kNameProbePrefix.data(), static_cast<int>(kNameProbePrefix.size())) +
        QString::fromStdString(random_name_part(kLeftoverRandomLength)) + QLatin1Char('-');
    const QString probe = stem + QStringLiteral("x") + QStringLiteral("e\u0301");
    const int fd = ::openat(folder_fd, probe.toUtf8().constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    NameComparison comparison;
    if (fd < 0) {
        return comparison;
    }
    mark_in_use(fd);  // held while it is looked at, so no clearing run takes it
    comparison.ignores_case = exists(folder_fd, stem + QStringLiteral("Xe\u0301"));
    comparison.normalises = exists(folder_fd, stem + QStringLiteral("x\u00e9"));
    ::unlinkat(folder_fd, probe.toUtf8().constData(), 0);
    ::close(fd);
    return comparison;
}

}  // namespace corvalt::platform
