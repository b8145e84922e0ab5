/*
 * Draws a template's preview as paper with soft shadows and fetches its picture from the preview
 * cache. Showing the widget without a picture, or giving it another template while visible, starts
 * a load; its result is stored and triggers a repaint. Painting composes the scene into a pixmap
 * and reuses it until the size changes or the pixmap is cleared, so code that replaces the picture
 * must clear the pixmap too.
 */
#include "app/TemplateThumbnail.h"

#include "pages/TemplatePreviews.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {
constexpr double kSheetRatio = 0.707;
constexpr double kBackPageWidth = 0.54;
constexpr double kBackPageInset = 34;
constexpr double kBackPageTilt = 5;
const QPointF kBackPageOffset(9, 2);

// Centres the content in the box, as large as its proportions allow; an empty input gives an empty
// rect, which compose() tests for. A 0.707 by 1 sheet in a 168 by 200 box becomes 141.4 by 200.
QRectF fitted(QSizeF content, const QRectF& box)
{
    if (content.isEmpty() || box.isEmpty())
        return {};
    const QSizeF size = content.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}
} // namespace

void paintSoftShadow(QPainter& painter, const QRectF& rect, double opacity, double radius, QPointF offset)
{
    // Rings that fade outwards approximate a blur of the radius without an offscreen pass.
    painter.save();
    painter.setPen(Qt::NoPen);
    // At least one ring, so a radius of 0 cannot divide by zero. Radius 5 at opacity 0.15 gives
    // five rings of alpha 12 (255 * 0.15 * 1.6 / 5 = 12.24); they overlap, so the shadow is
    // darkest next to the rectangle.
    const int rings = std::max(1, int(std::ceil(radius)));
    for (int i = rings; i >= 1; --i) {
        const double spread = radius * i / rings;
        painter.setBrush(QColor(0, 0, 0, int(std::lround(255 * opacity * 1.6 / rings))));
        painter.drawRoundedRect(rect.translated(offset).adjusted(-spread, -spread, spread, spread), spread, spread);
    }
    painter.restore();
}

TemplateThumbnail::TemplateThumbnail(const TemplateStyle& style, int height, QWidget* parent)
    : TemplateThumbnail(style, height, TemplatePreviewCache::shared(), parent)
{
}

TemplateThumbnail::TemplateThumbnail(const TemplateStyle& style, int height, TemplatePreviewCache& cache,
                                     QWidget* parent)
    : QWidget(parent), m_cache(cache), m_style(style)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The card speaks for it.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

TemplateThumbnail::~TemplateThumbnail() { cancel(); }

void TemplateThumbnail::setTemplateStyle(const TemplateStyle& style)
{
    if (style.id == m_style.id) {
        m_style = style;
        return;
    }
    cancel();
    m_style = style;
    m_image = QImage();
    m_scaled = QPixmap();
    // A hidden thumbnail waits: showEvent() loads once it appears, because the picture is null.
    if (isVisible())
        load();
    update();
}

void TemplateThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each appearance without a picture asks again: a stored one answers at once, and a
    // render that failed before is tried anew.
    if (m_image.isNull())
        load();
}

void TemplateThumbnail::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_image.isNull())
        cancel();
}

// Raising the generation also makes a callback already on its way stale: a load started at 4 is
// dropped once this sets 5.
void TemplateThumbnail::cancel()
{
    m_cancellation.cancel();
    ++m_generation;
}

void TemplateThumbnail::load()
{
    cancel();
    // The previous token was just cancelled, so the new request needs a fresh one; the generation
    // is read after cancel() has raised it.
    m_cancellation = RenderCancellation();
    const quint64 generation = m_generation;
    const RenderCancellation cancellation = m_cancellation;
    m_cache.image(m_style, cancellation, this, [this, generation, cancellation](const QImage& image) {
        if (cancellation.isCancelled() || generation != m_generation)
            return;
        m_image = image;
        m_scaled = QPixmap();
        update();
    });
}

QRectF TemplateThumbnail::pictureRect(const TemplateStyle& style, QSizeF picture, QSizeF size)
{
    const double padding = style.preset == QLatin1StringView("business") ? 24 : 16;
    return fitted(picture, QRectF(QPointF(0, 0), size).adjusted(padding, padding, -padding, -padding));
}

QRectF TemplateThumbnail::sheetRect(QSizeF size)
{
    return fitted(QSizeF(kSheetRatio, 1), QRectF(QPointF(0, 0), size).adjusted(16, 16, -16, -16));
}

QRectF TemplateThumbnail::backPageRect(QSizeF size)
{
    // A size of 200 by 234 gives a page of 108 by 200 at (46, 17); heights under 34 give zero
    // rather than a negative height.
    const QSizeF page(size.width() * kBackPageWidth, std::max(0.0, size.height() - kBackPageInset));
    return QRectF(QPointF((size.width() - page.width()) / 2, (size.height() - page.height()) / 2), page);
}

void TemplateThumbnail::paintEvent(QPaintEvent*)
{
    // Composed once per size and picture (shadows, tilt and the high-quality scaling);
    // a paint only copies it.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_scaled.isNull() || m_scaled.size() != pixels) {
        QImage composed(pixels, QImage::Format_ARGB32_Premultiplied);
        if (composed.isNull())
            return;
        // Set before the painter opens, so compose() can draw in widget coordinates at any ratio.
        composed.setDevicePixelRatio(ratio);
        composed.fill(Qt::transparent);
        QPainter canvas(&composed);
        compose(canvas);
        canvas.end();
        m_scaled = QPixmap::fromImage(std::move(composed));
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_scaled);
}

void TemplateThumbnail::compose(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF area = size();
    if (m_style.isBooklet()) {
        const QRectF back = backPageRect(area);
        painter.save();
        // With the origin at the page's centre the rotation tilts it in place; drawn first, it
        // lies under the front sheet.
        painter.translate(back.center() + kBackPageOffset);
        painter.rotate(kBackPageTilt);
        const QRectF local(-back.width() / 2, -back.height() / 2, back.width(), back.height());
        paintSoftShadow(painter, local, 0.10, 4, QPointF(0, 2));
        painter.fillRect(local, Qt::white);
        painter.restore();
    }
    if (!m_image.isNull()) {
        const QRectF target = pictureRect(m_style, m_image.deviceIndependentSize(), area);
        if (target.isEmpty())
            return;
        paintSoftShadow(painter, target, 0.15, 5, QPointF(0, 3));
        // Scaled to the device pixels the target covers, so a high-density screen gets full
        // detail; the target already has the picture's proportions, so ignoring them only absorbs
        // rounding.
        const QSize pixels = (target.size() * painter.device()->devicePixelRatioF()).toSize();
        painter.drawImage(target, m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return;
    }
    const QRectF sheet = sheetRect(area);
    if (sheet.isEmpty())
        return;
    paintSoftShadow(painter, sheet, 0.10, 5, QPointF(0, 3));
    painter.fillRect(sheet, Qt::white);
}

} // namespace brevant
