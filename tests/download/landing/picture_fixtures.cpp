// Makes the tests' pictures with QPainter, each in the format a video's picture comes in.
#include "picture_fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <stdexcept>

namespace corvalt::test {

namespace {

// An album cover: blocks of colour with fine lines and rings, detail all over.
QImage cover(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(40, 60, 90));
    QRandomGenerator random(7);
    QPainter painter(&image);
    for (int i = 0; i < 60; ++i) {
        const int x = random.bounded(side);
        const int y = random.bounded(side);
        painter.fillRect(x, y, random.bounded(side / 4) + 4, random.bounded(side / 4) + 4,
                         QColor::fromRgb(random.generate() | 0xFF000000));
    }
    painter.setPen(QPen(Qt::white, 2));
    for (int y = 0; y < side; y += 12) {
        painter.drawLine(0, y, side, y + side / 3);
    }
    for (int x = side / 8; x < side; x += side / 4) {
        painter.drawEllipse(QPoint(x, side / 2), side / 10, side / 10);
    }
    return image;
}

QImage on_bars(const QSize& size, const QColor& bars) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(bars);
    QPainter painter(&image);
    painter.drawImage((size.width() - size.height()) / 2, 0, cover(size.height()));
    return image;
}

// The cover filling the frame, blurred as YouTube's music uploads have it, with
// the cover itself in the middle.
QImage on_blur(const QSize& size) {
    const QImage filled =
        cover(size.width())
            .copy(0, (size.width() - size.height()) / 2, size.width(), size.height());
    QImage image = filled.scaled(size / 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    painter.drawImage((size.width() - size.height()) / 2, 0, cover(size.height()));
    return image;
}

// A checkerboard to the very edges, the cover in the middle: nothing to cut.
QImage detailed(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < size.height(); y += 16) {
        for (int x = 0; x < size.width(); x += 16) {
            painter.fillRect(x, y, 16, 16, ((x + y) / 16) % 2 ? Qt::white : Qt::darkRed);
        }
    }
    painter.drawImage((size.width() - size.height()) / 2, 0, cover(size.height()));
    return image;
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(92);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) {
        throw std::runtime_error("cannot write a test picture: " +
                                 writer.errorString().toStdString());
    }
    return bytes;
}

}  // namespace

std::vector<PictureFixture> picture_fixtures() {
    QImage png = cover(600);
    png.setText(QStringLiteral("Comment"), QStringLiteral("made by the test"));
    return {
        {"bars.jpg", encoded(on_bars({1280, 720}, Qt::black), "jpeg"), {600, 600}, true},
        {"blurred.jpg", encoded(on_blur({1280, 720}), "jpeg"), {600, 600}, true},
        {"detailed.jpg", encoded(detailed({1280, 720}), "jpeg"), {600, 338}, false},
        {"square.png", encoded(png, "png"), {600, 600}, false},
        {"progressive.jpg",
         encoded(on_bars({1920, 1080}, Qt::white), "jpeg", true),
         {600, 600},
         true},
        {"small.webp", encoded(detailed({480, 270}), "webp"), {480, 270}, false},
    };
}

std::set<int> jpeg_markers(const QByteArray& jpeg) {
    std::set<int> markers;
    if (!jpeg.startsWith("\xFF\xD8")) {
        return markers;
    }
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        markers.insert(marker);
        if (marker == 0xDA) {
            break;
        }
        const int length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                           static_cast<unsigned char>(jpeg[at + 3]);
        at += 2 + length;
    }
    return markers;
}

}  // namespace corvalt::test
