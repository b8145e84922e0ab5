/*
 * Previews a dragged grid or multi-column frame in a layer subtree under the parent it is given.
 * Each update() either takes the subtree down or builds it where needed, then redraws the lines,
 * thumbnails and label from the draft. The raw layer pointers are valid only while the parent
 * still holds this root, so both update() and hide() look it up by name before using them.
 */
#include "canvas/DragGridOverlay.h"

#include "canvas/GridPlacement.h"

#include <QPainterPath>

#include <algorithm>

namespace brevant {

namespace {

const QColor kAccent(0x2f, 0x80, 0xed);

} // namespace

// Removes the root only if the parent's child of that name is still ours. The parent itself must
// still exist, as it is asked first.
void DragGridOverlay::hide()
{
    // The layers may already be gone with their parent's children.
    if (m_parent && m_root && m_parent->find(kName) == m_root)
        m_parent->remove(kName);
    m_parent = nullptr;
    m_root = m_images = m_lines = m_label = nullptr;
    m_thumbnails.clear();
}

void DragGridOverlay::update(OverlayLayer* parent, QSizeF bounds, const std::optional<DrawingGesture>& draft,
                             const GridPlacementRequest* queue, QPointF origin, double zoom)
{
    // A placement shows even as a 1 × 1 grid. Without one it takes at least two cells, such as 2 ×
    // 1, or two text columns.
    if (!parent || !draft
        || (!draft->placementID && draft->grid.columns * draft->grid.rows <= 1 && draft->textColumnCount < 2)) {
        hide();
        return;
    }
    if (m_parent != parent || !m_root || parent->find(kName) != m_root) {
        hide();
        m_parent = parent;
        m_root = &parent->addChild(kName);
        m_images = &m_root->addChild(QStringLiteral("images"));
        m_lines = &m_root->addChild(QStringLiteral("lines"));
        m_label = &m_root->addChild(QStringLiteral("label"));
        m_lines->setStroke(kAccent, 1);
        QColor wash = kAccent;
        wash.setAlphaF(0.08);
        m_lines->setFill(wash);
        m_label->setStroke(kAccent, 0);
    }
    const auto shown = [&](QPointF p) { return origin + p * zoom; };

    const QRectF rect = draft->rect();
    const QList<QRectF> guides = draft->columnGuides();
    QPainterPath path;
    QList<QRectF> shapes;
    // A text frame is one outline with two lines per gutter: columns spanning 0 to 90 and 110 to
    // 200 give lines at 90 and 110. A line on or past the frame's right edge is dropped.
    if (!guides.isEmpty()) {
        shapes.append(rect);
        for (qsizetype i = 0; i + 1 < guides.size(); ++i)
            for (const double x : {guides.at(i).right(), guides.at(i + 1).left()})
                if (rect.right() > x) {
                    path.moveTo(shown(QPointF(x, rect.top())));
                    path.lineTo(shown(QPointF(x, rect.bottom())));
                }
    } else {
        shapes = draft->grid.cells(rect);
    }

    // Five images over a 2 × 2 grid give four thumbnails; three leave the last cell without one.
    const qsizetype count = queue && draft->placementID == queue->id ? std::min(queue->items.size(), shapes.size()) : 0;
    // Layers and pointers are cut to the same length, so index i means the same thumbnail in both.
    if (qsizetype(m_thumbnails.size()) > count) {
        m_images->truncate(count);
        m_thumbnails.resize(size_t(count));
    }
    while (qsizetype(m_thumbnails.size()) < count) {
        OverlayLayer& thumbnail = m_images->addChild(QString::number(m_thumbnails.size()));
        thumbnail.setImageFill(true);
        m_thumbnails.push_back(&thumbnail);
    }

    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const QRectF& shape = shapes.at(i);
        const QRectF screen(shown(shape.topLeft()), shape.size() * zoom);
        if (draft->tool == EditorTool::ellipse)
            path.addEllipse(screen);
        else
            path.addRect(screen);
        if (i < count) {
            const QString id = queue->items.at(i).toObject().value(QLatin1StringView("id")).toString();
            m_thumbnails[size_t(i)]->setImage(queue->thumbnails.value(id), screen);
        }
    }
    m_lines->setPath(path);

    const double width = guides.isEmpty() ? 76 : 96;
    m_label->setText(guides.isEmpty() ? QStringLiteral("%1 × %2").arg(draft->grid.columns).arg(draft->grid.rows)
                                      : QStringLiteral("%1 columns").arg(guides.size()),
                     QPointF());
    const QPointF pointer = shown(draft->current);
    // The lower bound is applied last, so a view smaller than the label pins it to 0. In a view
    // 800 wide, a 76-wide label goes no further right than 720.
    const double x = std::max(0.0, std::min(pointer.x() + 12, bounds.width() - width - 4));
    const double y = std::max(0.0, std::min(pointer.y() + 12, bounds.height() - 26));
    m_label->setLabelFrame(QRectF(x, y, width, kLabelHeight), 5, 13);
}

} // namespace brevant
