// The program's icon in every size, from its one source picture.
#include "shell/icon_set.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace corvalt {

namespace {

// How much of the difference to its neighbours a pixel gains.
constexpr float kSharpening = 0.2F;

// A light unsharp mask over the four neighbours, in premultiplied colour, so
// that transparent pixels lend no colour to the edge.
QImage sharpened(const QImage& image) {
    QImage out = image.copy();
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        const auto* above = reinterpret_cast<const QRgb*>(image.constScanLine(std::max(0, y - 1)));
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* below =
            reinterpret_cast<const QRgb*>(image.constScanLine(std::min(h - 1, y + 1)));
        auto* target = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb around[] = {above[x], below[x], row[std::max(0, x - 1)],
                                   row[std::min(w - 1, x + 1)]};
            // The byte at `shift` of each pixel: 24 alpha, 16 red, 8 green, 0 blue.
            const auto channel = [&](int shift) {
                const auto part = [shift](QRgb pixel) {
                    return static_cast<float>((pixel >> shift) & 0xFF);
                };
                float sum = 0;
                for (const QRgb pixel : around) {
                    sum += part(pixel);
                }
                const float own = part(row[x]);
                return static_cast<int>(own + kSharpening * (4 * own - sum) + 0.5F);
            };
            const int alpha = std::clamp(channel(24), 0, 255);
            const auto colour = [&](int shift) { return std::clamp(channel(shift), 0, alpha); };
            target[x] = qRgba(colour(16), colour(8), colour(0), alpha);
        }
    }
    return out;
}

}  // namespace

QImage icon_at(const QImage& source, int size) {
    const QImage picture = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage scaled = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.width() < picture.width()) {
        scaled = sharpened(scaled);
    }
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    painter.end();
    return square.convertToFormat(QImage::Format_ARGB32);
}

QIcon icon_set(const QImage& source) {
    QIcon icon(QPixmap::fromImage(source));
    for (const int size : kIconSizes) {
        if (QSize(size, size) != source.size()) {
            icon.addPixmap(QPixmap::fromImage(icon_at(source, size)));
        }
    }
    return icon;
}

}  // namespace corvalt
