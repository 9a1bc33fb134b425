// The icon's sizes made from one picture: fitted, centred, its colours kept.
#include "shell/icon_set.h"

#include <gtest/gtest.h>

#include <QColor>

namespace {

// A picture that is not square, half transparent, as a replaced asset may be.
TEST(IconSet, AnyPictureIsFittedIntoTheSquareWithItsColoursKept) {
    QImage source(48, 40, QImage::Format_ARGB32);
    source.fill(QColor(255, 0, 0, 128));
    for (const int size : corvalt::kIconSizes) {
        SCOPED_TRACE(size);
        const QImage icon = corvalt::icon_at(source, size);
        ASSERT_EQ(icon.size(), QSize(size, size));
        const QColor middle = icon.pixelColor(size / 2, size / 2);
        EXPECT_EQ(middle.red(), 255);
        EXPECT_EQ(middle.green(), 0);
        EXPECT_NEAR(middle.alpha(), 128, 2);
        // The picture's height is 5/6 of its width: the bands above and below stay clear.
        const int band = size / 12;
        if (band > 1) {
            EXPECT_EQ(icon.pixelColor(size / 2, 0).alpha(), 0);
            EXPECT_EQ(icon.pixelColor(size / 2, size - 1).alpha(), 0);
        }
    }
    const QIcon set = corvalt::icon_set(source);
    EXPECT_EQ(set.availableSizes().front(), source.size());
    EXPECT_EQ(set.availableSizes().size(), static_cast<qsizetype>(corvalt::kIconSizes.size() + 1));
}

}  // namespace
