#pragma once

#include <QString>
#include <QtGlobal>

namespace brevant::test {

// A closed polygon of `count` pseudo-random points in a 1000 × 1000 box: about as
// self-intersecting as a path can be (some n² / 10 crossings).
inline QString tangledPath(int count)
{
    QString d;
    quint32 state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % 10000 / 10.0;
    };
    for (int i = 0; i < count; ++i) {
        const double x = next(), y = next();
        d += (i ? QStringLiteral("L") : QStringLiteral("M")) + QString::number(x) + u' ' + QString::number(y) + u' ';
    }
    return d + u'Z';
}

} // namespace brevant::test
