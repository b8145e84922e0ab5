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
    const auto fillOff = [](const QJsonObject& n) {
        const QJsonValue enabled = n.value(QLatin1StringView("fillEnabled"));
        return enabled.isBool() && !enabled.toBool();
    };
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
        clip_.reset();
        paper_.reset();
    }
    const auto hide = [this] {
        handles_ = QPainterPath();
        labelShown_ = false;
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
        if (!clip_)
            paper_ = paperColour(model);
        clip_ = view;
    }

    handles_ = QPainterPath();
    QList<QPointF> points{view.topLeft(), view.topRight(), view.bottomRight(), view.bottomLeft()};
    if (view.width() > 48)
        points << QPointF(view.center().x(), view.top()) << QPointF(view.center().x(), view.bottom());
    if (view.height() > 48)
        points << QPointF(view.left(), view.center().y()) << QPointF(view.right(), view.center().y());
    for (const QPointF& p : points)
        handles_.addRect(QRectF(p - QPointF(4, 4), QSizeF(8, 8)));

    const QJsonObject pageNode = model.document().value(model.pageID()).toObject();
    const QString unit = PageSizing::unit(pageNode);
    const double factor = PageSizing::factor(pageNode);
    if (lastSize_ != shownRect.size() || lastUnit_ != unit || lastFactor_ != factor) {
        lastSize_ = shownRect.size();
        lastUnit_ = unit;
        lastFactor_ = factor;
        label_ = PageSizing::size(shownRect.width(), shownRect.height(), pageNode, 2);
    }
    labelShown_ = view.intersects(viewport);
    const double width = label_.isEmpty() ? 16 : 7.3 * double(label_.size()) + 16;
    const double y = viewport.bottom() > view.bottom() + 160 ? view.bottom() + 9
                                                             : std::min(view.bottom() - 32, viewport.bottom() - 160);
    const double x = std::min(viewport.right() - width - 4, view.center().x() - width / 2);
    labelFrame_ = QRectF(std::max(x, 4.0), std::max(y, 4.0), width, 21);
}

void ArtboardOverlay::paintPaper(QPainter& painter) const
{
    if (clip_ && paper_)
        painter.fillRect(*clip_, *paper_);
}

void ArtboardOverlay::paintHandles(QPainter& painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!handles_.isEmpty()) {
        painter.setPen(QPen(kSelectionBlue, 1.5));
        painter.setBrush(Qt::white);
        painter.drawPath(handles_);
    }
    if (labelShown_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kSelectionBlue);
        painter.drawRoundedRect(labelFrame_, 5, 5);
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(labelFrame_, Qt::AlignCenter,
                         QFontMetricsF(font).elidedText(label_, Qt::ElideRight, labelFrame_.width()));
    }
    painter.restore();
}

} // namespace brevant
