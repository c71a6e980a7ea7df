#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <stdexcept>
#include <string>

namespace test {

// The bytes of a fixture kept in tests/data, e.g. testData("xtream/series_info_a.json").
// A missing file fails the test loudly.
inline QByteArray testData(const QString &relativePath)
{
    QFile f(QStringLiteral(ZELMORA_TEST_DATA_DIR "/") + relativePath);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + relativePath.toStdString());
    return f.readAll();
}

// A fixture of the Xtream answers in tests/data/xtream.
inline QByteArray xtreamFixture(const char *name) { return testData(QStringLiteral("xtream/") + QString::fromUtf8(name)); }

} // namespace test
