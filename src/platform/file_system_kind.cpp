// Tells the file systems that keep to Windows names by their statfs() kind.
#include "platform/file_system_kind.h"

#include <sys/vfs.h>

namespace corvalt::platform {

NameRules name_rules_of_kind(unsigned long f_type) {
    switch (f_type) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // XFS
        case 0x9123683EUL:  // btrfs
        case 0x01021994UL:  // tmpfs
            return NameRules::Posix;
        case 0x4d44UL:      // FAT
        case 0x2011BAB0UL:  // exFAT
        case 0x5346544eUL:  // NTFS
        case 0x7366746eUL:  // NTFS (ntfs3)
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
            return NameRules::Windows;
        case 0x65735546UL:  // FUSE
            return NameRules::Fuse;
        default:
            return NameRules::Unknown;
    }
}

bool keeps_windows_names(const std::filesystem::path& path) {
    std::filesystem::path at = path;
    struct statfs info {};
    while (::statfs(at.empty() ? "." : at.c_str(), &info) != 0) {
        if (at.empty() || at == at.parent_path()) {
            return false;  // not even the top exists: nothing to tell by
        }
        at = at.parent_path();
    }
    const NameRules rules = name_rules_of_kind(static_cast<unsigned long>(info.f_type));
    return rules == NameRules::Windows || rules == NameRules::Fuse;
}

}  // namespace corvalt::platform
