// Tells the file systems that keep to Windows names by their statfs() kind.
#include "platform/file_system_kind.h"

#include <sys/vfs.h>

namespace corvalt::platform {

bool keeps_windows_names(const std::filesystem::path& path) {
    std::filesystem::path at = path;
    struct statfs info {};
    while (::statfs(at.empty() ? "." : at.c_str(), &info) != 0) {
        if (at.empty() || at == at.parent_path()) {
            return false;  // not even the top exists: nothing to tell by
        }
        at = at.parent_path();
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x4d44UL:      // FAT
        case 0x2011BAB0UL:  // exFAT
        case 0x5346544eUL:  // NTFS
        case 0x7366746eUL:  // NTFS (ntfs3)
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x65735546UL:  // FUSE
            return true;
        default:
            return false;
    }
}

}  // namespace corvalt::platform
