#include "brushes/BrushOutlineCache.h"

#include "brushes/SprayStencil.h"
#include "brushes/VectorBrush.h"
#include "core/NodeAccess.h"
#include "render/LruCache.h"
#include "vector/StrokeGeometry.h"

#include <QJsonDocument>
#include <QPainterPathStroker>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace brevant::BrushOutlineCache {

namespace {

// A node object shares its data with every unchanged copy, and an edit detaches it: the
// same data is the same values. Looked up by that identity first, a repeated ask of the
// same node skips writing its key; the entry holds a copy of the node, so the data cannot
// be freed and reused by another node while it is kept.
struct Seen {
    QJsonObject node;
    std::shared_ptr<const Outline> outline;
};

QString identity(const QJsonObject& node)
{
    const void* data = nullptr;
    static_assert(sizeof(QJsonObject) == sizeof(void*));
    std::memcpy(static_cast<void*>(&data), static_cast<const void*>(&node), sizeof(data));
    return QString::number(reinterpret_cast<quintptr>(data), 16);
}

struct Cache {
    std::mutex mutex;
    LruCache<std::shared_ptr<const Outline>> entries{capacity, capacity};
    LruCache<Seen> seen{capacity, capacity};
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

} // namespace

QString key(const QJsonObject& node)
{
    static constexpr std::array kRead{"brushProcedural", "strokeWidth", "stroke", "path",  "kind",
                                      "pathWidth",       "pathHeight",  "width",  "height"};
    QJsonObject read;
    for (const char* name : kRead) {
        const auto it = node.constFind(QLatin1StringView(name));
        if (it != node.constEnd())
            read.insert(QLatin1StringView(name), *it);
    }
    for (const QString& name : VectorBrush::keys()) {
        const auto it = node.constFind(name);
        if (it != node.constEnd())
            read.insert(name, *it);
    }
    return QString::fromUtf8(QJsonDocument(read).toJson(QJsonDocument::Compact));
}

std::shared_ptr<const Outline> find(const QJsonObject& node)
{
    Cache& c = cache();
    const QString id = identity(node);
    {
        std::lock_guard lock(c.mutex);
        if (const Seen* seen = c.seen.find(id); seen && sharesData(seen->node, node))
            return seen->outline;
    }
    const QString k = key(node);
    std::shared_ptr<const Outline> outline;
    {
        std::lock_guard lock(c.mutex);
        if (const auto* hit = c.entries.find(k))
            outline = *hit;
    }
    if (!outline) {
        // Made outside the lock: another thread's node need not wait for this one.
        auto made = std::make_shared<Outline>();
        made->parts = VectorBrush::outline(node);
        made->stencil = SprayStencil::localPath(node);
        outline = std::move(made);
        std::lock_guard lock(c.mutex);
        c.entries.insert(k, outline, 1);
    }
    std::lock_guard lock(c.mutex);
    // An empty node has no data of its own to stand for it.
    if (!node.isEmpty())
        c.seen.insert(id, Seen{node, outline}, 1);
    return outline;
}

QPainterPath parts(const QJsonObject& node) { return find(node)->parts; }

std::optional<QPainterPath> stencil(const QJsonObject& node) { return find(node)->stencil; }

// The band a brush stroke is hit within round its centre line: half of its width or 6,
// whichever is more, either side.
double reach(const QJsonObject& node) { return std::max(number(node, QLatin1StringView("strokeWidth"), 0), 6.0); }

QPainterPath reachBand(const QJsonObject& node)
{
    QPainterPathStroker stroker;
    stroker.setWidth(reach(node));
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(1);
    QPainterPath band = stroker.createStroke(StrokeGeometry::path(node));
    band.setFillRule(Qt::WindingFill);
    return band;
}

const Outline::Hits& Outline::hits(const QJsonObject& node) const
{
    std::call_once(m_once, [&] {
        QPainterPath filled = parts;
        filled.setFillRule(Qt::WindingFill);
        m_hits.parts = BandedPath(filled);
        if (stencil) {
            QPainterPath clip = *stencil;
            clip.setFillRule(Qt::WindingFill);
            m_hits.stencil.emplace(clip);
        }
        const double r = reach(node);
        m_hits.reachBox =
            QRectF(0, 0, number(node, QLatin1StringView("width"), 0), number(node, QLatin1StringView("height"), 0))
                .normalized()
                .adjusted(-r, -r, r, r);
        if (!parts.isEmpty() && text(node, QLatin1StringView("kind")) == u"path")
            m_hits.reach.emplace(reachBand(node));
    });
    return m_hits;
}

bool contains(const QJsonObject& node, QPointF local)
{
    const std::shared_ptr<const Outline> outline = find(node);
    const Outline::Hits& hits = outline->hits(node);
    if (hits.stencil && !hits.stencil->contains(local))
        return false;
    if (hits.parts.contains(local))
        return true;
    // No parts (unreadable path data, no width): nothing is drawn, so nothing is hit.
    if (outline->parts.isEmpty())
        return false;
    // The centre line is drawn within its box, and the band within half its width of it.
    if (!hits.reachBox.contains(local))
        return false;
    if (hits.reach)
        return hits.reach->contains(local);
    return reachBand(node).contains(local);
}

void clear()
{
    std::lock_guard lock(cache().mutex);
    cache().entries.clear();
    cache().seen.clear();
}

} // namespace brevant::BrushOutlineCache
