// Reads a test's own data files, from the data folder beside its source.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

namespace corvalt::test {

// The bytes of `name` in the test's data folder (CORVALT_TEST_DATA_DIR, which
// each test target defines); a file that is missing fails the test.
inline QByteArray data_file(const QString& name) {
    QFile file(QStringLiteral(CORVALT_TEST_DATA_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

}  // namespace corvalt::test
