#include "core/BrevantError.h"
#include "raster/PaintCatalogue.h"
#include "raster/PaintSelection.h"
#include "raster/PixelWarp.h"
#include "raster/RastrelGPU.h"
#include "render/Colour.h"
#include "render/WorkerPool.h"

#include <QBrush>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

namespace brevant {

namespace {

constexpr int side = TileBuffer::side;

bool copies(PaintAction action) { return action == PaintAction::copy || action == PaintAction::cut; }

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

bool finite(const QRectF& r) { return finite(r.topLeft()) && finite(r.bottomRight()); }

QRectF tileRect(const PixelTile& key) { return QRectF(key.x * side, key.y * side, side, side); }

// The region's loops, flattened once, with their bounds. A painter rasterises the whole of a
// clip path however little of it falls on the tile, so each tile clips with the part of the
// region near it; building that part per tile also gives every worker a path of its own (a
// painter caches a path's outline inside the path's shared data).
struct Loops {
    std::vector<QPolygonF> polygons;
    std::vector<QRectF> bounds;

    explicit Loops(const QPainterPath& path)
    {
        for (QPolygonF& polygon : path.toSubpathPolygons()) {
            if (polygon.size() < 3)
                continue;
            bounds.push_back(polygon.boundingRect());
            polygons.push_back(std::move(polygon));
        }
    }

    // The loops cut to `area`: cutting a loop by a half-plane keeps the winding number of every
    // point on the kept side, so the odd-even fill inside `area` is the region's.
    QPainterPath near(const QRectF& area) const
    {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            if (!bounds[i].intersects(area))
                continue;
            if (area.contains(bounds[i])) {
                path.addPolygon(polygons[i]);
                path.closeSubpath();
                continue;
            }
            QPolygonF polygon = polygons[i];
            cut(polygon, 0, area.left(), false);
            cut(polygon, 0, area.right(), true);
            cut(polygon, 1, area.top(), false);
            cut(polygon, 1, area.bottom(), true);
            if (polygon.size() >= 3) {
                path.addPolygon(polygon);
                path.closeSubpath();
            }
        }
        return path;
    }

    // Sutherland–Hodgman against one side.
    static void cut(QPolygonF& polygon, int axis, double limit, bool below)
    {
        if (polygon.isEmpty())
            return;
        const auto coord = [axis](const QPointF& p) { return axis == 0 ? p.x() : p.y(); };
        const auto inside = [&](const QPointF& p) { return below ? coord(p) <= limit : coord(p) >= limit; };
        QPolygonF out;
        out.reserve(polygon.size() + 4);
        QPointF previous = polygon.constLast();
        for (const QPointF& point : std::as_const(polygon)) {
            const bool in = inside(point), wasIn = inside(previous);
            if (in != wasIn) {
                const double t = (limit - coord(previous)) / (coord(point) - coord(previous));
                QPointF crossing = previous + t * (point - previous);
                (axis == 0 ? crossing.rx() : crossing.ry()) = limit;
                out.append(crossing);
            }
            if (in)
                out.append(point);
            previous = point;
        }
        polygon.swap(out);
    }
};

// Around a tile, wide enough that the antialiased edges of the cut never reach it.
QRectF nearTile(const QRectF& area) { return area.adjusted(-2, -2, 2, 2); }

bool sameOutline(QPainterPath a, QPainterPath b)
{
    a.setFillRule(Qt::OddEvenFill);
    b.setFillRule(Qt::OddEvenFill);
    return a == b;
}

// The tile's own bytes under a painter in image pixels: only the tile's origin is taken away.
class TilePainter {
public:
    TilePainter(TileBuffer& tile, const PixelTile& key) : m_image(tile.view())
    {
        if (!m_painter.begin(&m_image))
            throw BrevantError(RastrelGPU::tileEditMessage);
        m_painter.setRenderHint(QPainter::Antialiasing);
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        m_painter.translate(-key.x * side, -key.y * side);
    }
    QPainter& operator*() { return m_painter; }
    QPainter* operator->() { return &m_painter; }

private:
    QImage m_image;
    QPainter m_painter;
};

// The work of one key, with every buffer it writes taken before any drawing starts.
struct TileJob {
    PixelTile key;
    TileRef held; // the layer's tile before the action
    TileRef copied; // copy and cut: the new layer's tile
    TileRef result; // the layer's tile after the action
};

} // namespace

bool RastrelGPU::transforms(PaintAction action)
{
    return action == PaintAction::flipX || action == PaintAction::flipY || action == PaintAction::move;
}

QTransform RastrelGPU::actionTransform(PaintAction action, const QRectF& bounds, QPointF from, QPointF to)
{
    // std::round takes halves away from zero; the doubled centre lands on a pixel edge.
    switch (action) {
    case PaintAction::flipX: return QTransform(-1, 0, 0, 1, std::round(bounds.left() + bounds.right()), 0);
    case PaintAction::flipY: return QTransform(1, 0, 0, -1, 0, std::round(bounds.top() + bounds.bottom()));
    case PaintAction::move:
        return QTransform::fromTranslate(std::round(to.x() - from.x()), std::round(to.y() - from.y()));
    default: return {};
    }
}

bool RastrelGPU::finiteInputs(PaintAction action, QPointF from, QPointF to)
{
    switch (action) {
    case PaintAction::gradient:
    case PaintAction::move: return finite(from) && finite(to);
    case PaintAction::bulge:
    case PaintAction::perspective: return std::isfinite(to.x());
    default: return true;
    }
}

QPainterPath RastrelGPU::transformed(const QPainterPath& path, const QTransform& transform) const
{
    return PaintRegion::fromPath(transform.map(path))
        .intersected(PaintRegion::fromRect(QRectF(0, 0, m_width, m_height)))
        .path();
}

QPainterPath RastrelGPU::apply(PaintAction action, const QPainterPath& region, QPointF from, QPointF to,
                               const QString& color, const QString& endColor, double alpha, bool lockAlpha)
{
    // Read through a const view: the history shares the list, and a refusal copies nothing.
    const QList<PixelLayer>& current = std::as_const(m_layers);
    qsizetype index = -1;
    for (qsizetype i = 0; i < current.size() && index < 0; ++i)
        if (current[i].id == m_activeID)
            index = i;
    if (index < 0 || !current[index].visible)
        throw BrevantError(activeLayerMessage);
    if (current[index].film)
        throw BrevantError(paintLayerMessage);
    if (action != PaintAction::copy && current[index].locked)
        throw BrevantError(lockedLayerMessage);
    if (copies(action) && current.size() >= layerLimit)
        throw BrevantError(layersFullMessage);

    QPainterPath clip = region;
    clip.setFillRule(Qt::OddEvenFill);
    const QRectF bounds = clip.boundingRect();
    // A NaN amount would pass the clamp and warp into undefined samples.
    if (!finite(bounds) || bounds.isEmpty() || !finiteInputs(action, from, to))
        return region;

    const bool moving = transforms(action);
    const QTransform transform = actionTransform(action, bounds, from, to);
    const QPainterPath target = moving ? transformed(clip, transform) : region;
    if (target.isEmpty())
        throw BrevantError(outsideMessage);
    QSet<PixelTile> keySet = keys(bounds);
    if (moving)
        keySet.unite(keys(target.boundingRect()));

    if (action == PaintAction::move) {
        QPainterPath whole;
        whole.addRect(QRectF(0, 0, m_width, m_height));
        const std::shared_ptr<const PaintSelection> mask =
            sameOutline(clip, whole) ? nullptr : std::make_shared<const PaintSelection>(clip);
        try {
            commitMove(int(index), keySet, QPointF(transform.dx(), transform.dy()), mask);
        } catch (...) {
            recount();
            throw;
        }
        recount();
        return target;
    }

    const PixelLayer before = current[index];
    PixelLayer result = before;
    std::optional<PixelLayer> created;
    if (copies(action)) {
        created.emplace();
        created->id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        created->name = QStringLiteral("Selection");
    }

    // The warped pixels of the whole pixels under the bounds, placed at their corner.
    QImage warped;
    QPoint warpOrigin;
    const bool warping = action == PaintAction::bulge || action == PaintAction::perspective;
    if (warping && !keySet.isEmpty()) {
        const double left = std::floor(bounds.left()), top = std::floor(bounds.top());
        const double width = std::ceil(bounds.right()) - left, height = std::ceil(bounds.bottom()) - top;
        if (width * height > double(warpPixelLimit) || width > warpSideLimit || height > warpSideLimit)
            throw BrevantError(warpSizeMessage);
        // The bounds meet the image and are at most 16,384 pixels a side: all small integers.
        const QRect area{int(left), int(top), int(width), int(height)};
        QImage pixels(area.size(), QImage::Format_RGBA8888_Premultiplied);
        if (pixels.isNull())
            throw BrevantError(warpSizeMessage);
        pixels.fill(Qt::transparent);
        for (const PixelTile& key : std::as_const(keySet)) {
            const TileRef tile = before.tiles.value(key);
            const QRect part = tileRect(key).toRect() & area;
            if (!tile || part.isEmpty())
                continue;
            for (int y = part.top(); y <= part.bottom(); ++y)
                std::memcpy(pixels.scanLine(y - area.top()) + qsizetype(part.left() - area.left()) * 4,
                            tile->bits() + qsizetype(y - key.y * side) * TileBuffer::rowBytes
                                + qsizetype(part.left() - key.x * side) * 4,
                            size_t(part.width()) * 4);
        }
        warped = action == PaintAction::perspective ? pixelwarp::perspective(pixels, to.x())
                                                    : pixelwarp::bulge(pixels, to.x());
        if (warped.isNull())
            throw BrevantError(warpMessage);
        warpOrigin = area.topLeft();
    }

    std::vector<TileJob> jobs;
    jobs.reserve(size_t(keySet.size()));
    try {
        for (const PixelTile& key : std::as_const(keySet)) {
            TileJob job{key, before.tiles.value(key), nullptr, nullptr};
            if (copies(action) && job.held)
                job.copied = texture();
            const bool skips = action == PaintAction::copy
                               || ((action == PaintAction::clear || action == PaintAction::cut) && !job.held);
            if (!skips)
                job.result = texture();
            if (job.copied || job.result)
                jobs.push_back(std::move(job));
        }

        const QColor fillColor = colorFromHex(color);
        const QColor gradientEnd = colorFromHex(endColor);
        const QTransform inverse = transform.inverted();
        const Loops loops(clip);
        const int grain = std::max(1, int(jobs.size()) / (workerCount() * 4));
        parallelFor(int(jobs.size()), grain, [&](int begin, int end) {
            // A view of its own over the warped bytes, for the same reason.
            const QImage warpView = warped.isNull() ? QImage()
                                                    : QImage(warped.constBits(), warped.width(), warped.height(),
                                                             warped.bytesPerLine(), warped.format());
            for (int i = begin; i < end; ++i) {
                TileJob& job = jobs[size_t(i)];
                const QRectF area = tileRect(job.key);
                const QPainterPath local = loops.near(nearTile(area));
                if (job.copied) {
                    TilePainter painter(*job.copied, job.key);
                    painter->setClipPath(local);
                    painter->drawImage(area.topLeft(), std::as_const(*job.held).view());
                }
                if (!job.result)
                    continue;
                if (job.held)
                    std::memcpy(job.result->bits(), job.held->bits(), TileBuffer::byteCount);
                TilePainter painter(*job.result, job.key);
                painter->save();
                painter->setClipPath(local);
                switch (action) {
                case PaintAction::bulge:
                case PaintAction::perspective:
                    painter->setCompositionMode(lockAlpha ? QPainter::CompositionMode_SourceAtop
                                                          : QPainter::CompositionMode_Source);
                    painter->drawImage(warpOrigin, warpView);
                    break;
                case PaintAction::fill:
                case PaintAction::gradient: {
                    painter->setCompositionMode(lockAlpha ? QPainter::CompositionMode_SourceAtop
                                                          : QPainter::CompositionMode_SourceOver);
                    painter->setOpacity(alpha);
                    if (action == PaintAction::fill) {
                        painter->fillRect(area, fillColor);
                    } else {
                        QLinearGradient gradient(from, to);
                        gradient.setSpread(QGradient::PadSpread);
                        gradient.setColorAt(0, fillColor);
                        gradient.setColorAt(1, gradientEnd);
                        painter->fillRect(area, QBrush(gradient));
                    }
                    break;
                }
                default:
                    painter->setCompositionMode(QPainter::CompositionMode_Clear);
                    painter->fillRect(area, Qt::transparent);
                    break;
                }
                painter->restore();
                if (action == PaintAction::flipX || action == PaintAction::flipY) {
                    // The mirrored pixels of the layer as it was, landing inside the
                    // mirrored region.
                    const QRectF reach = inverse.mapRect(area);
                    painter->setTransform(transform, true);
                    painter->setClipPath(loops.near(nearTile(reach)));
                    // The inset keeps tiles that only touch the mirrored tile out.
                    const QRectF inset = reach.adjusted(0.01, 0.01, -0.01, -0.01);
                    for (const PixelTile& sourceKey : keys(inset))
                        if (const TileRef source = before.tiles.value(sourceKey))
                            painter->drawImage(tileRect(sourceKey).topLeft(), std::as_const(*source).view());
                }
            }
        });
    } catch (...) {
        // The unfinished result's buffers go, and the counter with them.
        jobs.clear();
        recount();
        throw;
    }

    for (const TileJob& job : jobs) {
        if (job.result) {
            result.tiles.insert(job.key, job.result);
            result.sources.remove(job.key);
        }
        if (job.copied)
            created->tiles.insert(job.key, job.copied);
    }
    checkpoint();
    m_layers[index] = std::move(result);
    if (created) {
        m_layers.insert(index + 1, *created);
        m_activeID = created->id;
    }
    invalidate();
    recount();
    return target;
}

} // namespace brevant
