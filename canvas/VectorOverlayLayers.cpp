/*
 * Draws the vector tools' feedback into named sublayers of one root layer. The constructor creates
 * them in stacking order; an update then restyles them and replaces their paths from its
 * arguments, so no shape carries over from an earlier call. Page geometry is scaled by zoom and
 * shifted by origin, while anchors, handles and grips keep their size in view points. A brush
 * colour ends the update early, after the box and the filled outline.
 */
#include "canvas/VectorOverlayLayers.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

constexpr double kLineWidth = 1.25;
constexpr double kAnchorSide = 7;
constexpr double kHandleDiameter = 7;
constexpr double kGripDiameter = 9;
constexpr double kGripDotDiameter = 2;
constexpr double kClosureDiameter = 16;
// A handle this close to its anchor (view points) is not shown: it could not be grabbed.
constexpr double kHiddenHandle = 2;

// Bottom to top.
const char* const kLayers[] = {"box",      "halo",    "outline",        "continuation", "tangents",
                               "controls", "anchors", "selectedAnchor", "closureCue",   "radiusDots"};

void addCircle(QPainterPath& path, QPointF centre, double diameter)
{
    path.addEllipse(centre, diameter / 2, diameter / 2);
}

} // namespace

// The order of the child calls here fixes the stacking, so they must come before update, which
// names the sublayers in another order.
VectorOverlayLayers::VectorOverlayLayers(OverlayLayer& root) : m_root(root)
{
    for (const char* name : kLayers)
        m_root.child(QString::fromLatin1(name));
}

// The name must be one from kLayers: the result of find is dereferenced directly.
const OverlayLayer& VectorOverlayLayers::layer(const char* name) const
{
    return *m_root.find(QString::fromLatin1(name));
}

void VectorOverlayLayers::update(const QList<VectorSubpath>& parts, const QSet<VectorAnchorSelection>& selection,
                                 const std::optional<QRectF>& marquee, bool showHandles, QPointF origin, double zoom,
                                 const std::optional<QPainterPath>& preview, const std::optional<QPointF>& closeTarget,
                                 const QColor& accent, const std::optional<QColor>& brushColor,
                                 const std::optional<QPainterPath>& brushClip)
{
    const auto child = [this](const char* name) -> OverlayLayer& { return m_root.child(QString::fromLatin1(name)); };
    const QTransform t(zoom, 0, 0, zoom, origin.x(), origin.y());
    const auto view = [&](QPointF p) { return origin + p * zoom; };
    const QColor white(Qt::white);

    // Set anew on every call: the accent may differ, and brush mode leaves the outline with an
    // invalid stroke colour.
    for (const char* name : {"outline", "tangents", "anchors", "selectedAnchor", "controls", "continuation"})
        child(name).setStroke(accent, kLineWidth);
    child("closureCue").setStroke(accent, 2);
    child("radiusDots").setStroke(accent, kLineWidth);
    child("anchors").setFill(white);
    child("controls").setFill(white);
    child("selectedAnchor").setFill(accent);
    child("radiusDots").setFill(accent);
    QColor halo = white;
    halo.setAlphaF(0.85f);
    child("halo").setStroke(halo, 3.5);

    OverlayLayer& box = child("box");
    box.setStroke(accent, 1);
    QColor tint = accent;
    tint.setAlphaF(0.1f);
    box.setFill(tint);
    QPainterPath boxPath;
    if (marquee)
        boxPath.addRect(t.mapRect(*marquee));
    box.setPath(boxPath);

    OverlayLayer& outline = child("outline");
    const QPainterPath drawn = t.map(VectorSubpath::path(parts));
    outline.setPath(brushColor && brushClip ? drawn.intersected(t.map(*brushClip)) : drawn);
    outline.setFill(brushColor.value_or(QColor()));
    if (brushColor) {
        outline.setStroke(QColor(), kLineWidth);
        // Paths from the previous update would otherwise stay on these sublayers. The box is
        // absent because its path was set above.
        for (const char* name :
             {"continuation", "closureCue", "tangents", "halo", "anchors", "selectedAnchor", "controls", "radiusDots"})
            child(name).setPath(QPainterPath());
        return;
    }

    OverlayLayer& band = child("continuation");
    band.setPath(preview ? t.map(*preview) : QPainterPath());
    // The dash is counted in line widths: 4 points on, 3 off.
    band.setDash(closeTarget ? QList<qreal>() : QList<qreal>{4 / kLineWidth, 3 / kLineWidth});
    QPainterPath cue;
    if (closeTarget)
        addCircle(cue, view(*closeTarget), kClosureDiameter);
    child("closureCue").setPath(cue);

    QPainterPath tangents, controls, anchors, selected, dots;
    // Room for every anchor's square and both of its handles: no regrowth on long paths.
    qsizetype count = 0;
    for (const VectorSubpath& subpath : parts)
        count += subpath.nodes.size();
    // The cap keeps the largest product within int: 26 times 16,777,216 is 436,207,616. Longer
    // paths still draw, since this only sizes the reservation.
    const int room = int(std::min<qsizetype>(count, 1 << 24));
    anchors.reserve(5 * room);
    tangents.reserve(4 * room);
    controls.reserve(26 * room);
    // 18 view points in page units: 9 at zoom 2. The floor on zoom limits it to 3600 and avoids
    // dividing by zero.
    const double reach = 18 / std::max(zoom, 0.005);
    const bool anySelected = !selection.isEmpty();
    for (int i = 0; i < parts.size(); ++i) {
        const QList<VectorAnchor>& nodes = parts[i].nodes;
        for (int j = 0; j < nodes.size(); ++j) {
            const VectorAnchor& anchor = nodes[j];
            const QPointF p = view(anchor.point);
            const bool isSelected = anySelected && selection.contains({i, j});
            (isSelected ? selected : anchors)
                .addRect(QRectF(p - QPointF(kAnchorSide, kAnchorSide) / 2, QSizeF(kAnchorSide, kAnchorSide)));
            if (!showHandles) {
                // With a selection only its anchors get a grip. Without one, each anchor with a
                // corner does, except a smooth one whose radius is not above zero.
                const bool grip = anchor.corner
                                  && (isSelected || (!anySelected && !(anchor.smooth && anchor.radius <= 0)));
                if (grip) {
                    const QPointF at = view(anchor.point + *anchor.corner * (anchor.gripRadius + reach));
                    addCircle(dots, at, kGripDotDiameter);
                    addCircle(controls, at, kGripDiameter);
                }
                if (anySelected && !isSelected)
                    continue;
            }
            for (const std::optional<QPointF>& h : {anchor.incoming, anchor.outgoing}) {
                if (!h)
                    continue;
                const QPointF d = *h - anchor.point;
                // Measured in view points: a handle 3 page units away shows at zoom 1 but is
                // dropped at 0.5, where it is 1.5 away.
                if (zoom * std::hypot(d.x(), d.y()) <= kHiddenHandle)
                    continue;
                const QPointF v = view(*h);
                tangents.moveTo(p);
                tangents.lineTo(v);
                addCircle(controls, v, kHandleDiameter);
            }
        }
    }
    child("radiusDots").setPath(dots);
    child("tangents").setPath(tangents);
    // The same lines drawn 3.5 wide under the 1.25 ones leave a pale rim of 1.125 on each side.
    child("halo").setPath(tangents);
    child("anchors").setPath(anchors);
    child("selectedAnchor").setPath(selected);
    child("controls").setPath(controls);
}

} // namespace brevant
