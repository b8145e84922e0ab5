#pragma once

#include <QJsonObject>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <array>
#include <memory>
#include <mutex>

namespace brevant {

// The path data of vector nodes: the text of the "path" key, absolute M, L, Q, C and Z
// commands only. Everything here is safe to call from any thread.
namespace VectorPath {

// One element of path data as written. Quadratic curves stay quadratic here even though
// QPainterPath stores them as cubics.
struct Element {
    enum class Kind : quint8 { move, line, quad, cubic, close };
    Kind kind = Kind::move;
    // Move and Line use points[0]; Quad uses [0] control, [1] end; Cubic uses all three.
    std::array<QPointF, 3> points{};

    int pointCount() const
    {
        switch (kind) {
        case Kind::move:
        case Kind::line: return 1;
        case Kind::quad: return 2;
        case Kind::cubic: return 3;
        case Kind::close: return 0;
        }
        return 0;
    }
    friend bool operator==(const Element&, const Element&) = default;
};

using Elements = QList<Element>;

// A parsed path text: immutable and shared by every holder and every thread.
class Parsed {
public:
    Parsed(Elements elements, qsizetype tokenCount);

    const Elements& elements() const { return m_elements; }
    qsizetype tokenCount() const { return m_tokens; }
    // The bounds of the drawing path (curves at their extrema), worked out on first use.
    QRectF bounds() const;
    // The drawing path, as a copy of its own: QPainterPath keeps lazy caches that the
    // paint engines fill in while drawing, so one instance is never drawn from two
    // threads. Copying costs one copy of the element array.
    QPainterPath painterPath() const;

private:
    Elements m_elements;
    qsizetype m_tokens = 0;
    QPainterPath m_path; // never handed out itself: see painterPath()
    mutable std::once_flag m_boundsOnce;
    mutable QRectF m_bounds;
};

using Shared = std::shared_ptr<const Parsed>;

// Parses path text. The same text returns the same cached object (the process-wide
// cache holds at most 256 texts and a cost of 16 MiB). Throws BrevantError with one of
// the path messages; a failed parse changes nothing in the cache.
Shared parse(const QString& text);

// The two readers behind parse, uncached, for tests that hold them to each other: the
// fast one answers nothing for a text it leaves to the exact one; the exact one throws
// as parse does.
Shared parseFastOnly(const QString& text);
Shared parseExactOnly(const QString& text);

// The drawing path of a text: parse(text)->painterPath().
QPainterPath painterPath(const QString& text);

// The elements of a Qt path. Qt keeps no close element (closing adds a line back to
// the start), so a subpath whose last point is its start point reads as closed, and a
// final line back to the start becomes the close.
Elements elements(const QPainterPath& path);

// Path data text of elements: one group per element, each followed by one blank.
QString source(const Elements& elements);
// The same for a Qt path, read as elements(path).
QString source(const QPainterPath& path);

// The node's "path" scaled from its path box ("pathWidth", "pathHeight") to its box
// ("width", "height"), for the d attribute of an SVG path. An axis whose path extent is
// zero, missing or not finite keeps its coordinates unscaled. Throws as parse does.
QString scaledSVG(const QJsonObject& node);

// Elements mapped by a transform (quadratics stay quadratic under affine maps).
Elements transformed(const Elements& elements, const QTransform& transform);
// The drawing path of elements.
QPainterPath toPainterPath(const Elements& elements);

// The number form of path data and SVG: the shortest decimal text that reads back as the
// same double; whole numbers with one fractional digit (10.0, -0.0); magnitudes below
// 0.0001 or from 1e16 up in exponent form with a signed exponent of at least two digits
// (1e-05, 2.5e-07, 1e+16).
QString number(double value);
// The same text written at `out`, which holds at least numberCapacity characters; returns
// its length. For writers of long path data, which would otherwise allocate per number.
inline constexpr qsizetype numberCapacity = 32;
qsizetype writeNumber(char* out, double value);

// Cache figures, for tests and diagnostics.
struct CacheStatistics {
    qsizetype entries = 0;
    qsizetype cost = 0;
};
CacheStatistics cacheStatistics();

inline constexpr qsizetype maximumBytes = 400000;
inline constexpr qsizetype maximumTokens = 60000;
inline constexpr double maximumCoordinate = 100000;
inline constexpr qsizetype cacheEntries = 256;
inline constexpr qsizetype cacheCost = 16777216;

} // namespace VectorPath
} // namespace brevant
