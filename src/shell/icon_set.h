#pragma once

#include <QIcon>
#include <QImage>
#include <array>

namespace corvalt {

// The sizes, in pixels, that the program's icon is made in: those the
// desktop's icon themes and window managers ask for.
inline constexpr std::array<int, 9> kIconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

// `source` drawn in a square of `size` pixels: scaled to fit and centred, the
// rest transparent. Made smaller, it is sharpened a little, so that the lines
// of a small icon stay crisp where averaging would blur them.
QImage icon_at(const QImage& source, int size);

// The window's icon: `source` as it is, which comes first, and every size.
QIcon icon_set(const QImage& source);

}  // namespace corvalt
