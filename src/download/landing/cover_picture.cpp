// The square rule and the JPEG encoding of a video's picture as an MP3's cover.
#include "download/landing/cover_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvalt {

namespace {

// Sides this close count as equal: a picture of 600×598 is square.
constexpr double kSquareSlack = 0.02;
// 16:9 is 1.78; pictures of 1.70 to 1.85 are taken for it (854×480, 1280×720, 640×360).
constexpr double kWidestRatio = 1.85;
constexpr double kNarrowestRatio = 1.70;
// The bands are measured on a copy this high, which evens out the JPEG's own
// noise and keeps the measure quick.
constexpr int kMeasureHeight = 360;
// Left out at each band's inner edge, where a cover's shadow or the JPEG's
// ringing around the cover's edge would count as detail.
constexpr double kEdgeMargin = 0.03;
// A band is one colour when its pixels are on average this close to its mean
// (in 0-255 per channel), JPEG noise included.
constexpr double kFlatDeviation = 4.0;
// A band is blurred when its fine detail (mean absolute Laplacian of the
// luma) is below this share of the middle's. Blurred bands come to 0.1-0.25
// of it, the JPEG's noise setting the floor, however strong the blur; pictures
// with detail to their edges (text, texture, a checkerboard) to about 1.
constexpr double kBlurredShare = 0.5;
// A middle with no more detail than the JPEG's noise says nothing about its bands.
constexpr double kLeastDetail = 2.0;
constexpr int kLowestQuality = 40;
constexpr int kQualityStep = 5;

bool is_square(const QSize& size) {
    return std::abs(size.width() - size.height()) <=
           kSquareSlack * std::max(size.width(), size.height());
}

bool is_sixteen_by_nine(const QSize& size) {
    const double ratio = static_cast<double>(size.width()) / size.height();
    return ratio >= kNarrowestRatio && ratio <= kWidestRatio;
}

struct Band {
    double deviation = 0;  // mean absolute difference from the band's mean colour
    double detail = 0;     // mean absolute Laplacian of the luma
};

int luma(QRgb pixel) {
    return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
}

Band measure(const QImage& image, int left, int right) {
    Band band;
    const int top = 1;
    const int bottom = image.height() - 1;
    left = std::max(left, 1);
    right = std::min(right, image.width() - 1);
    if (right <= left || bottom <= top) {
        return band;
    }
    double red = 0, green = 0, blue = 0, detail = 0;
    const double count = static_cast<double>(right - left) * (bottom - top);
    for (int y = top; y < bottom; ++y) {
        const auto* above = reinterpret_cast<const QRgb*>(image.constScanLine(y - 1));
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* below = reinterpret_cast<const QRgb*>(image.constScanLine(y + 1));
        for (int x = left; x < right; ++x) {
            red += qRed(line[x]);
            green += qGreen(line[x]);
            blue += qBlue(line[x]);
            detail += std::abs(4 * luma(line[x]) - luma(line[x - 1]) - luma(line[x + 1]) -
                               luma(above[x]) - luma(below[x]));
        }
    }
    band.detail = detail / count;
    const double mean[] = {red / count, green / count, blue / count};
    double deviation = 0;
    for (int y = top; y < bottom; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = left; x < right; ++x) {
            deviation += std::abs(qRed(line[x]) - mean[0]) + std::abs(qGreen(line[x]) - mean[1]) +
                         std::abs(qBlue(line[x]) - mean[2]);
        }
    }
    band.deviation = deviation / (3 * count);
    return band;
}

bool square_at_heart(const QImage& picture) {
    QImage image = picture.height() > kMeasureHeight
                       ? picture.scaledToHeight(kMeasureHeight, Qt::SmoothTransformation)
                       : picture;
    image = image.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    const int margin = static_cast<int>(std::lround(kEdgeMargin * height));
    const int centre_left = (width - height) / 2;
    const int centre_right = centre_left + height;
    const Band left = measure(image, 0, centre_left - margin);
    const Band right = measure(image, centre_right + margin, width);
    if (left.deviation <= kFlatDeviation && right.deviation <= kFlatDeviation) {
        return true;
    }
    const Band centre = measure(image, centre_left + margin, centre_right - margin);
    return centre.detail >= kLeastDetail && left.detail <= kBlurredShare * centre.detail &&
           right.detail <= kBlurredShare * centre.detail;
}

QByteArray jpeg_of(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(false);
    writer.setOptimizedWrite(true);
    if (!writer.write(image)) {
        return {};
    }
    return bytes;
}

}  // namespace

QImage read_picture(const QByteArray& bytes, QString* why) {
    if (bytes.isEmpty()) {
        *why = QStringLiteral("it is empty");
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        *why = reader.errorString();
        return {};
    }
    return image;
}

QRect cover_area(const QImage& picture) {
    const QRect whole = picture.rect();
    if (picture.isNull() || is_square(picture.size()) || !is_sixteen_by_nine(picture.size()) ||
        !square_at_heart(picture)) {
        return whole;
    }
    return QRect((picture.width() - picture.height()) / 2, 0, picture.height(), picture.height());
}

QByteArray cover_jpeg(const QImage& picture) {
    QImage fitted = picture;
    if (std::max(picture.width(), picture.height()) > kCoverSide) {
        fitted =
            picture.scaled(kCoverSide, kCoverSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // A new image of the pixels alone: no text, colour profile or other
    // metadata of the picture's reaches the JPEG.
    QImage plain(fitted.size(), QImage::Format_RGB32);
    plain.fill(Qt::white);
    {
        QPainter painter(&plain);
        painter.drawImage(0, 0, fitted);
    }
    QByteArray jpeg;
    for (int quality = kCoverQuality; quality >= kLowestQuality; quality -= kQualityStep) {
        jpeg = jpeg_of(plain, quality);
        if (jpeg.size() <= kCoverBytes) {
            break;
        }
    }
    return jpeg;
}

std::optional<QByteArray> cover_picture(const QByteArray& bytes, QString* why) {
    const QImage picture = read_picture(bytes, why);
    if (picture.isNull()) {
        return std::nullopt;
    }
    const QByteArray jpeg = cover_jpeg(picture.copy(cover_area(picture)));
    if (jpeg.isEmpty()) {
        *why = QStringLiteral("it could not be made into a JPEG");
        return std::nullopt;
    }
    return jpeg;
}

}  // namespace corvalt
