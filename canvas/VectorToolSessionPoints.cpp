// Direct selection: picking, dragging and committing the anchors, handles and corner
// radii of the edited node, and the anchor marquee.
#include "canvas/VectorToolSession.h"

#include "canvas/VectorEditing.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "vector/CornerGeometry.h"
#include "vector/StrokeGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// A radius grip sits this far (view points) beyond the corner's radius.
constexpr double kGripReach = 18;
// Grips are hit within this distance (view points), or the wider one with a wide closing
// tolerance; handles nearer their anchor than kHiddenHandle cannot be grabbed.
constexpr double kPickReach = 9;
constexpr double kWidePickReach = 16;
constexpr double kHiddenHandle = 2;

double length(QPointF d) { return std::hypot(d.x(), d.y()); }

// Nodes whose outline the engine rebuilds from their anchors: per-anchor corners, or a
// rectangle with rounded corners.
bool builtByEngine(const QJsonObject& node)
{
    if (!text(node, L1("pointCorners")).isEmpty())
        return true;
    if (text(node, L1("kind")) != u"rect")
        return false;
    const CornerGeometry::Radii radii = CornerGeometry::radii(node);
    return std::any_of(radii.begin(), radii.end(), [](double r) { return r > 0; });
}

// A whole number reply field, none otherwise.
std::optional<int> wholeNumber(const QJsonObject& reply, const char* key)
{
    const QJsonValue value = reply.value(QLatin1StringView(key));
    if (!value.isDouble())
        return std::nullopt;
    const double n = value.toDouble();
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. A value such as 2.5 gives none instead of being cut to 2.
    if (!std::isfinite(n) || n != std::floor(n) || std::abs(n) > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(n);
}

// One thing a press can grab. An anchor gives up to four of these: its radius grip, its two
// handles and itself. The kind of the chosen one becomes the session's handle, unless Option turns
// an anchor into a tangent.
struct Candidate {
    VectorAnchorSelection at;
    QString kind;
    QPointF position;
    VectorAnchor anchor;
};

} // namespace

void VectorToolSession::clearPointDrag()
{
    // Clears what describes the grab but not base, baseID or draft, which cleanUp and reset drop
    // separately.
    originals.clear();
    grabbed.reset();
    clickSelection.reset();
    radiusTargets.reset();
    marqueeHit.reset();
    marquee.reset();
    boxSelection.reset();
    originalAnchor.reset();
    handle = QStringLiteral("anchor");
}

void VectorToolSession::cleanUp()
{
    // Runs first because it looks up the preview entry by baseID, which is reset below. Unlike
    // reset, cleanUp leaves moving alone; on the release path up has already cleared it.
    clearPreview();
    draft.reset();
    unturnedShape.clear();
    base.reset();
    baseID.reset();
    clearPointDrag();
}

void VectorToolSession::showPreview(EditorModel& model, const QJsonObject& values)
{
    // Without a node id there is nothing to preview, so beginPointDrag has to come before the
    // first call.
    if (!baseID)
        return;
    NodeValues preview = model.previewValues();
    preview.insert(*baseID, values);
    model.setPreviewValues(preview);
    // Remembered so that clearPreview can take the values back from the same model later.
    previewModel = &model;
    model.sendPresence(std::nullopt);
}

void VectorToolSession::beginPointDrag(EditorModel& model, const QString& id, const QJsonObject& node,
                                       const QList<VectorSubpath>& subpaths, VectorAnchorSelection at, QPointF point)
{
    draft = subpaths;
    // The node as it was at the press. directMove and directUp compare the document with it to
    // notice changes made meanwhile.
    base = node;
    baseID = id;
    previewModel = &model;
    grabbed = at;
    // The index is not checked here: callers pass an anchor taken from these subpaths or tested
    // with hasAnchor.
    originalAnchor = subpaths[at.subpath].nodes[at.index];
    moving = true;
    start = point;
}

void VectorToolSession::directFallback(EditorModel& model, const std::optional<QString>& hit)
{
    // The press becomes an ordinary selection. Anchor selections are indices into a node's
    // subpaths, so they are cleared rather than carried over to another node.
    model.select(hit);
    if (!model.vectorAnchors().isEmpty())
        model.setVectorAnchors({});
    selectedID = hit;
}

// Press ------------------------------------------------------------------------------------

void VectorToolSession::directDown(QPointF point, EditorModel& model, double zoom, const std::optional<QString>& hit,
                                   CanvasModifiers modifiers, double tolerance)
{
    clearPointDrag();
    // Besides returning the geometry, this refreshes cachedParts, which the marquee tests while it
    // is dragged.
    const QList<VectorSubpath> shown = parts(model);
    const std::optional<EditedVectorNode> edited = editedVectorNode(model);
    if (!edited) {
        directFallback(model, hit);
        return;
    }
    const QString mode = model.vectorPointMode();
    if (mode == u"add") {
        addDown(point, model, zoom, *edited, shown, tolerance);
        return;
    }
    if (mode == u"extend") {
        extendDown(point, model, zoom, *edited, shown, modifiers, tolerance);
        return;
    }

    // Turns view points into page units: at zoom 2 the reach is 9. The lower bound on the zoom
    // keeps the division finite.
    const double reach = kGripReach / std::max(zoom, 0.005);
    const QSet<VectorAnchorSelection> selection = model.vectorAnchors();
    const bool movesPoints = model.movingPoints();
    QList<Candidate> candidates;
    if (movesPoints) {
        for (int i = 0; i < shown.size(); ++i) {
            for (int j = 0; j < shown[i].nodes.size(); ++j) {
                const VectorAnchor& a = shown[i].nodes[j];
                const bool selected = selection.contains({i, j});
                // Selected anchors with a corner offer their radius grip. With nothing selected
                // every corner does, except a smooth anchor that has no radius yet.
                if (a.corner && (selected || (selection.isEmpty() && !(a.smooth && a.radius <= 0))))
                    candidates.append(
                        {{i, j}, QStringLiteral("radius"), a.point + *a.corner * (a.gripRadius + reach), a});
                // While some anchors are selected, the handles of the others cannot be grabbed.
                if (!selection.isEmpty() && !selected)
                    continue;
                if (a.incoming && zoom * length(*a.incoming - a.point) > kHiddenHandle)
                    candidates.append({{i, j}, QStringLiteral("in"), *a.incoming, a});
                if (a.outgoing && zoom * length(*a.outgoing - a.point) > kHiddenHandle)
                    candidates.append({{i, j}, QStringLiteral("out"), *a.outgoing, a});
            }
        }
    }
    // Anchors are added last and the search below takes strictly nearer ones only, so at equal
    // distance a grip or handle wins over an anchor.
    for (int i = 0; i < shown.size(); ++i)
        for (int j = 0; j < shown[i].nodes.size(); ++j)
            candidates.append({{i, j}, QStringLiteral("anchor"), shown[i].nodes[j].point, shown[i].nodes[j]});

    const double pickReach = tolerance > 14 ? kWidePickReach : kPickReach;
    const Candidate* best = nullptr;
    double nearest = std::numeric_limits<double>::infinity();
    for (const Candidate& c : candidates) {
        const double distance = length(c.position - point);
        if (zoom * distance < pickReach && distance < nearest) {
            best = &c;
            nearest = distance;
        }
    }
    // Kept in the session because the marquee needs it again during the drag and on release.
    additive = modifiers.shift || mode == u"multi";
    if (!best) {
        if (movesPoints && !shown.isEmpty()) {
            // A marquee starts without beginPointDrag, as no anchor is grabbed. The node is still
            // remembered, so that a change to it ends the gesture, and the hit is kept for a
            // release without a drag.
            handle = QStringLiteral("box");
            marqueeHit = hit;
            start = point;
            moving = true;
            base = edited->node;
            baseID = edited->id;
            return;
        }
        directFallback(model, hit);
        return;
    }
    if (mode == u"delete") {
        // The edit call gets the model and no anchor, so the anchor to delete has to be selected
        // first.
        model.setVectorAnchors({best->at});
        vectorEdit(model, QStringLiteral("delete"));
        return;
    }
    // Option on an anchor pulls a fresh pair of handles out of it instead of moving it.
    handle = best->kind == u"anchor" && modifiers.option ? QStringLiteral("tangent") : best->kind;
    if (best->kind == u"radius" && modifiers.option) {
        // Option narrows rounding to this corner by selecting it; no radius targets are set in
        // that case.
        model.setVectorAnchors({best->at});
    } else if (best->kind == u"radius" && selection.isEmpty()) {
        // With nothing selected, dragging one grip rounds all these corners together. The test
        // matches the one that offered the grips, so the targets are the corners that could be
        // grabbed.
        QSet<VectorAnchorSelection> targets;
        for (int i = 0; i < shown.size(); ++i)
            for (int j = 0; j < shown[i].nodes.size(); ++j) {
                const VectorAnchor& a = shown[i].nodes[j];
                if (a.corner && (a.radius > 0 || !a.smooth))
                    targets.insert({i, j});
            }
        radiusTargets = targets;
    } else if (selection.contains(best->at)) {
        // The selection is left alone for now, so that a drag moves the whole group. With A and B
        // selected, a release on B without a drag leaves B, or A when additive.
        if (best->kind == u"anchor")
            clickSelection = additive ? QSet<VectorAnchorSelection>(selection).subtract({best->at})
                                      : QSet<VectorAnchorSelection>{best->at};
    } else if (!additive || best->kind != u"anchor") {
        // A handle or radius grip replaces the selection even with Shift; adding is for anchors.
        model.setVectorAnchors({best->at});
    } else {
        model.setVectorAnchors(QSet<VectorAnchorSelection>(selection).unite({best->at}));
    }
    // Runs after the selection is settled, so it records the anchors that will move. Positions are
    // later computed from these copies, so rounding does not build up over a long drag.
    if (handle == u"anchor")
        for (const VectorAnchorSelection& a : model.vectorAnchors())
            if (hasAnchor(shown, a))
                originals.insert(a, shown[a.subpath].nodes[a.index]);
    beginPointDrag(model, edited->id, edited->node, shown, best->at, point);
}

void VectorToolSession::addDown(QPointF point, EditorModel& model, double zoom, const EditedVectorNode& edited,
                                const QList<VectorSubpath>& shown, double tolerance)
{
    for (int i = 0; i < shown.size(); ++i)
        for (int j = 0; j < shown[i].nodes.size(); ++j)
            if (zoom * length(shown[i].nodes[j].point - point) < tolerance) {
                // A press near an existing anchor selects it instead of splitting the outline
                // beside it.
                model.setVectorAnchors({{i, j}});
                return;
            }
    QJsonObject nearest;
    try {
        nearest = model.session().vector(VectorRequest::nearest(edited.node, point));
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return;
    }
    // A missing distance counts as infinite. The negated comparison also turns away a result that
    // is not a number.
    if (!(number(nearest, L1("distance"), std::numeric_limits<double>::infinity()) * zoom < tolerance))
        return;
    const std::optional<int> s = wholeNumber(nearest, "subpath");
    const std::optional<int> i = wholeNumber(nearest, "index");
    // A reply with a missing, fractional or unknown index ends the press without a change.
    if (!s || !i || !hasAnchor(shown, {*s, *i}))
        return;
    const QJsonValue t = nearest.value(L1("t"));
    QJsonObject values;
    try {
        values = model.session().vector(VectorRequest::edit(
            edited.node, VectorEdit::split({*s, *i}, t.isDouble() ? std::optional(t.toDouble()) : std::nullopt)));
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return;
    }
    QList<VectorSubpath> split;
    try {
        // The split is tried on a copy of the node, so the document stays untouched until the
        // release commits it.
        split = VectorSubpath::read(model.session().vector(VectorRequest::inspect(withValues(edited.node, values))));
    } catch (const BrevantError&) {
        return;
    }
    // The new anchor follows the one that starts the segment: splitting at index 2 puts it at 3.
    const VectorAnchorSelection added{*s, *i + 1};
    if (!hasAnchor(split, added))
        return;
    model.setVectorAnchors({added});
    beginPointDrag(model, edited.id, edited.node, split, added, point);
    handle = QStringLiteral("anchor");
    // The split is a change in itself, so a release without a drag must still commit it. down
    // clears the flag before this handler runs, so it holds.
    changed = true;
    showPreview(model, values);
}

void VectorToolSession::extendDown(QPointF point, EditorModel& model, double zoom, const EditedVectorNode& edited,
                                   const QList<VectorSubpath>& shown, CanvasModifiers modifiers, double tolerance)
{
    const std::optional<VectorAnchorSelection> end = nearestEnd(shown, point, zoom, tolerance);
    const QSet<VectorAnchorSelection> selection = model.vectorAnchors();
    const std::optional<VectorAnchorSelection> from = selection.isEmpty() ? std::nullopt
                                                                          : std::optional(*selection.begin());
    // With no starting anchor yet, or on a press on the current one, the end under the pointer
    // becomes the start for the next press.
    if (end && (!from || *end == *from)) {
        model.setVectorAnchors({*end});
        return;
    }
    // Extending needs an end of an open subpath. The subpath range is tested before shown is
    // indexed, as the selection may not fit the present geometry.
    const bool fromEnd = from && from->subpath >= 0 && from->subpath < shown.size() && !shown[from->subpath].closed
                         && (from->index == 0 || from->index == shown[from->subpath].nodes.size() - 1)
                         && hasAnchor(shown, *from);
    if (!fromEnd) {
        // From an unusable start, a press on an end picks a new start, and a press elsewhere does
        // nothing.
        if (end)
            model.setVectorAnchors({*end});
        return;
    }
    const VectorSubpath& path = shown[from->subpath];
    const int other = from->index == 0 ? int(path.nodes.size() - 1) : 0;
    // Pressing the opposite end joins the two. The last test excludes a path of one anchor, whose
    // two ends are the same.
    if (end && end->subpath == from->subpath && end->index == other && other != from->index) {
        vectorEdit(model, QStringLiteral("close"));
        // The joined path has no free end left to extend, so the mode goes back to moving.
        model.setVectorPointMode(QStringLiteral("move"));
        return;
    }
    const QPointF anchor = path.nodes[from->index].point;
    const QPointF at = modifiers.shift ? constrained(anchor, point) : point;
    QJsonObject values;
    try {
        values = model.session().vector(VectorRequest::edit(edited.node, VectorEdit::extend(*from, at)));
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return;
    }
    QList<VectorSubpath> extended;
    try {
        extended = VectorSubpath::read(model.session().vector(VectorRequest::inspect(withValues(edited.node, values))));
    } catch (const BrevantError&) {
        return;
    }
    // Extending from the front puts the new anchor at 0 and shifts the rest; extending from the
    // last index, say 4, makes it 5.
    const VectorAnchorSelection added{from->subpath, from->index == 0 ? 0 : from->index + 1};
    if (!hasAnchor(extended, added))
        return;
    model.setVectorAnchors({added});
    // The drag is measured from the placed point, which Shift may have moved away from the
    // pointer.
    beginPointDrag(model, edited.id, edited.node, extended, added, at);
    // Dragging on pulls mirrored handles out of the new anchor, as the pen does.
    handle = QStringLiteral("tangent");
    changed = true;
    showPreview(model, values);
}

std::optional<VectorAnchorSelection> VectorToolSession::nearestEnd(const QList<VectorSubpath>& parts, QPointF point,
                                                                   double zoom, double tolerance)
{
    std::optional<VectorAnchorSelection> best;
    double nearest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < parts.size(); ++i) {
        // Closed subpaths have no ends, and an empty one has no index to read.
        if (parts[i].closed || parts[i].nodes.isEmpty())
            continue;
        // For a single anchor both entries are 0; the strict comparison below makes the second
        // visit harmless.
        for (const int j : {0, int(parts[i].nodes.size() - 1)}) {
            const double distance = length(parts[i].nodes[j].point - point);
            if (zoom * distance < tolerance && distance < nearest) {
                best = VectorAnchorSelection{i, j};
                nearest = distance;
            }
        }
    }
    return best;
}

// Drag -------------------------------------------------------------------------------------

void VectorToolSession::directMove(QPointF point, EditorModel& model, CanvasModifiers modifiers)
{
    const auto current = [&] {
        if (!base || !baseID)
            return false;
        const QJsonValue node = model.document().value(*baseID);
        return node.isObject() && node.toObject() == *base;
    };
    // A lost selection, a read-only model or a node that differs from the one pressed ends the
    // gesture. reset clears moving, so later calls in this drag do nothing.
    if (model.readOnly() || model.selection() != baseID || !current()) {
        reset();
        return;
    }
    if (handle == u"box") {
        if (!changed)
            return;
        const QRectF box = QRectF(start, point).normalized();
        marquee = box;
        // The margin gives a perfectly level or upright marquee some area, since an empty QRectF
        // contains no point. It also takes in anchors that lie on the edge.
        const QRectF inside = box.adjusted(-0.001, -0.001, 0.001, 0.001);
        // Built anew on each move from the model's selection, which stays as it was until release,
        // so anchors leave again when the box shrinks.
        QSet<VectorAnchorSelection> picked = additive ? model.vectorAnchors() : QSet<VectorAnchorSelection>();
        for (int i = 0; i < cachedParts.size(); ++i)
            for (int j = 0; j < cachedParts[i].nodes.size(); ++j)
                if (inside.contains(cachedParts[i].nodes[j].point))
                    picked.insert({i, j});
        boxSelection = picked;
        return;
    }
    if (!changed || !grabbed || !originalAnchor || !draft || !hasAnchor(*draft, *grabbed))
        return;
    // The full offset since the press, applied to the anchor as it was then, not a step from the
    // previous move.
    const QPointF d = point - start;
    const VectorAnchor& o = *originalAnchor;
    // The drag counts along the corner's direction: with a grip radius of 10, a direction of (0.6,
    // 0.8) and a drag of (3, 4), the radius is 15. Dragging back beyond the anchor stops at 0.
    if (handle == u"radius") {
        if (!o.corner)
            return;
        // Two decimals, halves away from zero.
        const double r = std::round(std::max(0.0, o.gripRadius + QPointF::dotProduct(d, *o.corner)) * 100) / 100;
        try {
            const QJsonObject values = pointRadiusValues(model, r, *base, radiusTargets);
            draft = VectorSubpath::read(model.session().vector(VectorRequest::inspect(withValues(*base, values))));
            showPreview(model, values);
        } catch (const BrevantError& error) {
            model.setErrorMessage(error.message());
        }
        return;
    }
    // Takes the corner fields from the anchor as it was at the press, so that a move changes
    // positions and handles alone.
    const auto keep = [](const VectorAnchor& shape, const VectorAnchor& from) {
        VectorAnchor anchor = shape;
        anchor.radius = from.radius;
        anchor.corner = from.corner;
        anchor.gripRadius = from.gripRadius;
        anchor.smooth = from.smooth;
        return anchor;
    };
    // A reference, so the edits below land in draft, which the overlay shows.
    QList<VectorSubpath>& work = *draft;
    VectorAnchor& target = work[grabbed->subpath].nodes[grabbed->index];
    if (handle == u"anchor") {
        QPointF p = o.point + d;
        if (modifiers.shift)
            p = constrained(o.point, p);
        // Shift limits the shared offset rather than each anchor, so the group keeps its shape.
        const QPointF moved = p - o.point;
        target = keep(o.translated(moved), o);
        // The grabbed anchor is already placed. Recorded indices are checked again before the
        // draft is written.
        for (auto it = originals.constBegin(); it != originals.constEnd(); ++it)
            if (it.key() != *grabbed && hasAnchor(work, it.key()))
                work[it.key().subpath].nodes[it.key().index] = keep(it.value().translated(moved), it.value());
    } else if (handle == u"tangent") {
        QPointF p = o.point + d;
        if (modifiers.shift)
            p = constrained(o.point, p);
        VectorAnchor a = o;
        a.outgoing = p;
        a.incoming = 2 * o.point - p;
        target = a;
    } else if (handle == u"in" || handle == u"out") {
        const bool incoming = handle == u"in";
        // A missing handle is taken to start on the anchor itself.
        QPointF h = (incoming ? o.incoming : o.outgoing).value_or(o.point) + d;
        if (modifiers.shift)
            h = constrained(o.point, h);
        VectorAnchor a = o;
        (incoming ? a.incoming : a.outgoing) = h;
        std::optional<QPointF>& other = incoming ? a.outgoing : a.incoming;
        const double reach = length(h - o.point);
        // The opposite handle turns to stay in line but keeps its own length: about (0, 0), a
        // handle dragged to (0, 10) sends one at (-4, 0) to (0, -4). The lower limit prevents a
        // division by zero, and Option leaves the other handle still.
        if (!modifiers.option && other && reach > 0.0001)
            other = o.point - (h - o.point) * (length(*other - o.point) / reach);
        target = a;
    } else {
        return;
    }
    try {
        QJsonObject values;
        // Here the outline depends on more than the anchors, so the engine rebuilds it and the
        // draft is read back from the result. Other nodes get their preview values locally,
        // without asking the engine.
        if (builtByEngine(*base)) {
            values = model.session().vector(VectorRequest::build(*base, work));
            draft = VectorSubpath::read(model.session().vector(VectorRequest::inspect(values)));
        } else {
            values = VectorSubpath::previewValues(work);
        }
        // directUp adds the same alignment to the committed values, so preview and result agree on
        // the stroke.
        if (text(*base, L1("kind")) != u"path")
            values.insert(QStringLiteral("strokeAlignment"), StrokeGeometry::alignment(*base));
        showPreview(model, values);
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
    }
}

// Release ----------------------------------------------------------------------------------

void VectorToolSession::directUp(EditorModel& model)
{
    if (model.selection() != baseID || !base || !baseID) {
        cleanUp();
        return;
    }
    const QJsonValue now = model.document().value(*baseID);
    if (!now.isObject()) {
        cleanUp();
        return;
    }
    if (now.toObject() != *base) {
        // Someone else changed the node: their edit stays.
        if (changed && handle != u"box")
            model.setErrorMessage(QStringLiteral("This path changed while you were editing. Please try again."));
        cleanUp();
        return;
    }
    if (handle == u"box") {
        // Set once the marquee was really dragged; otherwise this was a click on empty space, and
        // with additive on the click leaves the selection alone.
        if (boxSelection) {
            model.setVectorAnchors(*boxSelection);
        } else if (!additive) {
            // A click with anchors selected and nothing hit clears just those anchors; the next
            // such click clears the node selection. The test therefore has to come before the
            // anchors are cleared.
            if (marqueeHit)
                model.select(model.selectionUnit(*marqueeHit, false));
            else if (model.vectorAnchors().isEmpty())
                model.select(IdSet{});
            model.setVectorAnchors({});
        }
    } else if (!changed) {
        // The click did not become a drag, so the selection change put off at the press happens
        // now.
        if (clickSelection)
            model.setVectorAnchors(*clickSelection);
    } else if (handle == u"radius") {
        // The last preview already holds the values to commit. They are copied because cleanUp
        // removes the preview, and they are empty when no move produced any.
        const QJsonObject values = model.previewValues().value(*baseID);
        const QString id = *baseID;
        cleanUp();
        if (!values.isEmpty())
            model.patch(values, id, QStringLiteral("Round path points"));
        return;
    } else if (draft && !draft->isEmpty()) {
        QJsonObject values;
        try {
            // Built from the node at the press and the dragged anchors. If the engine refuses, the
            // document is left as it was.
            values = model.session().vector(VectorRequest::build(*base, *draft));
        } catch (const BrevantError& error) {
            model.setErrorMessage(error.message());
            cleanUp();
            return;
        }
        if (text(*base, L1("kind")) != u"path")
            values.insert(QStringLiteral("strokeAlignment"), StrokeGeometry::alignment(*base));
        const QString id = *baseID;
        // Chosen before cleanUp, which empties originals. Handle and tangent drags record no
        // originals and so get the title for one anchor.
        const QString title = originals.size() >= 2 ? QStringLiteral("Move path points")
                                                    : QStringLiteral("Move path anchor");
        // The preview and the gesture state go first, so the patch is applied with no preview
        // entry left over it.
        cleanUp();
        model.patch(values, id, title);
        return;
    }
    cleanUp();
}

// Badge ------------------------------------------------------------------------------------

std::optional<CurveBadge> VectorToolSession::directBadge(QPointF point, EditorModel& model, double zoom,
                                                         double tolerance) const
{
    if (model.movingPoints())
        return std::nullopt;
    const std::optional<EditedVectorNode> edited = editedVectorNode(model);
    if (!edited || flag(edited->node, L1("hidden")) || flag(edited->node, L1("deleted")))
        return std::nullopt;
    const QString mode = model.vectorPointMode();
    if (mode == u"add")
        return CurveBadge::add;
    if (mode == u"delete")
        return CurveBadge::remove;
    if (mode != u"extend")
        return std::nullopt;
    if (moving)
        return CurveBadge::add;
    // The cached parts belong to selectedID, so for another selection they cannot tell where the
    // path would go on.
    if (selectedID != model.selection())
        return CurveBadge::resume;
    const QSet<VectorAnchorSelection>& selection = model.vectorAnchors();
    if (selection.isEmpty())
        return CurveBadge::resume;
    const VectorAnchorSelection from = *selection.begin();
    if (!hasAnchor(cachedParts, from) || cachedParts[from.subpath].closed)
        return CurveBadge::resume;
    // As in extendDown, only the first or last anchor of an open subpath can be continued.
    const int last = int(cachedParts[from.subpath].nodes.size() - 1);
    if (from.index != 0 && from.index != last)
        return CurveBadge::resume;
    const std::optional<VectorAnchorSelection> end = nearestEnd(cachedParts, point, zoom, tolerance);
    // An end of a different subpath does not close anything: a press there adds an anchor to the
    // current path.
    if (!end || end->subpath != from.subpath)
        return CurveBadge::add;
    if (*end == from)
        return CurveBadge::resume;
    // What remains is the opposite end of the same subpath, where a press joins the two.
    return CurveBadge::close;
}

} // namespace brevant
