// Why the player cannot play a file, in the program's own words.
#include "library/playback_problem.h"

#include "id3/id3v2_reader.h"
#include "id3/mpeg_probe.h"
#include "platform/file_kind_name.h"
#include "platform/fs_path.h"
#include "platform/regular_file.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace corvalt::library {

namespace {

QString unreadable(const QString& name, int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("%1 is no longer there").arg(name);
        case EACCES:
        case EPERM:
            return QStringLiteral("%1 cannot be read: you have no permission to read it").arg(name);
        case EIO:
            return QStringLiteral("%1 cannot be read: the drive reports an error").arg(name);
        default:
            return QStringLiteral("%1 cannot be read (%2)")
                .arg(name, QString::fromLocal8Bit(std::strerror(error)).toLower());
    }
}

}  // namespace

QString playback_problem(const std::filesystem::path& file, bool has_output) {
    const QString name = platform::to_display(file.filename());
    if (!has_output) {
        return QStringLiteral(
                   "%1 cannot be played: Corvalt found no sound output when it started. "
                   "Connect a sound device, then start Corvalt again")
            .arg(name);
    }
    struct stat info {};
    int error = 0;
    const platform::Fd fd(platform::open_regular_file(file, info, error));
    if (fd.get() < 0) {
        return error != 0 ? unreadable(name, error)
                          : QStringLiteral("%1 is %2, not an MP3 file")
                                .arg(name, platform::file_kind_name(info.st_mode));
    }
    if (info.st_size == 0) {
        return QStringLiteral("%1 is empty").arg(name);
    }
    const long long after_tag = id3v2::tag_extent(fd.get()).end;
    if (after_tag > info.st_size) {
        return QStringLiteral("%1 is cut off").arg(name);
    }
    const auto fault = id3v2::mpeg_audio_fault(fd.get(), after_tag, info.st_size);
    if (fault == id3v2::MpegAudioFault::NoAudio) {
        return QStringLiteral("%1 holds no MPEG audio that can be played").arg(name);
    }
    if (fault == id3v2::MpegAudioFault::CutOff) {
        return QStringLiteral("%1 is cut off").arg(name);
    }
    return QStringLiteral("%1 holds MPEG audio that the player cannot decode").arg(name);
}

}  // namespace corvalt::library
