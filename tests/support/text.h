#pragma once

#include <QString>

namespace corvalt::test {

// Test texts are written as UTF-8 literals; Qt's strict casts want them spelled out.
inline QString q(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace corvalt::test
