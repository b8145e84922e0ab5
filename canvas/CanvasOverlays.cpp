/*
 * Redraws what lies over the page while editing: the brush cursor, selection outline and handles,
 * page captions, bleed and folds, rulers, the shape being drawn, the marquee and the snap guides.
 * Each piece is a child layer of m_overlay found by name, and is brought up to date from the model
 * and the view's current gestures. Document positions become view positions by scaling with m_zoom
 * and adding an origin, while line widths, grips and label offsets stay in view pixels. Layers
 * with nothing to show are given an empty path or hidden, since they keep their last content
 * between calls.
 */
#include "canvas/CanvasView.h"
#include "canvas/BrushCursorOverlay.h"
#include "canvas/OperandOverlay.h"

#include "core/NodeAccess.h"

#include "canvas/SelectionResize.h"
#include "canvas/PageEdgeLayers.h"
#include "canvas/SnapGuideOverlay.h"
#include "model/MultiSelectionTransform.h"
#include "pages/PageSizing.h"

#include <QFontMetricsF>
#include <QTransform>

#include <cmath>

namespace brevant {

namespace {

// Expects corners in drawing order and joins the last back to the first. An empty list gives an
// empty path, which clears the layer it is set on.
QPainterPath polygon(const QList<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    path.closeSubpath();
    return path;
}

const QColor kAccent(0x2f, 0x80, 0xed);

// One node as the canvas shows it: its render form with the collaborators' and then the
// local preview values over it. Reading the whole shown table instead would prepare
// every story of the document after each change.
QJsonObject shownValues(const EditorModel& model, const QString& id)
{
    QJsonObject node = model.renderDocument().value(id).toObject();
    // The order decides who wins: local values are inserted after the collaborators', so a
    // property changed by both shows the local one. A node that the render document lacks stays
    // empty, even if a preview has values for it.
    for (const NodeValues* values : {&model.remotePreviews(), &model.previewValues()}) {
        const auto found = values->constFind(id);
        if (found == values->constEnd() || node.isEmpty())
            continue;
        for (auto value = found->constBegin(); value != found->constEnd(); ++value)
            node.insert(value.key(), *value);
    }
    return node;
}

} // namespace

// The cursor shows only for the pencil, outside pixel editing, with the space key up and a known
// pointer position. If one of these fails, the layer is hidden and the brush isn't read.
void CanvasView::updateBrushCursor()
{
    OverlayLayer& root = m_overlay.child(QStringLiteral("brushCursor"));
    EditorModel* model = m_model.data();
    const bool shown = model && model->tool() == EditorTool::pencil && !model->pixelEditor() && !m_spaceDown
                       && m_brushPoint;
    if (!shown) {
        root.setVisible(false);
        return;
    }
    const BrushSettings& brush = model->brush();
    // The brush size is in document units, so a size of 10 at zoom 2 is passed as 20 view pixels.
    m_brushCursor.place(root, m_brushPoint, brush.size * m_zoom, brush, false);
}

// Child layers are stacked in the order in which they are first asked for, so moving a block here
// can change what covers what. Without a model the layers are left as they were.
void CanvasView::updateEditingOverlays()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    // While the rendered page isn't yet the model's page, the single selection's outline and
    // handles are held back, as they would lie over the wrong content.
    const bool current = m_renderedPage == model->pageID();
    QJsonObject page = model->page();
    // A page laid out again for a new size shows that size.
    const NodeValues& relaid = m_pasteboard->responsive().changes();
    // The new values go into this function's own copy of the page, so the frame, captions, bleed,
    // folds and guides below agree on the new size while the model's page is untouched.
    if (const auto found = relaid.constFind(model->pageID()); found != relaid.constEnd())
        for (auto it = found->constBegin(); it != found->constEnd(); ++it)
            page.insert(it.key(), it.value());
    // A page without a stored size counts as 594 by 840, which at zoom 0.5 gives a frame of 297 by
    // 420 pixels.
    const QRectF pageRect(pageOrigin(), QSizeF(number(page, QLatin1StringView("width"), 594) * m_zoom,
                                               number(page, QLatin1StringView("height"), 840) * m_zoom));
    const QRectF bounds = rect();
    const EditorTool tool = model->tool();
    const QFontMetricsF metrics(font());

    // The one node whose outline and handles show.
    std::optional<QJsonObject> target;
    // Commenting, vector tools, operand editing, drawing and the marquee each suppress the single
    // outline. The target then stays empty, and the steps below produce empty paths that clear
    // both layers.
    if (current && !model->editingOperand() && tool != EditorTool::comment && !m_drawing && !m_marquee
        && !EditorTools::isVectorTool(tool)) {
        target = selectedNode();
        if (target
            && (flag(*target, QLatin1StringView("deleted")) || flag(*target, QLatin1StringView("hidden"))
                || target->value(QLatin1StringView("kind")).toString() == u"adjustment"))
            target.reset();
    }
    const QList<QPointF> points = target ? corners(*target) : QList<QPointF>();
    // There is no rotation knob while an image is being edited inside its frame, though the resize
    // grips can still show.
    const std::optional<QPointF> knob =
        target && !model->editingImageID() ? std::optional<QPointF>(rotateHandle(*target)) : std::nullopt;
    // No target counts as locked, which lets the grip code below dereference nothing. A locked
    // node keeps its outline but gets no grips or knob.
    const bool locked = !target || flag(*target, QLatin1StringView("locked"));
    QPainterPath outline = polygon(points);
    QPainterPath grips;
    if (!locked && points.size() == 4) {
        // Each grip is a 6 by 6 square centred on its point. The size isn't multiplied by the
        // zoom, so grips stay equally easy to hit at each scale.
        for (const QPointF& grip : SelectionResize::gripPoints(points))
            grips.addRect(QRectF(grip - QPointF(3, 3), QSizeF(6, 6)));
        if (knob) {
            grips.addEllipse(*knob, 4, 4);
            // The stem to the knob starts halfway between the first two corners: (0,0) and (100,0)
            // give (50,0). It joins the outline path because the handles layer is filled white.
            outline.moveTo((points.at(0) + points.at(1)) / 2);
            outline.lineTo(*knob);
        }
    }
    OverlayLayer& selection = m_overlay.child(QStringLiteral("selection"));
    selection.setStroke(kAccent, 1);
    selection.setPath(outline);
    OverlayLayer& handles = m_overlay.child(QStringLiteral("handles"));
    handles.setStroke(kAccent, 1);
    handles.setFill(Qt::white);
    handles.setPath(grips);

    // Page captions and bleed. The isolated image view covers the page, so its captions go.
    const QColor secondary(0x6b, 0x72, 0x6e);
    const bool captionsShown = !model->imageOnly();
    OverlayLayer& name = m_overlay.child(QStringLiteral("name"));
    name.setPlainText(true);
    name.setStroke(secondary, 0);
    name.setText(page.value(QLatin1StringView("name")).toString(), QPointF(pageRect.left(), pageRect.top() - 25));
    name.setVisible(captionsShown);
    OverlayLayer& format = m_overlay.child(QStringLiteral("format"));
    const QString caption = PageSizing::caption(page);
    format.setPlainText(true);
    format.setStroke(secondary, 0);
    // Right-aligned by measuring the text: with the page's right edge at 600 and an advance of
    // 80.2, the caption starts at 600 - 81 - 3 = 516.
    format.setText(caption,
                   QPointF(pageRect.right() - std::ceil(metrics.horizontalAdvance(caption)) - 3, pageRect.top() - 25));
    format.setVisible(captionsShown);
    // The bleed ring and the fold lines describe the current page's output.
    const bool pageGuidesHidden = model->interfaceHidden() || model->imageOnly() || model->previewOriginal();
    BackgroundBleedLayer::update(m_overlay.child(QStringLiteral("bleed")), page,
                                 shownValues(*model, model->pagePaintID()), model->showBleed() && !pageGuidesHidden,
                                 pageOrigin(), m_zoom);
    m_folds.update(m_overlay.child(QStringLiteral("folds")), page, pageOrigin(), m_zoom, pageGuidesHidden);

    // Rulers, in document units from the page origin; rebuilt only when their inputs change.
    const bool showRulers = model->showRulers() && !model->interfaceHidden();
    OverlayLayer& rulers = m_overlay.child(QStringLiteral("rulers"));
    OverlayLayer& ticks = m_overlay.child(QStringLiteral("ticks"));
    rulers.setVisible(showRulers);
    ticks.setVisible(showRulers);
    const QPointF at = pageOrigin();
    // The key holds what the tick positions depend on: view size, page origin and zoom. A new
    // input to the rulers' drawing must be added here, or they will keep showing the old state.
    const QString key =
        QStringLiteral("%1/%2/%3/%4/%5").arg(bounds.width()).arg(bounds.height()).arg(at.x()).arg(at.y()).arg(m_zoom);
    // The key is stored only while the rulers show, so a scroll or zoom made while they are hidden
    // still leads to a rebuild when they return.
    if (showRulers && key != m_rulerKey) {
        m_rulerKey = key;
        QPainterPath bands;
        bands.addRect(QRectF(0, 0, bounds.width(), 19));
        bands.addRect(QRectF(0, 0, 19, bounds.height()));
        rulers.setFill(QColor(0xf4, 0xf5, 0xf3, 217));
        rulers.setPath(bands);
        ticks.setStroke(QColor(0xc8, 0xcc, 0xc9), 0.5);
        QPainterPath marks;
        QStringList used;
        // One range of 50-unit steps serves both axes, so it takes the larger need of the two.
        // With the origin at (120, 60), zoom 1 and an 800 by 600 view, first is floor(-2.4) * 50 =
        // -150 and last is ceil(13.6) * 50 = 700.
        const double first = std::floor(std::max(at.x(), at.y()) / m_zoom / -50) * 50;
        const double last = std::ceil(std::max(bounds.width() - at.x(), bounds.height() - at.y()) / m_zoom / 50) * 50;
        // A zero zoom would make the range infinite or not a number, and a tiny one would make it
        // huge. In those cases no ticks are made, instead of looping without end.
        for (int axis = 0; axis < 2 && std::isfinite(first) && std::isfinite(last) && last - first < 1e6; ++axis) {
            const double extent = axis == 0 ? bounds.width() : bounds.height();
            for (double v = first; v <= last; v += 50) {
                const double p = (axis == 0 ? at.x() : at.y()) + v * m_zoom;
                // Trims the shared range to this axis and keeps marks out of the corner where the
                // two 19-pixel bands meet.
                if (!(p > 20 && p < extent))
                    continue;
                marks.moveTo(axis == 0 ? QPointF(p, 15) : QPointF(15, p));
                marks.lineTo(axis == 0 ? QPointF(p, 19) : QPointF(19, p));
                const long long whole = std::llround(v);
                // Marks come every 50 units but numbers only every 100, so 150 has a tick and no
                // label.
                if (whole % 100 != 0)
                    continue;
                // The axis is part of the name, so 100 on the top ruler ("0:100") and 100 on the
                // left one ("1:100") get separate layers.
                const QString label = QStringLiteral("%1:%2").arg(axis).arg(whole);
                used << label;
                OverlayLayer& number = ticks.child(label);
                number.setPlainText(true);
                number.setStroke(QColor(0x9a, 0xa0, 0x9c), 0);
                number.setText(QString::number(whole), axis == 0 ? QPointF(p + 3, 3) : QPointF(1, p + 2));
            }
        }
        ticks.setPath(marks);
        // Passes on the labels placed in this pass, so numbers from an earlier scroll or zoom
        // don't linger.
        ticks.keepOnly(used);
    }

    // The shape being drawn, with its size.
    std::optional<DrawingGesture> gesture = m_drawing;
    // Grids, multi-column text and placements don't use this plain preview. Only the local copy is
    // reset, so m_drawing itself goes on.
    if (gesture
        && (gesture->grid.columns * gesture->grid.rows > 1 || gesture->textColumnCount > 1 || gesture->placementID))
        gesture.reset();
    OverlayLayer& drawingFill = m_overlay.child(QStringLiteral("drawingFill"));
    OverlayLayer& drawingOutline = m_overlay.child(QStringLiteral("drawingOutline"));
    OverlayLayer& drawingSize = m_overlay.child(QStringLiteral("drawingSize"));
    for (OverlayLayer* layer : {&drawingFill, &drawingOutline, &drawingSize})
        layer->setVisible(gesture.has_value());
    if (gesture) {
        const QRectF r = gesture->rect();
        const QRectF shown(m_origin + m_zoom * r.topLeft(), r.size() * m_zoom);
        QPainterPath shape;
        if (gesture->tool == EditorTool::ellipse)
            shape.addEllipse(shown);
        else
            shape.addRect(shown);
        QPainterPath clip;
        clip.addRect(pageRect);
        drawingFill.setFill(QColor(0xF1, 0x7D, 0x51));
        // The fill is cut to the page while the outline isn't, which shows how much of the shape
        // falls outside. Text frames have no fill and a dashed outline.
        drawingFill.setPath(gesture->tool == EditorTool::text ? QPainterPath() : shape.intersected(clip));
        drawingOutline.setStroke(kAccent, 1);
        drawingOutline.setDash(gesture->tool == EditorTool::text ? QList<qreal>{4, 3} : QList<qreal>{});
        drawingOutline.setPath(shape);
        // Shows document units rounded to whole numbers, whatever the zoom: 120.4 by 59.6 reads
        // "120 × 60".
        const QString size = QStringLiteral("%1 × %2").arg(std::lround(r.width())).arg(std::lround(r.height()));
        const double width = std::ceil(metrics.horizontalAdvance(size)) + 3 + 12;
        // The label sits 10 pixels past the shape's lower right corner but is pulled back inside
        // the view. In an 800-pixel view a 75-pixel label starts at 717 at most. The lower limit
        // of 22 is applied last, so it wins in a very small view and keeps the label off the
        // rulers.
        const double x = std::max(22.0, std::min(shown.right() + 10, bounds.width() - width - 8));
        const double y = std::max(22.0, std::min(shown.bottom() + 10, bounds.height() - 22 - 8));
        drawingSize.setStroke(kAccent, 0);
        drawingSize.setText(size, QPointF(x, y));
    }

    // Outlines of several selected nodes, or of what the marquee would select.
    QSet<QString> ids;
    if (tool != EditorTool::comment) {
        if (m_marquee) {
            // When the marquee is selecting pages, the set stays empty and no nodes are outlined.
            if (!m_marquee->pageSelection(m_visibleSnapshot, model->canvasPages(), model->pageID(), m_zoom))
                ids = m_marquee->selection(m_visibleSnapshot, model->pageID(), m_zoom);
        } else if (model->isDuplicating()) {
            for (const QString& id : model->duplicateIDs())
                ids.insert(id);
        } else {
            ids = model->selectionIDs();
        }
    }
    const QSet<QString> kept = MultiSelectionTransform::outlineIDs(m_visibleSnapshot, ids);
    QPainterPath outlines;
    // A marquee outlines even a single hit, as a preview. Otherwise at least two nodes are needed,
    // because a lone one already has the selection outline above.
    if ((m_marquee || kept.size() >= 2) && !m_drawing)
        for (const QString& id : kept) {
            const QJsonObject node = m_visibleSnapshot.value(id).toObject();
            QList<QPointF> shown;
            for (const QPointF& p : MarqueeSelection::corners(node))
                shown << m_origin + m_zoom * p;
            outlines.addPath(polygon(shown));
        }
    OverlayLayer& multiSelection = m_overlay.child(QStringLiteral("multiSelection"));
    multiSelection.setStroke(kAccent, 1);
    multiSelection.setPath(outlines);

    std::optional<QRectF> band;
    // A press that hasn't moved far enough yet draws no band, so a plain click doesn't flash one.
    if (m_marquee && m_marquee->moved(m_zoom)) {
        const QRectF r = m_marquee->rect();
        band = QRectF(m_origin + m_zoom * r.topLeft(), r.size() * m_zoom);
    }
    // The zoom drag's points are used as they are, without scaling, unlike the marquee's. Dragging
    // to zoom out draws no band, and neither does one of 3 pixels or less in either direction.
    if (m_zoomDrag && !m_zoomDrag->out) {
        const QRectF r = QRectF(m_zoomDrag->start, m_zoomDrag->current).normalized();
        if (r.width() > 3 && r.height() > 3)
            band = r;
    }
    QPainterPath bandPath;
    if (band)
        bandPath.addRect(*band);
    OverlayLayer& marquee = m_overlay.child(QStringLiteral("marquee"));
    marquee.setStroke(kAccent, 1);
    // An alpha of 26 out of 255 is about a tenth, so the content under the band stays readable.
    marquee.setFill(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 26));
    marquee.setPath(bandPath);

    // A page drag's guides are in canvas units.
    if (m_pageDrag)
        SnapGuideOverlay::update(m_overlay.child(QStringLiteral("snapGuides")), m_pageDrag->guides,
                                 m_origin - model->canvasPages().value(model->pageID()).topLeft() * m_zoom, m_zoom,
                                 page);
    else
        SnapGuideOverlay::update(m_overlay.child(QStringLiteral("snapGuides")), snapGuides(), pageOrigin(), m_zoom,
                                 page);

    // Made last, so that the operands lie above every other overlay.
    OperandOverlay::update(m_overlay.child(QStringLiteral("operands")), *model, pageOrigin(), m_zoom);
}

} // namespace brevant
