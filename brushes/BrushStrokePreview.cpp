/*
 * Paints a sample stroke of one brush from an image that is fetched through a callback and may
 * arrive much later. Changes to the brush, the form or the palette lead to request(), which
 * compares the new key with the last one and asks again only when they differ. The answer replaces
 * the image, settles the spinner and repaints. While there is no image, paintEvent() draws a brush
 * icon in the toolbar form and a turning arc in the others.
 */
#include "brushes/BrushStrokePreview.h"

#include "brushes/BrushPreviewRenderer.h"
#include "canvas/SymbolIcon.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>

namespace brevant {

BrushStrokePreview::BrushStrokePreview(BrushSettings brush, bool vector, bool toolbar, bool compact, QWidget* parent,
                                       Requester requester)
    : QWidget(parent),
      m_brush(std::move(brush)),
      m_vector(vector),
      m_toolbar(toolbar),
      m_compact(compact),
      m_requester(requester ? std::move(requester) : Requester(&BrushPreviewRenderer::image))
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Twelve ticks of 30° make a full turn, so one revolution takes 12 × 80 ms = 0.96 s.
    m_spinner.setInterval(80);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
    setFixedHeight(m_toolbar ? toolbarHeight : m_compact ? compactHeight : rowHeight);
    request();
}

void BrushStrokePreview::setBrush(const BrushSettings& brush)
{
    m_brush = brush;
    request();
}

void BrushStrokePreview::setVector(bool vector)
{
    m_vector = vector;
    request();
}

void BrushStrokePreview::setToolbar(bool toolbar)
{
    m_toolbar = toolbar;
    setFixedHeight(m_toolbar ? toolbarHeight : m_compact ? compactHeight : rowHeight);
    request();
    updateSpinner();
    update();
}

void BrushStrokePreview::setCompact(bool compact)
{
    // This form changes only the height and not the brush as shown, so no new image is needed. The
    // toolbar height wins when both forms are set.
    m_compact = compact;
    setFixedHeight(m_toolbar ? toolbarHeight : m_compact ? compactHeight : rowHeight);
}

void BrushStrokePreview::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    updateSpinner();
}

bool BrushStrokePreview::dark() const { return palette().color(QPalette::Window).lightness() < 128; }

BrushSettings BrushStrokePreview::shown() const
{
    BrushSettings brush = m_brush;
    brush.color = dark() ? darkInk : lightInk;
    if (m_toolbar) {
        brush.size = 32;
        brush.opacity = 1;
    }
    return brush;
}

void BrushStrokePreview::request()
{
    const BrushSettings brush = shown();
    const QString key = BrushPreviewRenderer::key(brush, m_vector);
    // The key stays after a failed answer too, so the same brush is not asked for again until
    // something in it changes.
    if (key == m_key)
        return;
    m_key = key;
    // Key and generation are set before the requester runs, so an answer delivered inside the call
    // itself already counts as the newest.
    const quint64 generation = ++m_generation;
    // The image on screen stays until this answer comes; older answers are dropped.
    m_requester(brush, m_vector, this, [this, generation](QImage image) {
        if (generation != m_generation)
            return;
        m_image = std::move(image);
        updateSpinner();
        update();
    });
}

void BrushStrokePreview::updateSpinner()
{
    const bool spin = m_image.isNull() && !m_toolbar && !m_reduceMotion && isVisible();
    // Starting a running QTimer would restart its interval, so a spinner that already turns is
    // left alone.
    if (spin && !m_spinner.isActive())
        m_spinner.start();
    else if (!spin)
        m_spinner.stop();
}

QSize BrushStrokePreview::sizeHint() const
{
    const int side = m_toolbar ? toolbarHeight : m_compact ? compactHeight : rowHeight;
    return {side * 3, side};
}

void BrushStrokePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = rect();
    if (!m_image.isNull()) {
        // Drawn at scale 2: 360 × 120 pixels are 180 × 60 points, scaled to fit.
        const QSizeF natural = QSizeF(m_image.size()) / 2;
        // In the toolbar's hinted 84 × 28 the factor is 84 ÷ 180 = 28 ÷ 60, so the stroke fills
        // the widget exactly.
        const QSizeF fitted = natural.scaled(area.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(area.center());
        painter.drawImage(target, m_image);
        return;
    }
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    if (m_toolbar) {
        const int side = 16;
        const QIcon icon = symbolIcon(QStringLiteral("paintbrush.pointed"), secondary, side);
        QRect target(0, 0, side, side);
        target.moveCenter(rect().center());
        icon.paint(&painter, target);
        return;
    }
    // A small busy arc in the middle.
    QRectF arc(0, 0, 14, 14);
    arc.moveCenter(area.center());
    QPen pen(secondary, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts angles counter-clockwise in sixteenths of a degree: the negative start makes the
    // arc turn clockwise.
    painter.drawArc(arc, -m_angle * 16, 270 * 16);
}

void BrushStrokePreview::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        request();
        update();
    }
}

void BrushStrokePreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The constructor cannot start the spinner, as a new widget is not visible yet; the first show
    // does.
    updateSpinner();
}

void BrushStrokePreview::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateSpinner();
}

} // namespace brevant
