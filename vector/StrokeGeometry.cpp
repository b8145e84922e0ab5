/*
 * Works out the area a node's stroke covers and paints it, and writes the same stroke as SVG. A
 * node's keys become a shape and a pen; the shape is stroked along its centre line, and for inside
 * or outside alignment the pen is doubled and the unwanted half cut away by the shape's own fill
 * region. Finished outlines are kept in a cache shared by all threads. Procedural brush strokes
 * bypass this and use callbacks installed from elsewhere, held under their own mutex. The SVG side
 * leaves the cutting to a clip path or mask, but shares the alignment, join, miter and dash rules.
 */
#include "vector/StrokeGeometry.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "vector/CornerGeometry.h"
#include "vector/GeometryValues.h"
#include "vector/PathBoolean.h"
#include "vector/StrokeStyle.h"

#include <QPainter>
#include <QDataStream>
#include <QHash>
#include <QPainterPathStroker>

#include <cstring>
#include <optional>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace brevant::StrokeGeometry {

namespace {

using L1 = QLatin1StringView;

// In path units, and used only for strokes that go through Qt's stroker, which are the dashed and
// the open ones.
constexpr double curveTolerance = 0.01;

std::mutex& brushMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to shared state, so the caller must hold brushMutex for as long as it uses
// it.
BrushGeometry& installedBrush()
{
    static BrushGeometry geometry;
    return geometry;
}

// Returns a copy, so the callbacks run after the lock is released and may take their time or ask
// for the brush again without a deadlock.
BrushGeometry brush()
{
    std::lock_guard lock(brushMutex());
    return installedBrush();
}

bool isPath(const QJsonObject& node) { return text(node, L1("kind")) == u"path"; }

// The outline of a node without path data.
QPainterPath shapePath(const QJsonObject& node)
{
    if (text(node, L1("kind")) == u"ellipse") {
        QPainterPath p;
        p.addEllipse(
            QRectF(0, 0, std::max(number(node, L1("width"), 0), 0.0), std::max(number(node, L1("height"), 0), 0.0)));
        return p;
    }
    // Every kind but the ellipse ends here, including a path whose data could not be parsed.
    return CornerGeometry::path(node);
}

// The transform from path units to the node's box.
QTransform pathScale(const QJsonObject& node)
{
    // A node 200 wide with a pathWidth of 100 gets a horizontal factor of 2. A missing path size
    // falls back to the node's own size, which gives a factor of 1 for sizes of 1 and up. The
    // divisor is held at 1 or more, so a zero path size cannot divide by zero.
    const double width = number(node, L1("width"), 0);
    const double height = number(node, L1("height"), 0);
    const double pathWidth = number(node, L1("pathWidth"), width);
    const double pathHeight = number(node, L1("pathHeight"), height);
    return QTransform::fromScale(width / std::max(pathWidth, 1.0), height / std::max(pathHeight, 1.0));
}

// A copy with its own element array: a path that several threads hold is never drawn
// itself, as drawing fills caches inside it.
QPainterPath detached(const QPainterPath& path)
{
    QPainterPath copy = path;
    if (copy.elementCount() > 0) {
        // Writing the first element back to its own place changes nothing visible, but as a
        // non-const call it makes Qt give this copy its own data. An empty path has no element to
        // write.
        const QPainterPath::Element first = copy.elementAt(0);
        copy.setElementPositionAt(0, first.x, first.y);
    }
    return copy;
}

// The result depends on the order of the values, so the same points in another sequence give
// another hash.
quint64 mix(quint64 h, quint64 v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

quint64 bitsOf(double v)
{
    // The bits are compared, not the value: 0.0 and -0.0 hash differently, which costs no more
    // than a second cache entry.
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Stroke outlines of large paths take long to cut exactly, and the renderer asks for
// the same ones frame after frame: recent results are kept, keyed by the outline's
// elements and everything of the pen that shapes them.
class OutlineCache {
public:
    static OutlineCache& shared()
    {
        static OutlineCache cache;
        return cache;
    }

    std::optional<QPainterPath> find(const QByteArray& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return std::nullopt;
        // The clock goes up on each hit and each insert, so the entry with the smallest `used` is
        // the one left untouched the longest.
        it->used = ++m_clock;
        return detached(it->path);
    }

    void store(const QByteArray& key, const QPainterPath& path)
    {
        // The extra one gives an empty outline a weight too. A path above the whole budget is
        // turned away here, which also guarantees that the eviction loop below can make room.
        const qsizetype size = path.elementCount() + 1;
        if (size > maximumElements)
            return;
        std::lock_guard lock(m_mutex);
        // Two threads can miss the same key and both compute it; the later one stops here, so the
        // elements are not counted twice.
        if (m_entries.contains(key))
            return;
        // Evicts the least recently used entry until both limits hold. With 499,000 elements kept
        // and 3,000 to add, entries go until at most 497,000 remain. The search is linear, which
        // 64 entries at most keep cheap.
        while (!m_entries.isEmpty() && (m_entries.size() >= maximumEntries || m_elements + size > maximumElements)) {
            auto oldest = m_entries.begin();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->used < oldest->used)
                    oldest = it;
            // The count is read before the erase, which invalidates the iterator.
            m_elements -= oldest->elements;
            m_entries.erase(oldest);
        }
        m_entries.insert(key, Entry{detached(path), size, ++m_clock});
        m_elements += size;
    }

private:
    static constexpr qsizetype maximumEntries = 64;
    static constexpr qsizetype maximumElements = 500000;

    struct Entry {
        QPainterPath path;
        qsizetype elements = 0;
        quint64 used = 0;
    };
    std::mutex m_mutex;
    QHash<QByteArray, Entry> m_entries;
    qsizetype m_elements = 0;
    quint64 m_clock = 0;
};

QByteArray outlineKey(const QPainterPath& shape, const StrokeGeometry::Pen& pen, const QString& alignment,
                      Qt::FillRule rule)
{
    // The geometry goes into the key as a hash and an element count, the pen, alignment and rule
    // in full. Any new setting that changes the outline has to be added here, or a stale outline
    // would be returned for it.
    quint64 h = 0;
    const int count = shape.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        h = mix(mix(mix(h, bitsOf(e.x)), bitsOf(e.y)), static_cast<quint64>(e.type));
    }
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << quint64(h) << qint32(count) << pen.width << qint32(pen.cap) << qint32(pen.join) << pen.miterLimit
        << pen.dashOffset << pen.dashes << alignment << qint32(rule);
    return key;
}

QColor strokeColor(const QJsonObject& node)
{
    return GeometryValues::hexColor(text(node, L1("stroke"), QStringLiteral("#203B30")));
}

// A limit below 1 is raised to 1, the smallest ratio a miter join can have.
double miterLimit(const QJsonObject& node) { return std::max(number(node, L1("strokeMiterLimit"), 10), 1.0); }

QString joinName(const QJsonObject& node)
{
    const QString join = text(node, L1("strokeJoin"));
    // Any other value, including a missing one, is drawn as a miter.
    return join == u"round" || join == u"bevel" ? join : QStringLiteral("miter");
}

} // namespace

bool canAlign(const QJsonObject& node)
{
    if (!isPath(node))
        return true;
    // Inside and outside need every subpath closed, which is judged by counting letters: two M and
    // one Z means an open subpath, so the path cannot be aligned. Data without any M cannot
    // either.
    const QString data = text(node, L1("path"));
    const qsizetype moves = data.count(u'M');
    return moves > 0 && moves == data.count(u'Z');
}

QString alignment(const QJsonObject& node)
{
    // A stored alignment is ignored for a path that cannot carry it, so an open path is always
    // centred.
    if (!canAlign(node))
        return QStringLiteral("center");
    // Unset or unknown values differ by kind: paths are centred, other shapes are stroked inside.
    const QString fallback = isPath(node) ? QStringLiteral("center") : QStringLiteral("inside");
    const QString value = text(node, L1("strokeAlignment"), fallback);
    if (value == u"inside" || value == u"center" || value == u"outside")
        return value;
    return fallback;
}

QString fillRule(const QJsonObject& node)
{
    const QString rule = text(node, L1("fillRule"));
    if (rule == u"nonzero" || rule == u"evenodd")
        return rule;
    // Without a valid rule of its own, a node holding brush samples fills non-zero and any other
    // node odd-even.
    return text(node, L1("brushSamples")).isEmpty() ? QStringLiteral("evenodd") : QStringLiteral("nonzero");
}

Qt::FillRule qtFillRule(const QJsonObject& node)
{
    return fillRule(node) == u"nonzero" ? Qt::WindingFill : Qt::OddEvenFill;
}

// Path data that does not parse falls back to the box outline instead of failing. The node's fill
// rule is not applied to the result; callers that fill or cut with it take the rule from
// qtFillRule.
QPainterPath path(const QJsonObject& node)
{
    if (!isPath(node))
        return shapePath(node);
    VectorPath::Shared parsed;
    try {
        parsed = VectorPath::parse(text(node, L1("path")));
    } catch (const BrevantError&) {
        return shapePath(node);
    }
    const QTransform scale = pathScale(node);
    if (scale.isIdentity())
        return parsed->painterPath();
    return scale.map(parsed->painterPath());
}

// The extent of the geometry alone, without the stroke; unparsable path data gives the node's box.
QRectF bounds(const QJsonObject& node)
{
    if (isPath(node)) {
        try {
            return pathScale(node).mapRect(VectorPath::parse(text(node, L1("path")))->bounds());
        } catch (const BrevantError&) {
        }
    }
    return QRectF(0, 0, number(node, L1("width"), 0), number(node, L1("height"), 0));
}

VectorPath::Elements pathElements(const QJsonObject& node)
{
    if (isPath(node)) {
        try {
            const VectorPath::Shared parsed = VectorPath::parse(text(node, L1("path")));
            return VectorPath::transformed(parsed->elements(), pathScale(node));
        } catch (const BrevantError&) {
        }
    }
    return VectorPath::elements(shapePath(node));
}

double padding(const QJsonObject& node, double scale)
{
    // The reach is the stroke width times a factor chosen below, scaled and rounded up to whole
    // pixels. A centred rectangle stroke of 3 at scale 1 reaches 1.5 and so gives 2.
    const double w = std::max(number(node, L1("strokeWidth"), 0), 0.0);
    double f = 0;
    const QString kind = text(node, L1("kind"));
    if (flag(node, L1("brushProcedural"))) {
        f = 1;
    } else if (kind == u"rect" || kind == u"ellipse" || kind == u"image") {
        const QString a = alignment(node);
        f = a == u"outside" ? 1 : a == u"center" ? 0.5 : 0;
    } else if (kind != u"path") {
        return 0;
    } else {
        const QString join = text(node, L1("strokeJoin"), QStringLiteral("miter"));
        // A miter tip may reach half the limit times the pen width from the centre line. For a
        // centred path of width 4 with limit 10 and no markers the factor is 5, so the padding is
        // 20 at scale 1. An outside stroke uses a doubled pen, hence the full limit there.
        const double m = join == u"miter" ? miterLimit(node) : 1;
        const bool markers = StrokeStyle::isMarker(text(node, L1("strokeStart")))
                             || StrokeStyle::isMarker(text(node, L1("strokeEnd")));
        const double k = markers ? 4 : 0;
        const QString a = alignment(node);
        // An inside stroke is cut at the outline, so only its markers can reach beyond it; they
        // count for every alignment because they are never cut.
        f = a == u"inside" ? k : a == u"outside" ? std::max(k, m) : std::max(k, 0.5 * m);
    }
    return std::ceil(scale * (w * f));
}

Pen pen(const QJsonObject& node)
{
    Pen p;
    const double width = number(node, L1("strokeWidth"), 0);
    // Inside and outside strokes lose half of the pen to the cut, so the pen is doubled to leave
    // the asked width visible: 4 becomes 8, of which 4 remain.
    p.width = alignment(node) == u"center" ? width : 2 * width;
    const QString cap = StrokeStyle::cap(node);
    p.cap = cap == u"round" ? Qt::RoundCap : cap == u"square" ? Qt::SquareCap : Qt::FlatCap;
    const QString join = joinName(node);
    p.join = join == u"round" ? Qt::RoundJoin : join == u"bevel" ? Qt::BevelJoin : Qt::SvgMiterJoin;
    p.miterLimit = miterLimit(node);
    p.dashes = StrokeStyle::pattern(node);
    // A NaN or infinite offset (typed in, or from a collaborator) counts as none: Qt's
    // dasher never finishes on it.
    const double offset = number(node, L1("strokeDashOffset"), 0);
    p.dashOffset = std::isfinite(offset) ? offset : 0;
    return p;
}

QList<double> drawnDashes(const QList<double>& pattern, double width, double pathLength)
{
    // Written as a negated comparison so that a NaN width is refused along with zero and negative
    // ones.
    if (pattern.isEmpty() || !(width > 0) || !std::isfinite(width))
        return {};
    QList<double> lengths;
    lengths.reserve(pattern.size() * 2);
    double period = 0;
    bool gaps = false;
    // A pattern of odd length is read twice so that dashes and gaps pair up: 5 3 2 becomes 5 3 2 5
    // 3 2, where the second 5 is a gap.
    for (int round = 0; round < (pattern.size() % 2 ? 2 : 1); ++round)
        for (const double v : pattern) {
            if (!std::isfinite(v))
                return {};
            lengths.append(std::max(v, 0.0));
            period += lengths.back();
            // After the append an even size means the entry just added is a gap; without one gap
            // above zero the line is solid.
            gaps = gaps || (lengths.size() % 2 == 0 && lengths.back() > 0);
        }
    // Dashes that touch are one line. Finer dashes, or more of them, cost without bound:
    // under round and square caps a period below a tenth of the width overlaps into a
    // line anyway, and past some ten thousand dashes Qt's own dasher draws solid.
    const double dashes = double(lengths.size() / 2) * pathLength / period;
    // An empty list means solid. The comparisons are negated so that NaN ends up here too. A
    // pattern of 5 5 on a length of 1000 has a period of 10 and so counts as 100 dashes.
    if (!gaps || !(period >= minimumDashPeriod * width) || !std::isfinite(period) || !(dashes <= maximumDashes))
        return {};
    return lengths;
}

// Gives the pattern and offset in multiples of the stroke width. Width 4 with dashes 8 4 and
// offset 30 gives the pattern 2 1, a period of 3, and an offset of 7.5 reduced to 1.5.
WidthDashes widthDashes(const QList<double>& pattern, double offset, double width, double pathLength)
{
    WidthDashes out;
    double period = 0;
    for (const double d : drawnDashes(pattern, width, pathLength)) {
        out.pattern.append(d / width);
        period += out.pattern.back();
    }
    // A pattern that is not empty has at least one gap above zero, so the period is not zero when
    // fmod divides by it.
    if (!out.pattern.isEmpty() && std::isfinite(offset / width))
        out.offset = std::fmod(offset / width, period);
    return out;
}

QList<double> strokerDashes(const Pen& pen, double pathLength)
{
    QList<double> lengths = drawnDashes(pen.dashes, pen.width, pathLength);
    // A zero-length dash is a dot under a round or square cap; Qt's stroker drops it.
    const bool dots = pen.cap != Qt::FlatCap;
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        // Qt's stroker measures dashes in pen widths, not in path units. Even indices are dashes
        // and odd ones gaps, so a gap of zero stays zero.
        lengths[i] /= pen.width;
        if (dots && i % 2 == 0 && lengths[i] < 1e-4)
            lengths[i] = 1e-4;
    }
    return lengths;
}

namespace {

// Whether every subpath ends where it starts.
bool closedOnly(const QPainterPath& shape)
{
    QPointF start, last;
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        // Ends are compared only when a new subpath begins and once after the loop, so the control
        // points of curves, which are elements too, are never taken for an end. An empty path
        // counts as closed.
        if (e.type == QPainterPath::MoveToElement) {
            if (i > 0 && last != start)
                return false;
            start = QPointF(e.x, e.y);
        }
        last = QPointF(e.x, e.y);
    }
    return last == start;
}

QPainterPath stroked(const QPainterPath& shape, const Pen& p)
{
    // The length matters only for dashes; passing 0 for an undashed pen avoids measuring the whole
    // path.
    const QList<double> dashes = strokerDashes(p, p.dashes.isEmpty() ? 0 : shape.length());
    // Solid strokes of closed outlines are offset along their curves (Qt's stroker splits
    // curve offsets into many pieces and rounds with coarse arcs).
    if (dashes.isEmpty() && closedOnly(shape))
        return PathBoolean::closedStroke(shape, p.width / 2, p.join == Qt::SvgMiterJoin ? Qt::MiterJoin : p.join,
                                         p.miterLimit);
    QPainterPathStroker stroker;
    stroker.setWidth(p.width);
    stroker.setCapStyle(p.cap);
    stroker.setJoinStyle(p.join);
    stroker.setMiterLimit(p.miterLimit);
    // Qt's default offsets curves to a quarter unit, visibly thin on round shapes.
    stroker.setCurveThreshold(curveTolerance);
    if (!dashes.isEmpty()) {
        stroker.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
        // Within one period, so that a huge offset costs nothing to walk.
        double period = 0;
        for (double d : dashes)
            period += d;
        // The offset is divided by the pen width to match the units of the dashes, and only then
        // reduced by their period.
        const double offset = p.dashOffset / p.width;
        stroker.setDashOffset(std::isfinite(offset) && period > 0 ? std::fmod(offset, period) : 0.0);
    }
    QPainterPath stroke = stroker.createStroke(shape);
    // The stroker's pieces can overlap, and the odd-even rule would turn the overlaps into holes.
    stroke.setFillRule(Qt::WindingFill);
    return stroke;
}

} // namespace

// The uncut stroke. For an inside or outside alignment the pen is the doubled one, so the caller
// has to clip the result to get the visible stroke.
QPainterPath centredOutline(const QPainterPath& shape, const QJsonObject& node)
{
    if (!(number(node, L1("strokeWidth"), 0) > 0) || shape.isEmpty())
        return {};
    return stroked(shape, pen(node));
}

// Two results hold no area but differ in meaning: an empty path says there is nothing to stroke,
// none says the cut could not be computed, and draw then clips instead.
std::optional<QPainterPath> outline(const QPainterPath& shape, const QJsonObject& node)
{
    if (!(number(node, L1("strokeWidth"), 0) > 0) || shape.isEmpty())
        return QPainterPath();
    const Pen p = pen(node);
    const QString a = alignment(node);
    // The fill rule is part of the key because it decides which region cuts the stroke, even where
    // the shape and pen are the same.
    const QByteArray key = outlineKey(shape, p, a, qtFillRule(node));
    if (auto cached = OutlineCache::shared().find(key))
        return *cached;
    QPainterPath stroke = stroked(shape, p);

    if (a != u"center") {
        // Cut by the region the shape fills, under its own rule.
        const std::optional<QPainterPath> cut =
            PathBoolean::apply(a == u"inside" ? PathOp::intersect : PathOp::subtract, Region(stroke, Qt::WindingFill),
                               Region(shape, qtFillRule(node)));
        // A failure is not stored, so the same shape is tried again on the next call.
        if (!cut)
            return std::nullopt;
        stroke = *cut;
    }
    OutlineCache::shared().store(key, stroke);
    return stroke;
}

QPainterPath markers(const QPainterPath& shape, const QJsonObject& node)
{
    return StrokeStyle::markerOutline(VectorPath::elements(shape), node);
}

void draw(const QPainterPath& shape, const QJsonObject& node, QPainter& painter)
{
    const QColor color = strokeColor(node);
    if (flag(node, L1("brushProcedural"))) {
        const BrushGeometry geometry = brush();
        painter.save();
        // The stencil becomes a clip before the brush outline is filled, within the save and
        // restore so that it does not affect later painting. A missing callback or an empty result
        // leaves the stroke unclipped.
        if (geometry.stencil)
            if (const auto stencil = geometry.stencil(node)) {
                QPainterPath clip = *stencil;
                clip.setFillRule(Qt::WindingFill);
                painter.setClipPath(clip, Qt::IntersectClip);
            }
        if (geometry.outline) {
            QPainterPath parts = geometry.outline(node);
            parts.setFillRule(Qt::WindingFill);
            painter.fillPath(parts, color);
        }
        painter.restore();
        return;
    }
    if (const std::optional<QPainterPath> region = outline(shape, node)) {
        if (!region->isEmpty())
            painter.fillPath(*region, color);
    } else {
        // The exact cut failed, so the painter's clip does the cutting: the doubled stroke is
        // filled with only the shape, or only its outside, left open.
        painter.save();
        QPainterPath within = shape;
        within.setFillRule(qtFillRule(node));
        if (alignment(node) == u"outside") {
            QPainterPath all;
            // The outside is a large rectangle minus the shape. The painter's current clip bounds
            // are enough for it; when they are empty, the shape's bounds grown by a million units
            // on each side stand in.
            all.addRect(painter.clipBoundingRect().isEmpty() ? within.boundingRect().adjusted(-1e6, -1e6, 1e6, 1e6)
                                                             : painter.clipBoundingRect());
            within = all.subtracted(within);
        }
        painter.setClipPath(within, Qt::IntersectClip);
        painter.fillPath(centredOutline(shape, node), color);
        painter.restore();
    }

    // Markers are neither clipped nor cut by the alignment.
    const QPainterPath ends = markers(shape, node);
    if (!ends.isEmpty())
        painter.fillPath(ends, color);
}

// `geometry` must be an element still open for attributes, with neither fill nor stroke set and
// without its closing "/>", because attributes and the end are appended to it here, and again
// inside the clip path or mask.
QString svg(const QString& id, const QJsonObject& node, const QString& geometry)
{
    using GeometryValues::attribute;
    using GeometryValues::escaped;
    using VectorPath::number;
    const double width = brevant::number(node, L1("strokeWidth"), 0);
    if (!(width > 0))
        return {};
    const QString color = escaped(text(node, L1("stroke"), QStringLiteral("#203B30")));

    if (flag(node, L1("brushProcedural"))) {
        const BrushGeometry brushes = brush();
        const QString d = brushes.outlineSVG ? brushes.outlineSVG(node) : QString();
        const QString paint = QStringLiteral("<path") + attribute(L1("d"), escaped(d)) + attribute(L1("fill"), color)
                              + attribute(L1("fill-rule"), QStringLiteral("nonzero")) + QStringLiteral("/>");
        // The stencil callback gets the finished element and returns the text that replaces it.
        return brushes.stencilSVG ? brushes.stencilSVG(node, id, paint) : paint;
    }

    // Two nodes with the same id would share a definition, so ids have to be unique within the
    // document.
    const QString clipID = (isPath(node) ? QStringLiteral("path-stroke-") : QStringLiteral("stroke-")) + escaped(id);
    const QString a = alignment(node);
    const QString rule = fillRule(node);
    QString definitions;
    QString reference;
    if (a == u"inside") {
        definitions = QStringLiteral("<defs><clipPath") + attribute(L1("id"), clipID) + u'>' + geometry
                      + attribute(L1("clip-rule"), rule) + QStringLiteral("/></clipPath></defs>");
        reference = attribute(L1("clip-path"), QStringLiteral("url(#") + clipID + u')');
    } else if (a == u"outside") {
        // The mask covers the node's box plus the stroke's reach and one unit to spare. A
        // rectangle 100 wide with an outside stroke of 4 gets x -5 and width 110.
        const double p = padding(node, 1) + 1;
        const double w = brevant::number(node, L1("width"), 0) + 2 * p;
        const double h = brevant::number(node, L1("height"), 0) + 2 * p;
        const QString box = attribute(L1("x"), number(-p)) + attribute(L1("y"), number(-p))
                            + attribute(L1("width"), number(w)) + attribute(L1("height"), number(h));
        // White shows and black hides: the rectangle opens the whole box and the shape drawn in
        // black over it closes the inside, leaving the outer half of the stroke.
        definitions = QStringLiteral("<defs><mask") + attribute(L1("id"), clipID)
                      + attribute(L1("maskUnits"), QStringLiteral("userSpaceOnUse")) + box
                      + attribute(L1("style"), QStringLiteral("mask-type:luminance")) + QStringLiteral("><rect") + box
                      + attribute(L1("fill"), QStringLiteral("white")) + QStringLiteral("/>") + geometry
                      + attribute(L1("fill"), QStringLiteral("black")) + QStringLiteral("/></mask></defs>");
        reference = attribute(L1("mask"), QStringLiteral("url(#") + clipID + u')');
    }

    // Doubled for the same reason as in pen(), since the clip path or mask removes half; the two
    // must agree for the canvas and the SVG to match.
    const double drawnWidth = a == u"center" ? width : 2 * width;
    QString element = geometry + attribute(L1("fill"), QStringLiteral("none")) + attribute(L1("stroke"), color)
                      + attribute(L1("stroke-width"), number(drawnWidth))
                      + attribute(L1("stroke-linecap"), StrokeStyle::cap(node))
                      + attribute(L1("stroke-linejoin"), joinName(node))
                      + attribute(L1("stroke-miterlimit"), number(miterLimit(node)));
    // The dashes the canvas draws: a pattern drawn solid there is written solid.
    const QList<double> pattern = StrokeStyle::pattern(node);
    // The limits are tested against the doubled width and the real path length, as on the canvas.
    // The path is built and measured only when there is a pattern.
    const QList<double> dashes =
        pattern.isEmpty() ? pattern : drawnDashes(pattern, drawnWidth, StrokeGeometry::path(node).length());
    if (!dashes.isEmpty()) {
        QString list;
        for (qsizetype i = 0; i < dashes.size(); ++i) {
            if (i)
                list += u' ';
            list += number(dashes[i]);
        }
        // Dashes and offset stay in path units here, unlike the width multiples handed to Qt.
        element += attribute(L1("stroke-dasharray"), list)
                   + attribute(L1("stroke-dashoffset"), number(brevant::number(node, L1("strokeDashOffset"), 0)));
    }
    element += reference + QStringLiteral("/>");
    // The markers follow as separate elements without the clip or mask reference, so the alignment
    // does not cut them.
    return definitions + element + StrokeStyle::svgMarkers(node);
}

// Replaces all callbacks at once. A draw already running keeps the copy it took, and the next one
// sees the new set.
void setBrushGeometry(BrushGeometry geometry)
{
    std::lock_guard lock(brushMutex());
    installedBrush() = std::move(geometry);
}

BrushGeometry brushGeometry() { return brush(); }

} // namespace brevant::StrokeGeometry
