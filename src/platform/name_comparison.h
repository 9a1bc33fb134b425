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

// Told by the kind of file system of the folder open at `folder_fd` where the
// kind answers it; else found by a short-lived hidden probe file in the folder
// (see own_leftovers.h), or taken as case-keeping when none can be made there.
NameComparison name_comparison_of(int folder_fd);

}  // namespace corvalt::platform
