// Makes, mounts and lets go of the loop-device file systems of the tests.
#include "loop_disk.h"

#include <fcntl.h>
#include <unistd.h>
#include <QProcess>
#include <algorithm>

namespace corvalt::test {

namespace {

QString text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

std::optional<QString> run_tool(const QString& program, const QStringList& arguments,
                                std::initializer_list<int> good, int timeout_ms) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(5000);
        return QStringLiteral("%1 did not end").arg(program);
    }
    if (process.exitStatus() != QProcess::NormalExit ||
        std::find(good.begin(), good.end(), process.exitCode()) == good.end()) {
        return QStringLiteral("%1 failed (%2): %3")
            .arg(program)
            .arg(process.exitCode())
            .arg(QString::fromLocal8Bit(process.readAllStandardError()));
    }
    return std::nullopt;
}

LoopDisk::~LoopDisk() {
    unmount();
}

std::optional<QString> LoopDisk::sized_image(const std::filesystem::path& image, int megabytes) {
    const int fd = ::open(image.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(megabytes) << 20) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return sized ? std::nullopt : std::optional(QStringLiteral("cannot make the image"));
}

std::optional<QString> LoopDisk::make_ext4(const std::filesystem::path& image,
                                           const std::filesystem::path& point, int megabytes,
                                           const QString& options) {
    if (auto why = sized_image(image, megabytes)) {
        return why;
    }
    if (auto why = run_tool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), text(image)})) {
        return why;
    }
    return mount_ext4(image, point, options);
}

std::optional<QString> LoopDisk::mount_ext4(const std::filesystem::path& image,
                                            const std::filesystem::path& point,
                                            const QString& options) {
    point_ = point;
    std::filesystem::create_directories(point);
    const QString all =
        QStringLiteral("loop") + (options.isEmpty() ? QString() : QLatin1Char(',') + options);
    auto why =
        run_tool(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext4"),
                                           QStringLiteral("-o"), all, text(image), text(point)});
    mounted_ = !why;
    return why;
}

std::optional<QString> LoopDisk::make_exfat(const std::filesystem::path& image,
                                            const std::filesystem::path& point, int megabytes) {
    if (auto why = sized_image(image, megabytes)) {
        return why;
    }
    if (auto why = run_tool(QStringLiteral("mkfs.exfat"), {text(image)})) {
        return why;
    }
    QProcess losetup;
    losetup.start(QStringLiteral("losetup"),
                  {QStringLiteral("-f"), QStringLiteral("--show"), text(image)});
    if (!losetup.waitForFinished(10000) || losetup.exitCode() != 0) {
        return QStringLiteral("losetup: ") + QString::fromLocal8Bit(losetup.readAllStandardError());
    }
    loop_ = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
    point_ = point;
    std::filesystem::create_directories(point);
    auto why = run_tool(QStringLiteral("mount.exfat-fuse"), {loop_, text(point)});
    mounted_ = !why;
    return why;
}

std::optional<QString> LoopDisk::make_tmpfs(const std::filesystem::path& point,
                                            const QString& size) {
    point_ = point;
    std::filesystem::create_directories(point);
    auto why = run_tool(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=") + size, QStringLiteral("tmpfs"), text(point)});
    mounted_ = !why;
    return why;
}

std::optional<QString> LoopDisk::remount(const QString& options) {
    return run_tool(QStringLiteral("mount"),
                    {QStringLiteral("-o"), QStringLiteral("remount,") + options, text(point_)});
}

std::optional<QString> LoopDisk::unmount() {
    std::optional<QString> why;
    if (mounted_) {
        why = run_tool(QStringLiteral("umount"), {text(point_)});
        if (why) {
            run_tool(QStringLiteral("umount"), {QStringLiteral("-l"), text(point_)});
        }
        mounted_ = false;
    }
    if (!loop_.isEmpty()) {
        run_tool(QStringLiteral("losetup"), {QStringLiteral("-d"), loop_});
        loop_.clear();
    }
    return why;
}

}  // namespace corvalt::test
