// Build-time tool: writes the icon in every size into a hicolor icon theme tree.
#include "shell/icon_set.h"

#include <QDir>
#include <QImageReader>
#include <QString>
#include <cstdio>

// make_icon_sizes SOURCE.png THEME_DIR NAME writes THEME_DIR/NxN/apps/NAME.png.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE.png THEME_DIR NAME\n", argv[0]);
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const QImage source = reader.read();
    if (source.isNull()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    for (const int size : corvalt::kIconSizes) {
        const QString folder =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        const QString file =
            folder + QLatin1Char('/') + QString::fromLocal8Bit(argv[3]) + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !corvalt::icon_at(source, size).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
