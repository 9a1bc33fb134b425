// The record of each tool file as it was when verified.
#include "tools/verified_record.h"

#include "platform/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QFile>
#include <algorithm>

namespace corvalt::tools {

namespace {

// Keeps a text list of verified tool files, one line per file: tool, version, size and SHA-256,
// parted by single spaces. read() loads it into a map by tool, add() puts in an entry, and write()
// stores the whole map; a change made with add() reaches the disk only through write(). match()
// hashes a file through measure() and looks for the same size and digest among the tool's entries.
const char kRecordName[] = "verified";
// Older entries than these go; the newest version always stays.
constexpr size_t kEntriesPerTool = 4;
constexpr qint64 kMaxRecordBytes = 64 * 1024;

}  // namespace

std::optional<VerifiedFile> measure(const platform::PrivateFolder& folder,
                                    const std::string& name) {
    const int fd = folder.open_file(name, O_RDONLY);
    if (fd < 0) {
        return std::nullopt;
    }
    QFile file;
    struct stat info {};
    // The type is checked on the open descriptor, not by name, so the file tested is the one then
    // hashed. After a successful open the QFile owns the descriptor and closes it; until then it
    // must be closed by hand.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return std::nullopt;
    }
    // The version stays null, as the content alone does not tell it; match() returns the recorded
    // entry, which has one.
    return VerifiedFile{QVersionNumber(), info.st_size, hash.result().toHex()};
}

VerifiedRecord VerifiedRecord::read(const platform::PrivateFolder& folder) {
    VerifiedRecord record;
    const int fd = folder.open_file(kRecordName, O_RDONLY);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return record;
    }
    for (const QByteArray& line : file.read(kMaxRecordBytes).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        bool number = false;
        // value() gives an empty field when the line is too short, so the count can be checked
        // afterwards. The empty piece after the last newline is dropped that way.
        const qint64 size = fields.value(2).toLongLong(&number);
        const QVersionNumber version =
            QVersionNumber::fromString(QString::fromLatin1(fields.value(1)));
        if (fields.size() != 4 || !number || version.isNull() || fields[3].size() != 64) {
            continue;
        }
        record.tools_[fields[0].toStdString()].push_back({version, size, fields[3].toLower()});
    }
    return record;
}

bool VerifiedRecord::write(const platform::PrivateFolder& folder) const {
    platform::StagedFile staged(folder, kRecordName);
    if (!staged.is_open()) {
        return false;
    }
    QByteArray text;
    for (const auto& [tool, files] : tools_) {
        for (const VerifiedFile& file : files) {
            text += QByteArray::fromStdString(tool) + ' ' + file.version.toString().toLatin1() +
                    ' ' + QByteArray::number(file.size) + ' ' + file.sha256 + '\n';
        }
    }
    // The order matters: commit() is reached only when every byte was written and finish()
    // succeeded.
    return staged.file().write(text) == text.size() && staged.finish(false) && staged.commit();
}

std::optional<VerifiedFile> VerifiedRecord::match(const platform::PrivateFolder& folder,
                                                  const std::string& tool,
                                                  const std::string& name) const {
    const auto files = tools_.find(tool);
    if (files == tools_.end()) {
        return std::nullopt;
    }
    const auto found = measure(folder, name);
    if (!found) {
        return std::nullopt;
    }
    for (const VerifiedFile& file : files->second) {
        if (file.size == found->size && file.sha256 == found->sha256) {
            return file;
        }
    }
    return std::nullopt;
}

void VerifiedRecord::add(const std::string& tool, const VerifiedFile& file) {
    std::vector<VerifiedFile>& files = tools_[tool];
    for (const VerifiedFile& known : files) {
        if (known.sha256 == file.sha256 && known.size == file.size) {
            return;  // a repair with the same file
        }
    }
    files.push_back(file);
    // newest() reads the front entry, so the order is newest first. With four entries, a newer
    // fifth moves to the front and the oldest falls off the end.
    std::stable_sort(files.begin(), files.end(), [](const VerifiedFile& a, const VerifiedFile& b) {
        return a.version > b.version;
    });
    if (files.size() > kEntriesPerTool) {
        files.resize(kEntriesPerTool);
    }
}

std::optional<QVersionNumber> VerifiedRecord::newest(const std::string& tool) const {
    const auto files = tools_.find(tool);
    if (files == tools_.end() || files->second.empty()) {
        return std::nullopt;
    }
    return files->second.front().version;
}

}  // namespace corvalt::tools
