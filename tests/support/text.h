#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace corvalt::test {

// Test texts are written as UTF-8 literals; Qt's strict casts want them spelled out.
inline QString q(const char* text) {
    return QString::fromUtf8(text);
}

// The lines with each clock time a run names ("03:40", "03:40 tomorrow",
// "03:40 on Tue 22 Dec") written as "HH:MM".
inline QStringList without_clock(QStringList lines) {
    static const QRegularExpression clock(
        QStringLiteral("\\b\\d\\d:\\d\\d( tomorrow| on [A-Z][a-z]{2} \\d{1,2} [A-Z][a-z]{2})?"));
    for (QString& line : lines) {
        line.replace(clock, QStringLiteral("HH:MM"));
    }
    return lines;
}

}  // namespace corvalt::test
