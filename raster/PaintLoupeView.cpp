#include "raster/PaintLoupeView.h"

#include "core/BrevantError.h"
#include "raster/PaintLayoutSampler.h"
#include "raster/PaintSession.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <vector>

namespace brevant {

namespace {

// The label under the magnifier: its pill and its text line, in the loupe's points.
constexpr QRectF pillFrame(20, 153, 108, 23);
constexpr QRectF textFrame(20, 157, 108, 16);
// The shadow: its blur radius and offset, in points.
constexpr double shadowRadius = 8;
constexpr QPointF shadowOffset(0, 3);
constexpr double shadowMargin = 2 * shadowRadius;

// One horizontal then one vertical box pass over the alpha of a premultiplied black image.
void boxBlur(QImage& image, int radius)
{
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(std::size_t(std::max(w, h)));
    const auto pass = [&](bool rows) {
        const int count = rows ? h : w;
        const int length = rows ? w : h;
        for (int n = 0; n < count; ++n) {
            const auto at = [&](int i) -> uchar& {
                return rows ? image.scanLine(n)[i * 4 + 3] : image.scanLine(i)[n * 4 + 3];
            };
            for (int i = 0; i < length; ++i)
                line[std::size_t(i)] = at(i);
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += i >= 0 && i < length ? line[std::size_t(i)] : 0;
            for (int i = 0; i < length; ++i) {
                at(i) = uchar(sum / (2 * radius + 1));
                const int out = i - radius;
                const int in = i + radius + 1;
                sum += (in < length ? line[std::size_t(in)] : 0) - (out >= 0 ? line[std::size_t(out)] : 0);
            }
        }
    };
    pass(true);
    pass(false);
}

// The magnifier's shadow, blurred once: black at 0.27 around the ellipse of its bounds.
const QImage& shadowImage()
{
    static const QImage shadow = [] {
        const double extent = PaintLoupeView::side + 2 * shadowMargin;
        const int pixels = int(extent * PaintLoupeView::scale);
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(PaintLoupeView::scale, PaintLoupeView::scale);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawEllipse(QRectF(shadowMargin, shadowMargin, PaintLoupeView::side, PaintLoupeView::side));
        }
        // Three box passes come close to a Gaussian of the radius.
        const int box = int(shadowRadius * PaintLoupeView::scale / 3);
        for (int i = 0; i < 3; ++i)
            boxBlur(image, box);
        // Only alpha was blurred: the colour stays black, premultiplied, at 0.27 of it.
        for (int y = 0; y < image.height(); ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                uchar* p = row + x * 4;
                p[0] = p[1] = p[2] = 0;
                p[3] = uchar((p[3] * 27 + 50) / 100);
            }
        }
        image.setDevicePixelRatio(PaintLoupeView::scale);
        return image;
    }();
    return shadow;
}

// The 81 cells over a light checkerboard with their outlines, 14 points a side, drawn pixel
// for pixel: one image clipped once costs far less than 81 antialiased cells.
QImage cellsImage(const PaintLoupePixels& block)
{
    constexpr int cells = PaintLoupePixels::side;
    constexpr int cell = 14 * PaintLoupeView::scale;
    QImage image(cells * cell, cells * cell, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (int i = 0; i < cells * cells; ++i) {
        const uchar* p = block.bytes.data() + std::size_t(i) * 4;
        const double t = i % 2 == 0 ? 0.91 : 0.76;
        const double clear = 1 - p[3] / 255.0;
        const auto channel = [&](int c) { return float(std::min(1.0, p[c] / 255.0 + clear * t)); };
        painter.fillRect(QRect(cell * (i % cells), cell * (i / cells), cell, cell),
                         QColor::fromRgbF(channel(0), channel(1), channel(2)));
    }
    // The outlines, half a point wide on the cells' edges: a device pixel at 0.18 spread over the
    // two pixels it straddles.
    const QColor outline = QColor::fromRgbF(0, 0, 0, 0.09f);
    for (int k = 0; k <= cells; ++k) {
        const int at = std::clamp(k * cell - 1, 0, cells * cell - 2);
        painter.fillRect(QRect(at, 0, 2, cells * cell), outline);
        painter.fillRect(QRect(0, at, cells * cell, 2), outline);
    }
    return image;
}

QFont labelFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(true);
    font.setPixelSize(12);
    return font;
}

} // namespace

PaintLoupeView::PaintLoupeView() = default;

PaintLoupeView::~PaintLoupeView() = default;

QPointF PaintLoupeView::placement(QPointF at, const QRectF& host)
{
    double left = at.x() + 184 <= host.right() ? at.x() + 26 : at.x() - 174;
    double top = host.top() <= at.y() - 194 ? at.y() - 194 : at.y() + 20;
    // Near a host too small for it the top-left limits win.
    left = std::max(std::min(left, host.right() - 158), host.left() + 10);
    top = std::max(std::min(top, host.bottom() - 186), host.top() + 10);
    return {left, top};
}

QRectF PaintLoupeView::area() const
{
    const QRectF drawn(m_topLeft, QSizeF(side, pillFrame.bottom()));
    return drawn.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin + shadowOffset.y())
        .adjusted(-1, -1, 1, 1);
}

void PaintLoupeView::show(const PaintPick& pick, QPointF at, const QRectF& host, PaintSession& session,
                          std::shared_ptr<PaintLayoutSampler> sampler)
{
    if (!session.model() || !session.current()) {
        hide();
        return;
    }
    const QPointF topLeft = placement(at, host);
    if (!m_placed || topLeft != m_topLeft) {
        const QRectF before = area();
        const bool wasPlaced = m_placed;
        m_placed = true;
        m_topLeft = topLeft;
        if (m_visible) {
            if (wasPlaced)
                Q_EMIT changed(before);
            Q_EMIT changed(area());
        }
    }
    if (m_requested == pick)
        return;
    m_requested = pick;
    if (!m_loading)
        load(session, sampler);
}

void PaintLoupeView::hide()
{
    if (!m_requested && !m_placed)
        return;
    ++m_generation;
    m_requested.reset();
    const bool drawn = m_visible && m_placed;
    const QRectF before = area();
    m_visible = false;
    m_placed = false;
    if (drawn)
        Q_EMIT changed(before);
}

void PaintLoupeView::load(PaintSession& session, std::shared_ptr<PaintLayoutSampler> sampler)
{
    if (!m_requested)
        return;
    m_loading = true;
    const PaintPick pick = *m_requested;
    const qint64 generation = m_generation;
    QPointer<PaintLoupeView> self(this);
    session.enqueue(
        [self, &session, sampler, pick, generation] { return run(self, session, sampler, pick, generation); });
}

QCoro::Task<void> PaintLoupeView::run(QPointer<PaintLoupeView> self, PaintSession& session,
                                      std::shared_ptr<PaintLayoutSampler> sampler, PaintPick pick, qint64 generation)
{
    if (!self)
        co_return;
    if (self->m_generation == generation) {
        std::optional<PaintLoupePixels> block;
        try {
            block = co_await pick.pixels(session, sampler);
        } catch (const BrevantError&) {
            block.reset();
        }
        if (!self)
            co_return;
        if (self->m_generation == generation) {
            if (!block)
                self->hide();
            else if (self->m_requested == pick && session.model() && session.current())
                self->display(*block, session.brush().color);
        }
    }
    self->m_loading = false;
    if (self->m_requested && (*self->m_requested != pick || self->m_generation != generation))
        self->load(session, sampler);
}

QString PaintLoupeView::labelText(const PaintLoupePixels& block)
{
    return PaintPick::centreHex(block).value_or(QStringLiteral("Transparent"));
}

QImage PaintLoupeView::picture(const PaintLoupePixels& block, const QString& current)
{
    QImage image(int(side) * scale, int(side) * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, side, side);
    const QRectF outer = bounds.adjusted(1, 1, -1, -1);
    const QRectF inner = bounds.adjusted(11, 11, -11, -11);
    const std::optional<QString> hex = PaintPick::centreHex(block);

    // Filled shapes rather than clips: the ring's lower half in the current colour, its upper
    // half in the picked one, the cells as the lens's brush.
    QColor below = QColor::fromString(current);
    if (!below.isValid())
        below = Qt::black;
    painter.setPen(Qt::NoPen);
    painter.setBrush(below);
    painter.drawEllipse(outer);
    painter.setBrush(hex ? QColor::fromString(*hex) : QColor::fromRgbF(0.72f, 0.72f, 0.72f));
    painter.drawChord(outer, 0, 180 * 16);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLine(QPointF(outer.left(), side / 2), QPointF(outer.right(), side / 2));

    QBrush cells(cellsImage(block));
    cells.setTransform(QTransform::fromTranslate(inner.left(), inner.top()).scale(1.0 / scale, 1.0 / scale));
    painter.setPen(Qt::NoPen);
    painter.setBrush(cells);
    painter.drawEllipse(inner);

    const QRectF centre(67, 67, 14, 14);
    painter.setBrush(Qt::NoBrush);
    for (const auto& [colour, width] :
         {std::pair{QColor::fromRgbF(0, 0, 0, 0.9f), 3.0}, std::pair{QColor(Qt::white), 1.5}}) {
        painter.setPen(QPen(colour, width));
        painter.drawRect(centre);
        painter.drawEllipse(inner);
    }
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(outer);
    return image;
}

void PaintLoupeView::display(const PaintLoupePixels& block, const QString& current)
{
    m_image = picture(block, current);
    m_label = labelText(block);
    m_visible = true;
    if (m_placed)
        Q_EMIT changed(area());
}

void PaintLoupeView::paint(QPainter& painter) const
{
    if (!m_visible || !m_placed || m_image.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(m_topLeft + shadowOffset - QPointF(shadowMargin, shadowMargin), shadowImage());
    painter.drawImage(QRectF(m_topLeft, QSizeF(side, side)), m_image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.09f, 0.09f, 0.09f, 0.94f));
    painter.drawRoundedRect(pillFrame.translated(m_topLeft), 11.5, 11.5);
    painter.setPen(Qt::white);
    painter.setFont(labelFont());
    painter.drawText(textFrame.translated(m_topLeft), Qt::AlignCenter, m_label);
    painter.restore();
}

} // namespace brevant
