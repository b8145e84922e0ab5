#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>

// The area a path covers under its own fill rule, measured by rasterising it at
// `resolution` pixels per unit with antialiasing. Exact to a fraction of a percent for
// the shapes the tests use, whatever the path's internal structure.
inline double coveredArea(const QPainterPath& path, double resolution = 8)
{
    if (path.isEmpty())
        return 0;
    const QRectF bounds = path.boundingRect();
    QImage image(int(bounds.width() * resolution) + 4, int(bounds.height() * resolution) + 4, QImage::Format_Alpha8);
    image.fill(0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(2, 2);
    painter.scale(resolution, resolution);
    painter.translate(-bounds.topLeft());
    painter.fillPath(path, Qt::black);
    painter.end();
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            sum += line[x];
    }
    return sum / 255 / (resolution * resolution);
}
