#pragma once

#include <QByteArray>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <vector>

namespace brevant {

// The input of the region finder: an image of width × height pixels, rows from the top, bytes
// R, G, B, A premultiplied. A value; every member function is pure and safe on any thread.
struct PaintFlood {
    static inline const QString detailMessage = QStringLiteral("This area is too detailed. Try a higher tolerance.");
    // A region holds at most this many spans; one more fails the search.
    static constexpr int spanLimit = 100000;

    // One run of matching pixels in a row: columns left to right inclusive.
    struct Span {
        int left = 0;
        int right = 0;
        int y = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    int width = 0;
    int height = 0;
    QByteArray bytes;

    // The 4-connected area of pixels like the seed pixel, as the odd-even outline of its spans;
    // empty when the seed is not a finite point on the image or the bytes do not hold exactly
    // the image. A pixel matches when none of its four bytes differs from the seed's by more
    // than tolerance × 255 (truncated); tolerance 1 matches every pixel. Throws BrevantError
    // with detailMessage past spanLimit spans.
    QPainterPath region(QPointF seed, double tolerance) const;
    // The spans of that area in the order the fill finds them.
    std::vector<Span> spans(QPointF seed, double tolerance) const;
    // The spans' union as closed polygons along pixel edges, odd-even rule: outer loops turn
    // clockwise on screen, holes the other way, and loops meet only at corners.
    static QPainterPath outline(std::vector<Span> spans);
};

} // namespace brevant
