#pragma once

#include <QHashFunctions>
#include <QImage>
#include <QList>
#include <QString>

#include <vector>

namespace brevant {

// What a trace is asked for. The defaults are the trace panel's first options.
struct TraceOptions {
    bool colour = false; // several palette colours instead of one black ink
    int colours = 4; // requested palette size
    double threshold = 0.5; // mono: a pixel darker than this relative luminance is ink
    int detail = 256; // longer side of the working bitmap, 64...512
    bool omitWhite = true; // near-white pixels are background
    double smoothing = 0.4; // above 0: contours become curves, fewer turns kept as corners the higher it is
    bool centerline = false; // the tracing script follows the middle of strokes

    friend bool operator==(const TraceOptions&, const TraceOptions&) = default;
};

struct TracedShape {
    QString fill; // "#RRGGBB"
    QString path; // path data in working-bitmap pixels
    bool centerline = false; // a stroked centre line rather than a filled area

    friend bool operator==(const TracedShape&, const TracedShape&) = default;
};

struct TraceResult {
    int width = 0; // the working bitmap, the space of every path
    int height = 0;
    QList<TracedShape> shapes;

    // The anchors the segments end on: the number of "L", "Q" and "C" commands over all
    // paths.
    qsizetype pointCount() const;

    friend bool operator==(const TraceResult&, const TraceResult&) = default;
};

// Turns a bitmap into coloured vector shapes in the space of a small working copy of the
// image. Pure: every call builds its own data (and its own script context), so calls may
// run at once on any threads.
namespace ImageTracer {

// A pixel corner of the working bitmap.
struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
inline size_t qHash(const Point& p, size_t seed = 0) noexcept { return qHashMulti(seed, p.x, p.y); }

struct RGB {
    double r = 0; // 0...255
    double g = 0;
    double b = 0;
    // "#RRGGBB" of the channels rounded to the nearest integer, halves away from zero.
    QString hex() const;
};

// Traces the image. The centre-line style runs the installed tracing script; otherwise
// the contour tracer here runs, fitting curves to the contours when smoothing is above
// 0. Throws BrevantError with a one-sentence message; a failed trace gives no partial
// result.
TraceResult trace(const QImage& image, const TraceOptions& options);

// trace() of a bitmap taken as the working bitmap as it is, whatever its size: trace()
// is workingBitmap() followed by this. Benchmarks trace past 512 pixels with it.
TraceResult traceBitmap(const QImage& bitmap, const TraceOptions& options);

// The working bitmap of both routes: sRGB, reduced (never enlarged) so that its longer
// side is `detail` clamped to 64...512, premultiplied RGBA bytes, top row first.
QImage workingBitmap(const QImage& image, int detail);

// Ramer-Douglas-Peucker simplification against segment distance, the earliest point
// winning a tie. Iterative: a contour of any length keeps the stack flat.
std::vector<Point> simplify(const std::vector<Point>& points, double epsilon);

} // namespace ImageTracer
} // namespace brevant
