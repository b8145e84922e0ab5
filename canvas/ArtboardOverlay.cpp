/*
 * Computes the frame, handles and size label of the current page in view coordinates, and paints
 * them separately from that computation. update() has to run first, since paintPaper() and
 * paintHandles() only draw what it left in the members. The paper fill exists only during a
 * resize, while handles and label also follow a plain move.
 */
#include "canvas/ArtboardOverlay.h"

#include "core/NodeAccess.h"
#include "pages/PageSizing.h"

#include <QPainter>

#include <algorithm>

namespace brevant {

namespace {

const QColor kSelectionBlue(0x0A, 0x84, 0xFF);

// The fill shown under a resized page: its background layer's, else the page's own;
// none when the chosen node's fill is off.
std::optional<QColor> paperColour(EditorModel& model)
{
    const QJsonObject& document = model.document();
    const QString page = model.pageID();
    const QJsonObject pageNode = document.value(page).toObject();
    QJsonObject node = pageNode;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject layer = it->toObject();
        if (text(layer, QLatin1StringView("page")) == page && flag(layer, QLatin1StringView("isPageBackground"))
            && !flag(layer, QLatin1StringView("deleted"))) {
            node = layer;
            break;
        }
    }
    // Only an explicit false switches the fill off; a missing or non-boolean value counts as on.
    const auto fillOff = [](const QJsonObject& n) {
        const QJsonValue enabled = n.value(QLatin1StringView("fillEnabled"));
        return enabled.isBool() && !enabled.toBool();
    };
    // A background layer with its fill off hands over to the page node, so the result is empty
    // only when the page's own fill is off too.
    if (fillOff(node))
        node = pageNode;
    if (fillOff(node))
        return std::nullopt;
    const QColor colour(text(node, QLatin1StringView("fill"), QStringLiteral("#FFFFFF")));
    return colour.isValid() ? colour : QColor(0x20, 0x3B, 0x30);
}

} // namespace

void ArtboardOverlay::update(EditorModel& model, const std::optional<CanvasPageDrag>& drag, QPointF origin, double zoom,
                             const QRectF& viewport, bool enabled)
{
    const bool resizing = drag && drag->resized;
    if (!enabled || !resizing) {
        m_clip.reset();
        m_paper.reset();
    }
    const auto hide = [this] {
        m_handles = QPainterPath();
        m_labelShown = false;
    };
    if (!enabled) {
        hide();
        return;
    }
    const QHash<QString, QRectF> pages = model.canvasPages();
    const auto page = pages.constFind(model.pageID());
    if (!canResizeArtboard(model) || page == pages.constEnd()) {
        hide();
        return;
    }
    // The origin belongs to the page's stored position, so a resize that moves the top left corner
    // needs an offset. Dragging the left edge from 100 to 80 at zoom 2 shifts the view by 40 to
    // the left. A duplicating drag leaves the frame where it is.
    QRectF shownRect = *page;
    QPointF offset;
    if (resizing) {
        shownRect = *drag->resized;
        offset = shownRect.topLeft() - page->topLeft();
    } else if (drag && !drag->duplicate) {
        offset = drag->delta;
    }
    const QRectF view(origin + offset * zoom, shownRect.size() * zoom);

    if (resizing) {
        // An empty clip marks the first update of a resize, so the document is searched once per
        // gesture. The clip must therefore be assigned after this test.
        if (!m_clip)
            m_paper = paperColour(model);
        m_clip = view;
    }

    m_handles = QPainterPath();
    // Corners are always there; midpoints need a side longer than 48 so that handles do not crowd.
    // A 100 by 40 view gets six handles: four corners plus top and bottom.
    QList<QPointF> points{view.topLeft(), view.topRight(), view.bottomRight(), view.bottomLeft()};
    if (view.width() > 48)
        points << QPointF(view.center().x(), view.top()) << QPointF(view.center().x(), view.bottom());
    if (view.height() > 48)
        points << QPointF(view.left(), view.center().y()) << QPointF(view.right(), view.center().y());
    for (const QPointF& p : points)
        m_handles.addRect(QRectF(p - QPointF(4, 4), QSizeF(8, 8)));

    const QJsonObject pageNode = model.document().value(model.pageID()).toObject();
    const QString unit = PageSizing::unit(pageNode);
    const double factor = PageSizing::factor(pageNode);
    if (m_lastSize != shownRect.size() || m_lastUnit != unit || m_lastFactor != factor) {
        m_lastSize = shownRect.size();
        m_lastUnit = unit;
        m_lastFactor = factor;
        m_label = PageSizing::size(shownRect.width(), shownRect.height(), pageNode, 2);
    }
    m_labelShown = view.intersects(viewport);
    // An estimate from the character count, not a measurement: ten characters give 73 + 16 = 89.
    const double width = m_label.isEmpty() ? 16 : 7.3 * double(m_label.size()) + 16;
    // The label sits below the page if more than 160 remain there, otherwise it moves up. With the
    // viewport ending at 900, a page ending at 700 puts it at 709, and one ending at 800 at
    // min(768, 740) = 740.
    const double y = viewport.bottom() > view.bottom() + 160 ? view.bottom() + 9
                                                             : std::min(view.bottom() - 32, viewport.bottom() - 160);
    const double x = std::min(viewport.right() - width - 4, view.center().x() - width / 2);
    // The minimum of 4 is applied last, so it wins over the right-hand limit in a narrow viewport.
    m_labelFrame = QRectF(std::max(x, 4.0), std::max(y, 4.0), width, 21);
}

void ArtboardOverlay::paintPaper(QPainter& painter) const
{
    // The clip can be set without a paper colour, namely when the fill is off; nothing is painted
    // then.
    if (m_clip && m_paper)
        painter.fillRect(*m_clip, *m_paper);
}

void ArtboardOverlay::paintHandles(QPainter& painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_handles.isEmpty()) {
        painter.setPen(QPen(kSelectionBlue, 1.5));
        painter.setBrush(Qt::white);
        painter.drawPath(m_handles);
    }
    if (m_labelShown) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kSelectionBlue);
        painter.drawRoundedRect(m_labelFrame, 5, 5);
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // Eliding covers text that turns out wider than the estimated frame.
        painter.drawText(m_labelFrame, Qt::AlignCenter,
                         QFontMetricsF(font).elidedText(m_label, Qt::ElideRight, m_labelFrame.width()));
    }
    painter.restore();
}

} // namespace brevant
