/*
 * Supplies the preview pictures of templates and keeps each finished one under its style's id. A
 * request is answered from the store if possible; otherwise image, custom-size and blank entries
 * get a placeholder painted at once, and the others are rendered by TemplateArtwork and arrive
 * later. Callers must therefore be ready for the callback to run before image() returns. Null
 * pictures are not stored, so a failed or cancelled preview can be asked for again.
 */
#include "pages/TemplatePreviews.h"

#include "core/Icons.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {
constexpr double kPlaceholderLongSide = 260;
// Two pixels per point, so a long side of 260 points is 520 pixels.
constexpr double kPlaceholderScale = 2;
constexpr double kSquare = 12;
constexpr double kSymbolSize = 48;
// The symbol's light weight: thinner lines than the set's regular 2.
constexpr double kLightStroke = 1.5;
const QColor kSymbolColour(0x49, 0x73, 0x68);
} // namespace

TemplatePreviewCache& TemplatePreviewCache::shared()
{
    static TemplatePreviewCache* const cache = new TemplatePreviewCache(TemplateArtwork::shared());
    return *cache;
}

TemplatePreviewCache::TemplatePreviewCache(TemplateArtwork& artwork) : m_artwork(artwork) { }

std::optional<QImage> TemplatePreviewCache::readyImage(const TemplateStyle& style) const
{
    // The id alone is the key, so a style with the same id but another preset gets the picture
    // stored first.
    const auto it = m_images.constFind(style.id);
    if (it == m_images.constEnd())
        return std::nullopt;
    return *it;
}

bool TemplatePreviewCache::usesPlaceholder(const TemplateStyle& style)
{
    return style.id.startsWith(QLatin1StringView("custom-")) || style.isImage()
           || style.id == QLatin1StringView("blank");
}

QString TemplatePreviewCache::placeholderSymbol(const TemplateStyle& style)
{
    // Tested before the prefix, so a custom entry with an image size shows the brush and not the
    // ruler.
    if (style.isImage())
        return QStringLiteral("paintbrush.fill");
    if (style.id.startsWith(QLatin1StringView("custom-")))
        return QStringLiteral("ruler");
    return QStringLiteral("plus");
}

QImage TemplatePreviewCache::placeholder(const TemplateStyle& style)
{
    const std::optional<CanvasPreset> size = style.size();
    // Guards the division below; written as "not greater than zero", the test also turns away a
    // NaN.
    if (!size || !(size->width > 0) || !(size->height > 0))
        return {};
    const double fit = kPlaceholderLongSide / std::max(size->width, size->height);
    const QSizeF points(size->width * fit, size->height * fit);
    // A format of 210 by 297 is fitted to about 183.8 by 260 points and becomes 368 by 520 pixels.
    // The lower bound of 1 keeps a very narrow format from rounding to a width of zero, which
    // would make a null image.
    QImage image(std::max(1, int(std::lround(points.width() * kPlaceholderScale))),
                 std::max(1, int(std::lround(points.height() * kPlaceholderScale))),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Set before the painter is opened, so that everything below is drawn in points and not in
    // pixels.
    image.setDevicePixelRatio(kPlaceholderScale);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (style.isImage()) {
        // Rows and columns run one past the last whole square; the image clips them.
        const QColor light = QColor::fromRgbF(0.92f, 0.92f, 0.92f);
        // With 260 points, 260 / 12 rounds down to 21, so the indexes run from 0 to 21 and the
        // last square starts at 252.
        const int rows = int(std::floor(points.height() / kSquare));
        const int columns = int(std::floor(points.width() / kSquare));
        for (int r = 0; r <= rows; ++r)
            for (int c = 0; c <= columns; ++c)
                if ((r + c) % 2 == 0)
                    painter.fillRect(QRectF(kSquare * c, kSquare * r, kSquare, kSquare), light);
    }
    const int pixels = int(kSymbolSize * kPlaceholderScale);
    QImage symbol = Icons::image(placeholderSymbol(style), kSymbolColour, pixels, kLightStroke);
    // Without a symbol the placeholder is still returned, showing just its background.
    if (!symbol.isNull()) {
        symbol.setDevicePixelRatio(kPlaceholderScale);
        const QPointF corner((points.width() - kSymbolSize) / 2, (points.height() - kSymbolSize) / 2);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(corner, QSizeF(kSymbolSize, kSymbolSize)), symbol);
    }
    // Painting has to end before the image is handed out, because the painter still refers to it.
    painter.end();
    return image;
}

void TemplatePreviewCache::image(const TemplateStyle& style, const RenderCancellation& cancellation, QObject* receiver,
                                 std::function<void(const QImage&)> done)
{
    // Comes before the cancellation check, so a stored picture is delivered even to a cancelled
    // request.
    if (const std::optional<QImage> ready = readyImage(style)) {
        done(*ready);
        return;
    }
    if (cancellation.isCancelled()) {
        done({});
        return;
    }
    if (usesPlaceholder(style)) {
        // Without a page format these are drawn by no one: neither placeholder nor engine.
        const QImage drawn = style.size() ? placeholder(style) : QImage();
        if (!drawn.isNull())
            m_images.insert(style.id, drawn);
        done(drawn);
        return;
    }
    // The store is the receiver of the render, so a picture that comes back for a card
    // that has gone is still kept.
    QPointer<QObject> guard(receiver);
    // Passing the receiver here instead would lose the finished picture along with the card; the
    // guard then decides separately whether the callback still runs.
    m_artwork.request(style, cancellation, this,
                      [this, id = style.id, guard, done = std::move(done)](const QImage& image) {
                          if (!image.isNull())
                              m_images.insert(id, image);
                          if (guard)
                              done(image);
                      });
}

} // namespace brevant
