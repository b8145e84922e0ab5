#include "brushes/BandedPath.h"

#include "brushes/BrushEngine.h"
#include "brushes/BrushOutlineCache.h"
#include "brushes/VectorBrush.h"
#include "vector/DesignGeometry.h"
#include "vector/StrokeGeometry.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// A tangle of subpaths of lines and curves, open and closed, crossing themselves.
QPainterPath tangle(QRandomGenerator& random, int subpaths, int segments)
{
    const auto point = [&] { return QPointF(random.bounded(200.0) - 50, random.bounded(120.0) - 10); };
    QPainterPath path;
    for (int s = 0; s < subpaths; ++s) {
        path.moveTo(point());
        for (int i = 0; i < segments; ++i) {
            if (random.bounded(3) == 0)
                path.lineTo(point());
            else
                path.cubicTo(point(), point(), point());
            // Runs along one row, where bands meet.
            if (random.bounded(9) == 0)
                path.lineTo(path.currentPosition() + QPointF(random.bounded(30.0), 0));
        }
        if (random.bounded(2))
            path.closeSubpath();
    }
    return path;
}

// Random points over the box and points on the anchors, on rows where segments begin and end.
QList<QPointF> probes(QRandomGenerator& random, const QPainterPath& path, int count)
{
    const QRectF box = path.controlPointRect().adjusted(-5, -5, 5, 5);
    QList<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.append(QPointF(box.left() + random.bounded(box.width()), box.top() + random.bounded(box.height())));
    const int step = std::max(7, path.elementCount() / 150);
    for (int i = 0; i < path.elementCount(); i += step) {
        const QPointF e = path.elementAt(i);
        points.append(e);
        points.append(QPointF(box.left() + random.bounded(box.width()), e.y()));
    }
    return points;
}

// Differential: the banded test answers as Qt's test of the whole path.
TEST(BandedPath, AnswersAsTheWholePath)
{
    QRandomGenerator random(7);
    for (int round = 0; round < 30; ++round) {
        QPainterPath path = tangle(random, 1 + round % 5, 20 + round * 5);
        path.setFillRule(round % 3 == 0 ? Qt::OddEvenFill : Qt::WindingFill);
        const BandedPath banded(path);
        for (const QPointF& p : probes(random, path, 400))
            ASSERT_EQ(banded.contains(p), path.contains(p)) << round << " at " << p.x() << ", " << p.y();
    }
}

// Segments over the whole height, each of which would come into every row of cells: such an
// outline is tested whole rather than copied into every cell, and still answers alike.
TEST(BandedPath, TallSegmentsAreNotCopiedIntoEveryCell)
{
    QPainterPath zigzag;
    zigzag.moveTo(0, 0);
    for (int i = 1; i <= 40000; ++i)
        zigzag.lineTo(i * 0.01, i % 2 ? 1000.0 : 0.0);
    const BandedPath banded(zigzag);
    QRandomGenerator random(3);
    for (const QPointF& p : probes(random, zigzag, 200))
        ASSERT_EQ(banded.contains(p), zigzag.contains(p));
}

QJsonObject strokeNode(QRandomGenerator& random, const QString& medium, int samples)
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.size = 4 + random.bounded(20.0);
    brush.medium = medium;
    brush.seed = random.generate();
    QList<BrushSample> points;
    const double phase = random.bounded(6.0);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / samples;
        BrushSample s;
        s.point = QPointF(t * 200, 50 + 30 * std::sin(t * 11 + phase) + 8 * std::sin(t * 53));
        s.pressure = 0.5 + 0.5 * std::sin(t * 7 + phase);
        points.append(s);
    }
    QJsonObject node = VectorSubpath::previewValues({VectorBrush::centerline(points, brush)});
    const QJsonObject keys = VectorBrush::properties(points, brush);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        node.insert(it.key(), it.value());
    node.insert(u"kind"_s, u"path"_s);
    return node;
}

// The hit test as it reads without kept outlines: the stencil, the parts, then the band
// round the centre line, each by Qt's test of the whole path.
struct PlainHits {
    std::optional<QPainterPath> stencil;
    QPainterPath parts;
    QRectF box;
    QPainterPath band;

    explicit PlainHits(const QJsonObject& node)
        : stencil(BrushOutlineCache::stencil(node)), parts(VectorBrush::outline(node))
    {
        if (stencil)
            stencil->setFillRule(Qt::WindingFill);
        parts.setFillRule(Qt::WindingFill);
        const double reach = std::max(node.value(u"strokeWidth"_s).toDouble(), 6.0);
        box = QRectF(0, 0, node.value(u"width"_s).toDouble(), node.value(u"height"_s).toDouble())
                  .normalized()
                  .adjusted(-reach, -reach, reach, reach);
        QPainterPathStroker stroker;
        stroker.setWidth(reach);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        stroker.setMiterLimit(1);
        band = stroker.createStroke(StrokeGeometry::path(node));
        band.setFillRule(Qt::WindingFill);
    }

    bool contains(QPointF local) const
    {
        if (stencil && !stencil->contains(local))
            return false;
        if (parts.contains(local))
            return true;
        if (parts.isEmpty() || !box.contains(local))
            return false;
        return band.contains(local);
    }
};

// Differential over generated strokes in every medium, with and without a stencil.
TEST(BandedPath, StrokeHitsAnswerAsThePlainTest)
{
    registerBrushEngine();
    QRandomGenerator random(11);
    const QString media[] = {u"ink"_s, u"marker"_s, u"charcoal"_s, u"spray"_s, u"pencil"_s};
    for (int round = 0; round < 15; ++round) {
        QJsonObject node = strokeNode(random, media[round % 5], 40 + round * 30);
        if (round % 4 == 1)
            node.insert(u"brushClip"_s, u"{\"paths\":[{\"path\":\"M0 0L90 0L60 100L0 100Z\"}],\"x\":0,\"y\":0}"_s);
        if (round % 6 == 2)
            node.insert(u"brushRoughness"_s, 0.4);
        const PlainHits plain(node);
        ASSERT_FALSE(plain.parts.isEmpty());
        int hits = 0;
        for (const QPointF& p : probes(random, plain.parts, 600)) {
            const bool expected = plain.contains(p);
            hits += expected;
            ASSERT_EQ(BrushOutlineCache::contains(node, p), expected) << round << " at " << p.x() << ", " << p.y();
            // The same through the page's hit test, from page coordinates.
            const QPointF page = p + QPointF(node.value(u"x"_s).toDouble(), node.value(u"y"_s).toDouble());
            ASSERT_EQ(DesignGeometry::contains(page, node), plain.contains(DesignGeometry::localPoint(page, node)));
        }
        EXPECT_GT(hits, 0) << round;
    }
}

} // namespace
