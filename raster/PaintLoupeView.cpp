/*
 * Loads the pixels of an eyedropper pick and draws them as a round magnifier with a shadow and a
 * text label. show places the loupe at once and records the wanted pick; load queues run on the
 * session, and display swaps in the finished picture and asks for a redraw. One load runs at a
 * time, and m_generation, raised by hide, lets run recognise a result that is no longer wanted.
 * Shadow, shape masks and strokes are built on first use and shared, so a new pick only blends its
 * cell colours through them.
 */
#include "raster/PaintLoupeView.h"

#include "core/BrevantError.h"
#include "raster/PaintLayoutSampler.h"
#include "raster/PaintSession.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace brevant {

namespace {

// The label under the magnifier: its pill and its text line, in the loupe's points.
constexpr QRectF pillFrame(20, 153, 108, 23);
constexpr QRectF textFrame(20, 157, 108, 16);
// The shadow: its blur radius and offset, in points.
constexpr double shadowRadius = 8;
constexpr QPointF shadowOffset(0, 3);
// 16 points of room on each side for the blur to fade out.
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
            // The line is copied first because the pixels are overwritten in place while the
            // sliding window still needs their old values.
            for (int i = 0; i < length; ++i)
                line[std::size_t(i)] = at(i);
            int sum = 0;
            // Positions beyond the ends count as 0, so the alpha fades out towards the image's
            // border.
            for (int i = -radius; i <= radius; ++i)
                sum += i >= 0 && i < length ? line[std::size_t(i)] : 0;
            for (int i = 0; i < length; ++i) {
                at(i) = uchar(sum / (2 * radius + 1));
                // The sum slides instead of being recomputed: with radius 5, going from pixel 0 to
                // 1 adds pixel 6 and drops pixel -5, which counts as 0. The cost per pixel does
                // not grow with the radius.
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
        // 148 points and two margins of 16 make 180 points, or 360 pixels.
        const double extent = PaintLoupeView::side + 2 * shadowMargin;
        const int pixels = int(extent * PaintLoupeView::scale);
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has ended before the pixels are
            // changed directly.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // The image gets its device pixel ratio only at the end, so points are scaled to
            // pixels by hand here.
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
                // Rounded integer scaling: a full 255 becomes 69.
                p[3] = uchar((p[3] * 27 + 50) / 100);
            }
        }
        image.setDevicePixelRatio(PaintLoupeView::scale);
        return image;
    }();
    return shadow;
}

// The picture is composed pixel by pixel from what every pick shares, drawn once: the
// coverage of each filled shape and the strokes over everything. A pick then costs one pass over
// its pixels, with no path filled and no intermediate image.
constexpr int pictureSide = int(PaintLoupeView::side) * PaintLoupeView::scale;
// The lens: 11 points inside the magnifier, 9 cells of 14 points.
constexpr int lensStart = 11 * PaintLoupeView::scale;
constexpr int cellSide = 14 * PaintLoupeView::scale;
// 252 pixels, which with 22 on either side make up the picture's 296.
constexpr int lensSide = PaintLoupePixels::side * cellSide;
// Inset by 1 so that the ring's stroke, 2 points wide and centred on this edge, stays inside the
// picture.
constexpr QRectF outerBounds(1, 1, PaintLoupeView::side - 2, PaintLoupeView::side - 2);
constexpr QRectF lensBounds(11, 11, PaintLoupeView::side - 22, PaintLoupeView::side - 22);

// x · a / 255 per channel of a premultiplied pixel, rounded as the raster engine rounds.
inline uint byteMul(uint x, uint a)
{
    // Handles two channels at a time, each with 8 spare bits above it for the product. Adding the
    // product's own high byte and a half before the shift divides by 255 with rounding: 200 at 128
    // gives 25600 + 100 + 128 = 25828, and the shift leaves 100.
    uint t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    // The other two channels are shifted down for the product; their results end up in the high
    // bytes, so they are masked there and not shifted back.
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// An opaque colour over `below` at a coverage.
inline uint over(uint colour, uint coverage, uint below)
{
    if (coverage == 255)
        return colour;
    // `colour` must be opaque: the alpha of `source` then equals the coverage, the two weights add
    // up to 255 and no channel can overflow into its neighbour.
    const uint source = byteMul(colour, coverage);
    return source + byteMul(below, 255 - qAlpha(source));
}

// The parts of the picture that do not depend on the pick. The masks are indexed y * pictureSide +
// x, in step with the picture's pixels.
struct Frame {
    // Coverage of the ring's disc, its upper half, the white line between the halves and the
    // lens, one byte a pixel.
    std::vector<uchar> disc, upper, line, lens;
    // The centre cell's frame and the rings, premultiplied.
    QImage strokes;
    // Per lens column (and row): how many outlines of half a point cover it, 0 or 1.
    std::array<uchar, lensSide> outline{};
};

// Draws in points on a transparent image and keeps just the alpha, so `draw` has to use an opaque
// colour for the result to be pure coverage.
std::vector<uchar> coverage(const std::function<void(QPainter&)>& draw)
{
    QImage image(pictureSide, pictureSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(PaintLoupeView::scale);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
    }
    std::vector<uchar> alpha(std::size_t(pictureSide) * pictureSide);
    for (int y = 0; y < pictureSide; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < pictureSide; ++x)
            alpha[std::size_t(y) * pictureSide + std::size_t(x)] = uchar(qAlpha(row[x]));
    }
    return alpha;
}

// Made on the first call and kept for the life of the program; callers share it read-only.
const Frame& frame()
{
    static const Frame made = [] {
        Frame f;
        const auto fill = [](auto shape) {
            return coverage([&](QPainter& painter) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::white);
                shape(painter);
            });
        };
        f.disc = fill([](QPainter& painter) { painter.drawEllipse(outerBounds); });
        // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock, so 0
        // to 180 degrees is the upper half.
        f.upper = fill([](QPainter& painter) { painter.drawChord(outerBounds, 0, 180 * 16); });
        f.lens = fill([](QPainter& painter) { painter.drawEllipse(lensBounds); });
        f.line = coverage([](QPainter& painter) {
            painter.setPen(QPen(Qt::white, 1));
            painter.drawLine(QPointF(outerBounds.left(), PaintLoupeView::side / 2),
                             QPointF(outerBounds.right(), PaintLoupeView::side / 2));
        });

        f.strokes = QImage(pictureSide, pictureSide, QImage::Format_ARGB32_Premultiplied);
        f.strokes.fill(Qt::transparent);
        f.strokes.setDevicePixelRatio(PaintLoupeView::scale);
        {
            QPainter painter(&f.strokes);
            painter.setRenderHint(QPainter::Antialiasing);
            // Cell 4 in both directions: 11 + 4 * 14 = 67.
            const QRectF centre(67, 67, 14, 14);
            painter.setBrush(Qt::NoBrush);
            // The wide dark stroke goes first, so the white one on top leaves 0.75 points of dark
            // on either side and stays legible over light and dark cells.
            for (const auto& [colour, width] :
                 {std::pair{QColor::fromRgbF(0, 0, 0, 0.9f), 3.0}, std::pair{QColor(Qt::white), 1.5}}) {
                painter.setPen(QPen(colour, width));
                painter.drawRect(centre);
                painter.drawEllipse(lensBounds);
            }
            painter.setPen(QPen(Qt::white, 2));
            painter.drawEllipse(outerBounds);
        }

        // The outlines lie on the cells' edges, two device pixels wide, the outer ones inside.
        for (int k = 0; k <= PaintLoupePixels::side; ++k) {
            // Edge 1 covers pixels 27 and 28, one in each neighbouring cell. Edge 0 would start at
            // -1 and is moved to 0; edge 9 would start at 251 and is moved to 250, so the write at
            // `at` + 1 stays within the array.
            const int at = std::clamp(k * cellSide - 1, 0, lensSide - 2);
            f.outline[std::size_t(at)] = f.outline[std::size_t(at) + 1] = 1;
        }
        return f;
    }();
    return made;
}

// A fixed-pitch face gives the hex codes equal widths, so the centred label does not shift as the
// colour changes.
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
    // The right side needs a gap of 26, the magnifier's 148 and 10 to the edge, 184 in all; the
    // left side keeps the same gap with 148 + 26 = 174. For a pointer at x 900 and a host ending
    // at 1000, the loupe flips left and spans 726 to 874.
    double left = at.x() + 184 <= host.right() ? at.x() + 26 : at.x() - 174;
    // The pill ends 176 points below the corner, so 194 leaves 18 between the label and the
    // pointer.
    double top = host.top() <= at.y() - 194 ? at.y() - 194 : at.y() + 20;
    // Near a host too small for it the top-left limits win.
    left = std::max(std::min(left, host.right() - 158), host.left() + 10);
    top = std::max(std::min(top, host.bottom() - 186), host.top() + 10);
    return {left, top};
}

QRectF PaintLoupeView::area() const
{
    // Runs down to the pill's bottom, then grows by the shadow's margin and offset and one spare
    // point. A redraw of a smaller area would leave traces when the loupe moves.
    const QRectF drawn(m_topLeft, QSizeF(side, pillFrame.bottom()));
    return drawn.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin + shadowOffset.y())
        .adjusted(-1, -1, 1, 1);
}

void PaintLoupeView::show(const PaintPick& pick, QPointF at, const QRectF& host, PaintSession& session,
                          std::shared_ptr<PaintLayoutSampler> sampler)
{
    // Without a live session there is nothing to read, so the loupe goes away instead of keeping
    // an old picture.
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
            // A move dirties two areas, the one left and the one entered. The first is skipped
            // when the loupe was not placed, as its old corner means nothing then.
            if (wasPlaced)
                Q_EMIT changed(before);
            Q_EMIT changed(area());
        }
    }
    if (m_requested == pick)
        return;
    // While a load is running the pick is just recorded; run starts the next load when it ends.
    m_requested = pick;
    if (!m_loading)
        load(session, sampler);
}

void PaintLoupeView::hide()
{
    if (!m_requested && !m_placed)
        return;
    // Makes the result of a running load unwanted. m_loading stays set, because that load still
    // has to finish and clear it.
    ++m_generation;
    m_requested.reset();
    // Read before the flags are cleared. The signal goes out after that, so a repaint it triggers
    // directly finds the loupe hidden.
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
    // Stays set until the queued run ends, which keeps show from queuing a second load.
    m_loading = true;
    const PaintPick pick = *m_requested;
    const qint64 generation = m_generation;
    // The loupe may be destroyed before the queued step starts, so the step holds a guarded
    // pointer and not `this`.
    QPointer<PaintLoupeView> self(this);
    session.enqueue(
        [self, &session, sampler, pick, generation] { return run(self, session, sampler, pick, generation); });
}

// Static, because the loupe can be destroyed during the wait; `self` is tested again after it
// before any member is touched.
QCoro::Task<void> PaintLoupeView::run(QPointer<PaintLoupeView> self, PaintSession& session,
                                      std::shared_ptr<PaintLayoutSampler> sampler, PaintPick pick, qint64 generation)
{
    if (!self)
        co_return;
    // A load queued before a hide skips the read and goes straight to the bookkeeping at the end.
    if (self->m_generation == generation) {
        std::optional<PaintLoupePixels> block;
        try {
            block = co_await pick.pixels(session, sampler);
        } catch (const BrevantError&) {
            block.reset();
        }
        if (!self)
            co_return;
        // Tested a second time because hide may have run during the wait.
        if (self->m_generation == generation) {
            // A failed read hides the loupe. That also clears m_requested, so the check at the end
            // does not retry the same pick in a loop.
            if (!block)
                self->hide();
            else if (self->m_requested == pick && session.model() && session.current())
                self->display(*block, session.brush().color);
        }
    }
    self->m_loading = false;
    // If the pointer went from A over B to C while A loaded, C is loaded next and B is skipped.
    // The generation matters when the loupe was hidden and shown again for the same pick: the
    // picks are equal, but the result was dropped and has to be loaded anew.
    if (self->m_requested && (*self->m_requested != pick || self->m_generation != generation))
        self->load(session, sampler);
}

QString PaintLoupeView::labelText(const PaintLoupePixels& block)
{
    return PaintPick::centreHex(block).value_or(QStringLiteral("Transparent"));
}

QImage PaintLoupeView::picture(const PaintLoupePixels& block, const QString& current)
{
    const Frame& f = frame();
    const std::optional<QString> hex = PaintPick::centreHex(block);
    // The ring's lower half in the current colour, its upper half in the picked one.
    QColor belowColour = QColor::fromString(current);
    if (!belowColour.isValid())
        belowColour = Qt::black;
    const uint below = belowColour.rgb();
    // A transparent centre has no colour, so the upper half turns a neutral grey. rgb() gives full
    // alpha, as `over` requires.
    const uint above = (hex ? QColor::fromString(*hex) : QColor::fromRgbF(0.72f, 0.72f, 0.72f)).rgb();
    const uint white = 0xffffffff;

    // Each cell over the light checkerboard, then under none, one or two outlines: a device
    // pixel of black at 0.09 each.
    constexpr int cells = PaintLoupePixels::side;
    // 0.09 of 255 is an alpha of 23.
    const uint outlineAlpha = uint(qAlpha(QColor::fromRgbF(0, 0, 0, 0.09f).rgba()));
    std::array<std::array<uint, 3>, cells * cells> cellColours;
    for (int i = 0; i < cells * cells; ++i) {
        const uchar* p = block.bytes.data() + std::size_t(i) * 4;
        // A row has 9 cells, an odd number, so the parity of the running index also alternates
        // from row to row and forms a checkerboard.
        const double t = i % 2 == 0 ? 0.91 : 0.76;
        const double clear = 1 - p[3] / 255.0;
        // The bytes are premultiplied, so the board is added by the uncovered share alone; a fully
        // transparent cell shows the board's own 0.91 or 0.76.
        const auto channel = [&](int c) { return float(std::min(1.0, p[c] / 255.0 + clear * t)); };
        uint colour = QColor::fromRgbF(channel(0), channel(1), channel(2)).rgb();
        // Entry n is the cell's colour under n outlines: a white cell gives 255, 232 and 211. The
        // alpha stays 23 + 232 = 255, so the shades remain opaque.
        for (uint& shade : cellColours[std::size_t(i)]) {
            shade = colour;
            colour = (outlineAlpha << 24) + byteMul(colour, 255 - outlineAlpha);
        }
    }

    // Not cleared first, since the loop writes each pixel.
    QImage image(pictureSide, pictureSide, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    for (int y = 0; y < pictureSide; ++y) {
        auto* out = reinterpret_cast<uint*>(image.scanLine(y));
        const auto* strokes = reinterpret_cast<const uint*>(f.strokes.constScanLine(y));
        const std::size_t row = std::size_t(y) * pictureSide;
        // The clamp keeps pixels outside the lens on a valid cell. For y 150, v is 128, cell row
        // 4, so cellRow is 36; x 150 adds 4 and gives cell 40, the centre.
        const int v = std::clamp(y - lensStart, 0, lensSide - 1);
        const int cellRow = v / cellSide * cells;
        for (int x = 0; x < pictureSide; ++x) {
            const std::size_t at = row + std::size_t(x);
            const uint lens = f.lens[at];
            uint pixel = 0;
            // Whatever the whole lens covers does not show.
            if (lens != 255) {
                if (const uint c = f.disc[at])
                    pixel = over(below, c, pixel);
                if (const uint c = f.upper[at])
                    pixel = over(above, c, pixel);
                if (const uint c = f.line[at])
                    pixel = over(white, c, pixel);
            }
            if (lens) {
                const int u = std::clamp(x - lensStart, 0, lensSide - 1);
                const auto& shades = cellColours[std::size_t(cellRow + u / cellSide)];
                // The column's and the row's outline flags add up to 0, 1 or 2, the last where two
                // outlines cross, and choose the shade directly.
                pixel = over(shades[std::size_t(f.outline[std::size_t(u)] + f.outline[std::size_t(v)])], lens, pixel);
            }
            // The strokes are already premultiplied, so they are added over the pixel without
            // another multiplication, and last so that they stay on top.
            if (const uint s = strokes[x])
                pixel = s + byteMul(pixel, 255 - qAlpha(s));
            out[x] = pixel;
        }
    }
    return image;
}

void PaintLoupeView::display(const PaintLoupePixels& block, const QString& current)
{
    m_image = picture(block, current);
    m_label = labelText(block);
    // Set nowhere else, so a newly placed loupe stays undrawn until its first block arrives; while
    // later picks load, the previous picture remains.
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
    // The ellipse starts 16 points into the shadow's image, so the image is drawn that much up and
    // left to line up with the magnifier, then moved by the offset.
    painter.drawImage(m_topLeft + shadowOffset - QPointF(shadowMargin, shadowMargin), shadowImage());
    painter.drawImage(QRectF(m_topLeft, QSizeF(side, side)), m_image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.09f, 0.09f, 0.09f, 0.94f));
    // Half the pill's height of 23, which makes its ends round.
    painter.drawRoundedRect(pillFrame.translated(m_topLeft), 11.5, 11.5);
    painter.setPen(Qt::white);
    painter.setFont(labelFont());
    painter.drawText(textFrame.translated(m_topLeft), Qt::AlignCenter, m_label);
    painter.restore();
}

} // namespace brevant
