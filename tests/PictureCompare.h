#pragma once

// Picture comparisons for the tests that draw: a picture matches the expected PNG of the
// test program's data folder (BREVANT_TEST_DATA) when it has its size and at most a small
// share of pixels differ by more than a channel tolerance (antialiasing, font hinting and
// filtering vary a little between machines). A mismatch saves the actual picture beside
// the temporary files to be looked at.
#include <QDir>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace brevant::pictures {

inline int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

inline void expectPicture(const QImage& picture, const QString& name, int tolerance = 24, double share = 0.01)
{
    const QImage actual = picture.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = QImage(QStringLiteral(BREVANT_TEST_DATA "/") + name + QStringLiteral(".png"))
                                .convertToFormat(QImage::Format_ARGB32);
    const QString actualPath = QDir::temp().filePath(name + QStringLiteral("-actual.png"));
    if (expected.isNull() || expected.size() != actual.size()) {
        actual.save(actualPath);
        ADD_FAILURE() << name.toStdString() << ": no expected picture of this size; the actual one is at "
                      << actualPath.toStdString();
        return;
    }
    qint64 different = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (channelDistance(actual.pixel(x, y), expected.pixel(x, y)) > tolerance)
                ++different;
    const double measured = double(different) / double(actual.width() * actual.height());
    if (measured > share)
        actual.save(actualPath);
    EXPECT_LE(measured, share) << name.toStdString() << ": " << different << " pixels differ; the actual picture is at "
                               << actualPath.toStdString();
}

} // namespace brevant::pictures
