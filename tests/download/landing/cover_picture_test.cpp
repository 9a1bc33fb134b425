// The square rule and the cover's JPEG on the fixture pictures, and the
// pictures no cover can be made of.
#include "download/landing/cover_picture.h"
#include "picture_fixtures.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

namespace {

using corvalt::test::jpeg_markers;

TEST(CoverPicture, EachFixtureBecomesASmallBaselineCoverSquareOnlyWhereItIsSquareAtHeart) {
    for (const auto& fixture : corvalt::test::picture_fixtures()) {
        SCOPED_TRACE(fixture.name);
        QString why;
        const QImage picture = corvalt::read_picture(fixture.bytes, &why);
        ASSERT_FALSE(picture.isNull()) << why.toStdString();
        const QRect area = corvalt::cover_area(picture);
        EXPECT_EQ(area.width() == area.height() && area != picture.rect(), fixture.cropped);
        if (!fixture.cropped) {
            EXPECT_EQ(area, picture.rect());
        }

        const auto jpeg = corvalt::cover_picture(fixture.bytes, &why);
        ASSERT_TRUE(jpeg) << why.toStdString();
        EXPECT_LE(jpeg->size(), corvalt::kCoverBytes);
        const std::set<int> markers = jpeg_markers(*jpeg);
        EXPECT_TRUE(markers.count(0xC0)) << "no SOF0";
        for (const int other : {0xC1, 0xC2, 0xC3, 0xC9, 0xCA, 0xCB}) {
            EXPECT_FALSE(markers.count(other)) << std::hex << other;
        }
        EXPECT_FALSE(markers.count(0xE1)) << "EXIF";
        EXPECT_FALSE(markers.count(0xFE)) << "a comment";
        const QImage made = QImage::fromData(*jpeg, "JPEG");
        EXPECT_NEAR(made.width(), fixture.cover.width(), 1);
        EXPECT_NEAR(made.height(), fixture.cover.height(), 1);
    }
}

// A picture of noise does not fit in the size at quality 90; lower quality does.
TEST(CoverPicture, QualityIsLoweredUntilTheCoverFits) {
    QImage noise(600, 600, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, random.generate() | 0xFF000000);
        }
    }
    QByteArray at_ninety;
    QBuffer buffer(&at_ninety);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "JPEG", corvalt::kCoverQuality));
    ASSERT_GT(at_ninety.size(), corvalt::kCoverBytes);
    const QByteArray jpeg = corvalt::cover_jpeg(noise);
    EXPECT_FALSE(jpeg.isEmpty());
    EXPECT_LE(jpeg.size(), corvalt::kCoverBytes);
    EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(600, 600));
}

TEST(CoverPicture, WhatIsNoPictureSaysWhy) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("<html>Not Found</html>"),
                                    QByteArray("\xFF\xD8\xFF\xE0 cut short", 14)}) {
        QString why;
        EXPECT_FALSE(corvalt::cover_picture(bytes, &why)) << bytes.toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
}

}  // namespace
