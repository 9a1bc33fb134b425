// Takes one file out of a zip archive.
#include "platform/zip_entry.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>
#include <QIODevice>
#include <memory>

namespace corvalt::platform {

namespace {

// Streams one named member of a zip archive into a device and insists that its name occurs exactly
// once. extract_zip_entry rewinds the descriptor, walks the headers in order and hands the first
// match to copy_data, which reads that entry's data from the same reader. The answer is true only
// once the end of the archive is reached, so a false may come after bytes have already gone to the
// output.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

constexpr size_t kBlockSize = 64 * 1024;

bool copy_data(archive* reader, const QString& entry_name, QIODevice& out, qint64 max_bytes,
               QString* error) {
    qint64 written = 0;
    char buffer[kBlockSize];
    for (;;) {
        const la_ssize_t size = archive_read_data(reader, buffer, sizeof buffer);
        if (size == 0) {
            return true;
        }
        if (size < 0) {
            *error = QString::fromLocal8Bit(archive_error_string(reader));
            return false;
        }
        // Counting comes before writing, so the output never receives more than max_bytes, while
        // an entry of exactly that size passes. With a limit of 100000, a first full block of
        // 65536 is written; a second full one makes 131072 and is refused.
        written += size;
        if (written > max_bytes) {
            *error = QStringLiteral("%1 is larger than %2 bytes").arg(entry_name).arg(max_bytes);
            return false;
        }
        if (out.write(buffer, size) != size) {
            *error = out.errorString();
            return false;
        }
    }
}

}  // namespace

bool extract_zip_entry(int archive_fd, const QString& entry_name, QIODevice& out, qint64 max_bytes,
                       QString* error) {
    const std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    if (::lseek(archive_fd, 0, SEEK_SET) != 0 ||
        archive_read_open_fd(reader.get(), archive_fd, kBlockSize) != ARCHIVE_OK) {
        *error = QString::fromLocal8Bit(archive_error_string(reader.get()));
        return false;
    }
    // Every entry is looked at, so that a second one of that name is found
    // however far behind the first it comes.
    bool found = false;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            if (!found) {
                *error = QStringLiteral("the archive holds no %1").arg(entry_name);
            }
            return found;
        }
        // Only ARCHIVE_OK goes on: a header that libarchive merely warns about (ARCHIVE_WARN) ends
        // the extraction too.
        if (status != ARCHIVE_OK) {
            *error = QString::fromLocal8Bit(archive_error_string(reader.get()));
            return false;
        }
        // The whole stored path is compared, so a file of that name inside a folder does not
        // match.
        if (QString::fromUtf8(archive_entry_pathname(entry)) != entry_name) {
            continue;
        }
        if (found) {
            *error = QStringLiteral("the archive holds more than one %1").arg(entry_name);
            return false;
        }
        if (archive_entry_filetype(entry) != AE_IFREG) {
            *error = QStringLiteral("%1 in the archive is not a plain file").arg(entry_name);
            return false;
        }
        found = true;
        if (!copy_data(reader.get(), entry_name, out, max_bytes, error)) {
            return false;
        }
    }
}

}  // namespace corvalt::platform
