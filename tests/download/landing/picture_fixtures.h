// Pictures as videos have them, made by the tests, and how a cover made of each must look.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <set>
#include <vector>

namespace corvalt::test {

struct PictureFixture {
    const char* name;      // its file's name, the extension telling the format
    QByteArray bytes;      // the file
    QSize cover;           // the cover's size
    bool cropped = false;  // cut to its centre square
};

// A square cover on black bars (1280×720 JPEG), on a blurred copy of itself,
// a 16:9 picture with detail to its edges, a square 600×600 PNG with text in
// it, a 1920×1080 progressive JPEG of a cover on white bars, and a small WebP.
std::vector<PictureFixture> picture_fixtures();

// The JPEG's markers before its scan (0xC0 for SOF0, 0xE1 for APP1, 0xFE for
// a comment, ...); empty when it is no JPEG.
std::set<int> jpeg_markers(const QByteArray& jpeg);

}  // namespace corvalt::test
