#pragma once

#include <QString>

namespace corvalt::platform {

// How the file system of a folder tells two names apart: FAT, exFAT, NTFS and
// SMB shares take "Intro" and "INTRO" for one name, and some file systems take
// the composed and decomposed forms of a letter for one.
struct NameComparison {
    bool ignores_case = false;
    bool normalises = false;

    // What two names that the folder takes for one have in common.
    QString key(const QString& name) const;
};

// Found by a short-lived probe file in the folder open at `folder_fd`, or, when
// none can be made there, from the kind of its file system.
NameComparison name_comparison_of(int folder_fd);

}  // namespace corvalt::platform
