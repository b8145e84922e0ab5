#include "vector/DesignGeometry.h"

#include "core/NodeKeys.h"
#include "vector/CornerGeometry.h"
#include "vector/StrokeGeometry.h"

#include <QPainterPathStroker>
#include <QSet>
#include <QSizeF>
#include <cmath>
#include <array>
#include <cstring>
#include <memory>
#include <numbers>

namespace brevant::DesignGeometry {

namespace {

using namespace NodeKeys;

bool ownHiddenOrDeleted(const QJsonObject& node) { return flag(node, kHidden) || flag(node, kDeleted); }

// A frame that may clip what it holds: by its outline, a vector mask or a layer mask.
bool mayClip(const QJsonObject& frame)
{
    return flag(frame, QLatin1StringView("clipContents")) || flag(frame, QLatin1StringView("vectorMask"))
           || !text(frame, QLatin1StringView("maskID")).isEmpty();
}

// The frames of one node table and how they nest, read once, so that a walk up the
// enclosing frames costs its length and visibility costs one look-up. A frame's parent
// is its "parentFrame" when that names a frame of the table; every frame's chain ends
// at a frame without one or where it comes back to a frame it passed.
class FrameTree {
public:
    explicit FrameTree(const QJsonObject& document)
    {
        for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
            if (!it->isObject())
                continue;
            QJsonObject node = it->toObject();
            if (!flag(node, kIsFrame))
                continue;
            m_index.insert(it.key(), qsizetype(m_ids.size()));
            m_ids.push_back(it.key());
            m_nodes.push_back(std::move(node));
        }
        const size_t n = m_ids.size();
        m_parent.resize(n);
        for (size_t i = 0; i < n; ++i)
            m_parent[i] = frame(text(m_nodes[i], kParentFrame));

        // Each chain is followed once: into a frame already settled, to its top, or
        // round a loop, whose frames share one chain.
        m_onLoop.assign(n, 0);
        m_hidden.assign(n, 0);
        m_clipUp.assign(n, -1);
        m_loopEntry.assign(n, -1);
        m_loopPosition.assign(n, 0);
        m_loopLength.assign(n, 0);
        m_clipOnLoop.assign(n, -1);
        std::vector<qsizetype> position(n, -1); // on the path being followed
        std::vector<char> settled(n, 0);
        std::vector<qsizetype> path;
        for (size_t start = 0; start < n; ++start) {
            path.clear();
            qsizetype f = qsizetype(start);
            while (f >= 0 && !settled[size_t(f)] && position[size_t(f)] < 0) {
                position[size_t(f)] = qsizetype(path.size());
                path.push_back(f);
                f = m_parent[size_t(f)];
            }
            size_t tail = path.size();
            if (f >= 0 && !settled[size_t(f)]) {
                tail = size_t(position[size_t(f)]);
                bool hidden = false;
                for (size_t k = tail; k < path.size(); ++k)
                    hidden = hidden || ownHiddenOrDeleted(m_nodes[size_t(path[k])]);
                const size_t length = path.size() - tail;
                for (size_t k = tail; k < path.size(); ++k) {
                    const size_t g = size_t(path[k]);
                    m_onLoop[g] = 1;
                    m_hidden[g] = hidden;
                    m_loopPosition[g] = qsizetype(k - tail);
                    m_loopLength[g] = qsizetype(length);
                }
                // The first clipping frame from each frame of the loop round it, once.
                qsizetype next = -1;
                for (size_t j = 2 * length; j-- > 0;) {
                    const qsizetype g = path[tail + j % length];
                    if (mayClip(m_nodes[size_t(g)]))
                        next = g;
                    if (j < length)
                        m_clipOnLoop[size_t(g)] = next;
                }
            }
            for (size_t k = tail; k-- > 0;) {
                const size_t g = size_t(path[k]);
                const qsizetype parent = m_parent[g];
                m_hidden[g] = ownHiddenOrDeleted(m_nodes[g]) || (parent >= 0 && m_hidden[size_t(parent)]);
                const bool parentOnPath = parent >= 0 && !m_onLoop[size_t(parent)];
                m_clipUp[g] = mayClip(m_nodes[g]) ? qsizetype(g) : parentOnPath ? m_clipUp[size_t(parent)] : -1;
                m_loopEntry[g] = parent < 0 ? -1 : m_onLoop[size_t(parent)] ? parent : m_loopEntry[size_t(parent)];
            }
            for (const qsizetype g : path) {
                settled[size_t(g)] = 1;
                position[size_t(g)] = -1;
            }
        }
    }

    // The frame a "parentFrame" value names, or -1.
    qsizetype frame(const QString& id) const { return id.isEmpty() ? -1 : m_index.value(id, -1); }

    // Whether the frame or one that encloses it is hidden or deleted.
    bool hiddenFrom(qsizetype first) const { return m_hidden[size_t(first)]; }

    // The frames from `first` outwards; `visit` returns false to stop early.
    template <typename Visit> void walk(qsizetype first, Visit visit) const
    {
        qsizetype loop = -1;
        for (qsizetype f = first; f >= 0 && f != loop; f = m_parent[size_t(f)]) {
            if (loop < 0 && m_onLoop[size_t(f)])
                loop = f;
            if (!visit(m_ids[size_t(f)], m_nodes[size_t(f)]))
                return;
        }
    }

    // The frames of the walk from `first` that may clip, in the same order, costing
    // their number: up the frames off any loop, then once round the loop the chain
    // runs into, from where it enters.
    template <typename Visit> void walkClipping(qsizetype first, Visit visit) const
    {
        if (first < 0)
            return;
        qsizetype entry = first;
        if (!m_onLoop[size_t(first)]) {
            for (qsizetype f = m_clipUp[size_t(first)]; f >= 0;) {
                if (!visit(m_ids[size_t(f)], m_nodes[size_t(f)]))
                    return;
                const qsizetype parent = m_parent[size_t(f)];
                f = parent >= 0 && !m_onLoop[size_t(parent)] ? m_clipUp[size_t(parent)] : -1;
            }
            entry = m_loopEntry[size_t(first)];
            if (entry < 0)
                return;
        }
        const qsizetype length = m_loopLength[size_t(entry)];
        const auto distance = [&](qsizetype f) {
            return (m_loopPosition[size_t(f)] - m_loopPosition[size_t(entry)] + length) % length;
        };
        qsizetype reached = -1;
        for (qsizetype f = m_clipOnLoop[size_t(entry)]; f >= 0;) {
            const qsizetype d = distance(f);
            if (d <= reached)
                return;
            if (!visit(m_ids[size_t(f)], m_nodes[size_t(f)]))
                return;
            reached = d;
            if (d == length - 1)
                return;
            f = m_clipOnLoop[size_t(m_parent[size_t(f)])];
        }
    }

private:
    QHash<QString, qsizetype> m_index;
    std::vector<QString> m_ids;
    std::vector<QJsonObject> m_nodes;
    std::vector<qsizetype> m_parent;
    std::vector<char> m_onLoop;
    std::vector<char> m_hidden;
    // Clipping frames: off loops, the first at or above the frame before any loop, and
    // the loop frame the chain runs into; on loops, the position round the loop, its
    // length and the first clipping frame from there round it.
    std::vector<qsizetype> m_clipUp;
    std::vector<qsizetype> m_loopEntry;
    std::vector<qsizetype> m_loopPosition;
    std::vector<qsizetype> m_loopLength;
    std::vector<qsizetype> m_clipOnLoop;
};

// The frame tree of a table, built once per table and thread: a few recent tables are
// kept, each pinning its data so that its identity cannot be reused meanwhile.
std::shared_ptr<const FrameTree> frameTree(const QJsonObject& document)
{
    struct Kept {
        QJsonObject document;
        std::shared_ptr<const FrameTree> tree;
    };
    thread_local std::array<Kept, 4> kept;
    thread_local size_t next = 0;
    for (const Kept& entry : kept)
        if (entry.tree && sharesData(entry.document, document))
            return entry.tree;
    auto tree = std::make_shared<const FrameTree>(document);
    kept[next] = Kept{document, tree};
    next = (next + 1) % kept.size();
    return tree;
}

// Walks the enclosing frames innermost first; `visit` returns false to stop early.
template <typename Visit> void forEachAncestor(const QJsonObject& node, const QJsonObject& document, Visit visit)
{
    const QString parent = text(node, kParentFrame);
    if (parent.isEmpty())
        return;
    const std::shared_ptr<const FrameTree> tree = frameTree(document);
    tree->walk(tree->frame(parent), visit);
}

template <typename Visit>
void forEachClippingAncestor(const QJsonObject& node, const QJsonObject& document, Visit visit)
{
    const QString parent = text(node, kParentFrame);
    if (parent.isEmpty())
        return;
    const std::shared_ptr<const FrameTree> tree = frameTree(document);
    tree->walkClipping(tree->frame(parent), visit);
}

struct Frame {
    double x, y, w, h, rotation;
};

Frame frameOf(const QJsonObject& node)
{
    return {number(node, QLatin1StringView("x"), 0), number(node, QLatin1StringView("y"), 0),
            number(node, QLatin1StringView("width"), 0), number(node, QLatin1StringView("height"), 0),
            number(node, QLatin1StringView("rotation"), 0)};
}

QPointF localIn(QPointF point, const Frame& f)
{
    const double theta = -f.rotation * std::numbers::pi / 180.0;
    const double dx = point.x() - (f.x + f.w / 2);
    const double dy = point.y() - (f.y + f.h / 2);
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return {c * dx - s * dy + f.w / 2, s * dx + c * dy + f.h / 2};
}

// The size of a page node of the table, or none when the table has no such node. Hit
// testing asks this for every node of a page in turn, so the last answer is kept per
// thread; the kept table pins its data, so its identity cannot be reused meanwhile.
std::optional<QSizeF> pageSize(const QJsonObject& document, const QString& page)
{
    struct Last {
        QJsonObject document;
        QString page;
        std::optional<QSizeF> size;
    };
    thread_local Last last;
    const bool sameTable = !document.isEmpty() && sharesData(last.document, document);
    if (sameTable && last.page == page)
        return last.size;
    std::optional<QSizeF> size;
    const auto it = document.constFind(page);
    if (it != document.constEnd() && it->isObject()) {
        const QJsonObject node = it->toObject();
        size = QSizeF(number(node, QLatin1StringView("width"), 0), number(node, QLatin1StringView("height"), 0));
    }
    last = Last{document, page, size};
    return size;
}

Qt::FillRule fillRuleOf(const QJsonObject& node)
{
    return StrokeGeometry::fillRule(node) == u"nonzero" ? Qt::WindingFill : Qt::OddEvenFill;
}

} // namespace

QList<LayerItem> ancestors(const QJsonObject& node, const QJsonObject& document)
{
    QList<LayerItem> result;
    forEachAncestor(node, document, [&](const QString& id, const QJsonObject& frame) {
        result.append(LayerItem{id, frame});
        return true;
    });
    return result;
}

QList<LayerItem> clippingAncestors(const QJsonObject& node, const QJsonObject& document)
{
    QList<LayerItem> result;
    forEachClippingAncestor(node, document, [&](const QString& id, const QJsonObject& frame) {
        result.append(LayerItem{id, frame});
        return true;
    });
    return result;
}

bool isVisible(const QJsonObject& node, const QJsonObject& document)
{
    if (ownHiddenOrDeleted(node))
        return false;
    const QString parent = text(node, kParentFrame);
    if (parent.isEmpty())
        return true;
    const std::shared_ptr<const FrameTree> tree = frameTree(document);
    const qsizetype frame = tree->frame(parent);
    return frame < 0 || !tree->hiddenFrom(frame);
}

QPainterPath shapePath(const QJsonObject& node)
{
    const double w = number(node, QLatin1StringView("width"), 0);
    const double h = number(node, QLatin1StringView("height"), 0);
    if (text(node, QLatin1StringView("kind")) == u"ellipse") {
        QPainterPath path;
        path.addEllipse(QRectF(0, 0, std::max(w, 0.0), std::max(h, 0.0)));
        return path;
    }
    return CornerGeometry::path(node);
}

QPointF localPoint(QPointF point, const QJsonObject& node) { return localIn(point, frameOf(node)); }

bool contains(QPointF point, const QJsonObject& node)
{
    const Frame frame = frameOf(node);
    const QPointF local = localIn(point, frame);
    if (flag(node, QLatin1StringView("brushProcedural"))) {
        // The brush engine's outlines, once it is installed: a spray stencil limits hits
        // and the brush parts widen them.
        const StrokeGeometry::BrushGeometry brush = StrokeGeometry::brushGeometry();
        if (brush.contains)
            return brush.contains(node, local);
        if (brush.stencil) {
            if (std::optional<QPainterPath> stencil = brush.stencil(node)) {
                stencil->setFillRule(Qt::WindingFill);
                if (!stencil->contains(local))
                    return false;
            }
        }
        if (brush.outline) {
            QPainterPath parts = brush.outline(node);
            parts.setFillRule(Qt::WindingFill);
            if (parts.contains(local))
                return true;
            // No parts (unreadable path data, no width): nothing is drawn, so nothing is hit.
            if (parts.isEmpty())
                return false;
        }
        const double reach = std::max(number(node, QLatin1StringView("strokeWidth"), 0), 6.0);
        // The centre line is drawn within its box, and the band within half its width of
        // it: a point outside needs no stroking (hit tests run on every pointer move).
        if (!QRectF(0, 0, frame.w, frame.h).normalized().adjusted(-reach, -reach, reach, reach).contains(local))
            return false;
        QPainterPathStroker stroker;
        stroker.setWidth(reach);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        stroker.setMiterLimit(1);
        QPainterPath band = stroker.createStroke(StrokeGeometry::path(node));
        band.setFillRule(Qt::WindingFill);
        return band.contains(local);
    }
    // Every basic outline lies within its box: a point outside it needs no path.
    const double w = frame.w;
    const double h = frame.h;
    const bool ellipse = text(node, QLatin1StringView("kind")) == u"ellipse";
    const double right = std::max(w, 0.0);
    const double left = ellipse ? 0.0 : std::min(w, 0.0);
    const double bottom = std::max(h, 0.0);
    const double top = ellipse ? 0.0 : std::min(h, 0.0);
    if (local.x() < left || local.x() > right || local.y() < top || local.y() > bottom)
        return false;
    QPainterPath outline = shapePath(node);
    outline.setFillRule(Qt::WindingFill);
    return outline.contains(local);
}

bool insideMask(QPointF point, const QJsonObject& node, const QJsonObject& document)
{
    if (!flag(node, QLatin1StringView("vectorMask")))
        return true;
    const auto it = document.constFind(text(node, QLatin1StringView("maskID")));
    if (it == document.constEnd() || !it->isObject())
        return true;
    const QJsonObject mask = it->toObject();
    if (flag(mask, kDeleted))
        return true;
    QPainterPath outline = StrokeGeometry::path(mask);
    outline.setFillRule(fillRuleOf(mask));
    return outline.contains(localPoint(point, mask));
}

bool acceptsHit(QPointF point, const QJsonObject& node, const QJsonObject& document)
{
    if (flag(node, QLatin1StringView("isPageBackground")))
        return false;
    if (const std::optional<QSizeF> page = pageSize(document, text(node, QLatin1StringView("page"))))
        if (!(point.x() >= 0 && point.y() >= 0 && point.x() < page->width() && point.y() < page->height()))
            return false;
    if (!insideMask(point, node, document))
        return false;
    if (!isVisible(node, document))
        return false;
    bool accepted = true;
    forEachClippingAncestor(node, document, [&](const QString&, const QJsonObject& frame) {
        if ((flag(frame, QLatin1StringView("clipContents")) && !contains(point, frame))
            || !insideMask(point, frame, document))
            accepted = false;
        return accepted;
    });
    return accepted;
}

} // namespace brevant::DesignGeometry

namespace brevant {

NodeHitIndex::Entry NodeHitIndex::read(const QJsonObject& node)
{
    Entry entry;
    entry.node = node;
    entry.x = number(node, QLatin1StringView("x"), 0);
    entry.y = number(node, QLatin1StringView("y"), 0);
    entry.w = number(node, QLatin1StringView("width"), 0);
    entry.h = number(node, QLatin1StringView("height"), 0);
    const double theta = -number(node, QLatin1StringView("rotation"), 0) * std::numbers::pi / 180.0;
    entry.cosine = std::cos(theta);
    entry.sine = std::sin(theta);
    entry.page = text(node, QLatin1StringView("page"));
    entry.excluded = flag(node, QLatin1StringView("isPageBackground")) || flag(node, QLatin1StringView("hidden"))
                     || flag(node, QLatin1StringView("deleted"));
    entry.brush = flag(node, QLatin1StringView("brushProcedural"));
    return entry;
}

void NodeHitIndex::update(const QJsonObject& document, const QList<LayerItem>& layers)
{
    std::vector<Entry> previous = std::move(m_entries);
    const QList<LayerItem> previousLayers = std::move(m_layers);
    m_entries.clear();
    m_entries.reserve(size_t(layers.size()));
    // Layers mostly keep their places between updates; ids are looked up only when not.
    std::optional<QHash<QString, qsizetype>> byID;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        const LayerItem& layer = layers[i];
        qsizetype candidate = -1;
        if (i < previousLayers.size() && previousLayers[i].id == layer.id) {
            candidate = i;
        } else {
            if (!byID) {
                byID.emplace();
                byID->reserve(previousLayers.size());
                for (qsizetype j = 0; j < previousLayers.size(); ++j)
                    byID->insert(previousLayers[j].id, j);
            }
            candidate = byID->value(layer.id, -1);
        }
        if (candidate >= 0 && !layer.values.isEmpty() && sharesData(previous[size_t(candidate)].node, layer.values))
            m_entries.push_back(std::move(previous[size_t(candidate)]));
        else
            m_entries.push_back(read(layer.values));
    }
    m_document = document;
    m_layers = layers;
    m_rows.reset();

    // Page sizes change with the document even when the layers do not.
    m_pageSizes.assign(m_entries.size(), std::nullopt);
    QHash<QString, std::optional<QSizeF>> sizes;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const QString& page = m_entries[i].page;
        auto size = sizes.constFind(page);
        if (size == sizes.constEnd()) {
            std::optional<QSizeF> found;
            const auto node = document.constFind(page);
            if (node != document.constEnd() && node->isObject()) {
                const QJsonObject pageNode = node->toObject();
                found = QSizeF(number(pageNode, QLatin1StringView("width"), 0),
                               number(pageNode, QLatin1StringView("height"), 0));
            }
            size = sizes.insert(page, found);
        }
        m_pageSizes[i] = *size;
    }
}

void NodeHitIndex::update(const QJsonObject& document, const QList<LayerItem>& layers, const NodeChanges& changes)
{
    if (changes.everything || layers.size() != m_layers.size() || m_layers.isEmpty() || changes.ids.size() > 64)
        return update(document, layers);
    if (!m_rows) {
        m_rows.emplace();
        m_rows->reserve(m_layers.size());
        for (qsizetype i = 0; i < m_layers.size(); ++i)
            m_rows->insert(m_layers[i].id, i);
    }
    std::vector<qsizetype> rows;
    rows.reserve(size_t(changes.ids.size()));
    for (const QString& id : changes.ids) {
        const auto row = m_rows->constFind(id);
        if (row == m_rows->constEnd()) {
            // Not a layer before: it is one now only if another left, which moves a row.
            if (m_document.contains(id) && text(m_document.value(id).toObject(), QLatin1StringView("kind")) == u"page")
                return update(document, layers);
            continue;
        }
        if (layers[*row].id != id)
            return update(document, layers);
        rows.push_back(*row);
    }
    // A page's size is read for every row on it.
    for (const QString& id : changes.ids)
        if (document.contains(id) && text(document.value(id).toObject(), QLatin1StringView("kind")) == u"page")
            return update(document, layers);
    for (const qsizetype row : rows) {
        Entry entry = read(layers[row].values);
        if (entry.page != m_entries[size_t(row)].page)
            return update(document, layers);
        m_entries[size_t(row)] = std::move(entry);
    }
    // Written row by row rather than shared: the caller's tables change in place next
    // time, which a shared copy here would turn into a copy of the whole table.
    for (const qsizetype row : rows)
        m_layers[row] = layers[row];
    for (const QString& id : changes.ids) {
        const auto node = document.constFind(id);
        if (node != document.constEnd())
            m_document.insert(id, *node);
        else
            m_document.remove(id);
    }
}

QList<qsizetype> NodeHitIndex::candidates(QPointF point, double margin) const
{
    QList<qsizetype> result;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        if (e.excluded)
            continue;
        if (const std::optional<QSizeF>& page = m_pageSizes[i])
            if (!(point.x() >= 0 && point.y() >= 0 && point.x() < page->width() && point.y() < page->height()))
                continue;
        if (!e.brush) {
            const double dx = point.x() - (e.x + e.w / 2);
            const double dy = point.y() - (e.y + e.h / 2);
            const double lx = e.cosine * dx - e.sine * dy + e.w / 2;
            const double ly = e.sine * dx + e.cosine * dy + e.h / 2;
            if (lx < std::min(e.w, 0.0) - margin || lx > std::max(e.w, 0.0) + margin || ly < std::min(e.h, 0.0) - margin
                || ly > std::max(e.h, 0.0) + margin)
                continue;
        }
        result.append(qsizetype(i));
    }
    return result;
}

std::optional<qsizetype> NodeHitIndex::topHit(QPointF point) const
{
    for (qsizetype i : candidates(point)) {
        const QJsonObject& node = m_layers[i].values;
        if (DesignGeometry::acceptsHit(point, node, m_document) && DesignGeometry::contains(point, node))
            return i;
    }
    return std::nullopt;
}

} // namespace brevant
