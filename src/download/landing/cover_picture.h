#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <optional>

// A video's picture made into the front cover every reader shows: square where
// the picture is square at heart, a small baseline JPEG without metadata.
namespace corvalt {

// The picture in `bytes` (JPEG, PNG, WebP or any format Qt reads), turned as
// its orientation says; a null image with the reason in `why` when it cannot
// be read.
QImage read_picture(const QByteArray& bytes, QString* why);

// The part of `picture` that the cover shows. A picture about 16:9 whose side
// bands are one colour (bars around an album cover) or a blurred copy of its
// middle (much less fine detail than the middle) is cut to its centre square;
// any other is kept whole, an already square one too.
QRect cover_area(const QImage& picture);

// The cover as a baseline JPEG (never progressive) with no text or other
// metadata: its longest side at most kCoverSide pixels, never scaled up,
// quality kCoverQuality, lowered step by step until it is at most
// kCoverBytes. Transparency is shown on white.
inline constexpr int kCoverSide = 600;
inline constexpr int kCoverQuality = 90;
inline constexpr int kCoverBytes = 150 * 1024;
QByteArray cover_jpeg(const QImage& picture);

// cover_jpeg() of cover_area() of the picture in `bytes`, or nothing with `why`.
std::optional<QByteArray> cover_picture(const QByteArray& bytes, QString* why);

}  // namespace corvalt
