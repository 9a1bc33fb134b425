// Moves the program's own damaged files to the trash and says what became of each.
#include "download/run/damaged_files.h"

#include "download/report/run_lines.h"
#include "platform/fs_path.h"
#include "platform/trash.h"

#include <system_error>

namespace corvalt {

void settle_damaged_files(const std::filesystem::path& folder, const std::vector<FolderFile>& files,
                          const std::vector<int>& damaged,
                          const std::function<void(const QString&)>& log) {
    for (const int index : damaged) {
        const FolderFile& file = files[static_cast<size_t>(index)];
        if (!file.own_damaged()) {
            log(damaged_file_line(file.name, *file.fault, DamagedFate::Stays));
            continue;
        }
        try {
            platform::trash_or_delete(folder / platform::to_fs_path(file.name));
            log(damaged_file_line(file.name, *file.fault, DamagedFate::Trashed));
        } catch (const std::system_error& error) {
            log(damaged_file_line(file.name, *file.fault, DamagedFate::CouldNotTrash,
                                  QString::fromLocal8Bit(error.code().message())));
        }
    }
}

}  // namespace corvalt
