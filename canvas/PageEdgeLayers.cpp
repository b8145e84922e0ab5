/*
 * Draws two overlays tied to the page's edges: the band between page and bleed edge, and the
 * dashed fold lines. Both take the page's node with the view origin and zoom and hand the overlay
 * layer a finished path in view points, so they are called again whenever any of these change. The
 * bleed function keeps nothing between calls, while the fold class remembers the last text it
 * decoded.
 */
#include "canvas/PageEdgeLayers.h"

#include "core/NodeAccess.h"
#include "render/Colour.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainterPath>
#include <QRectF>

#include <cmath>

namespace brevant {

void BackgroundBleedLayer::update(OverlayLayer& layer, const QJsonObject& page, const QJsonObject& paint, bool shown,
                                  QPointF origin, double zoom)
{
    const double bleed = number(page, QLatin1StringView("bleed"), 0) * zoom;
    if (!shown || !(bleed > 0)) {
        layer.setVisible(false);
        return;
    }
    layer.setVisible(true);
    const QRectF pageRect(origin, QSizeF(number(page, QLatin1StringView("width"), 0) * zoom,
                                         number(page, QLatin1StringView("height"), 0) * zoom));
    QPainterPath ring;
    // With the odd-even rule the page rectangle becomes a hole in the larger one, so the fill
    // never covers the page itself.
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRect(pageRect.adjusted(-bleed, -bleed, bleed, bleed));
    ring.addRect(pageRect);
    // A missing "fillEnabled" is undefined, which differs from false, so only an explicit false
    // turns the fill off.
    const QJsonValue fillEnabled = paint.value(QLatin1StringView("fillEnabled"));
    const bool flat = !paint.isEmpty() && flag(paint, QLatin1StringView("isPageBackground"))
                      && !flag(paint, QLatin1StringView("hidden")) && fillEnabled != QJsonValue(false)
                      && text(paint, QLatin1StringView("gradientType"), QStringLiteral("none")) == u"none";
    // Stays an invalid colour unless the background is flat.
    QColor fill;
    if (flat) {
        fill = colorFromHex(text(paint, QLatin1StringView("fill"), QStringLiteral("#FFFFFF")));
        fill.setAlphaF(float(std::clamp(number(paint, QLatin1StringView("opacity"), 1), 0.0, 1.0)));
    }
    layer.setStroke(QColor(), 0);
    layer.setFill(fill);
    layer.setPath(ring);
}

QList<double> FoldGuideLayer::decode(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    QList<double> out;
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return out;
    const QJsonArray entries = document.array();
    // The limit counts entries, not accepted numbers, and one entry that is not a number discards
    // those already gathered.
    for (qsizetype i = 0; i < std::min(entries.size(), kMaximumFolds); ++i) {
        if (!entries[i].isDouble())
            return {};
        if (std::isfinite(entries[i].toDouble()))
            out.append(entries[i].toDouble());
    }
    return out;
}

void FoldGuideLayer::update(OverlayLayer& layer, const QJsonObject& page, QPointF origin, double zoom, bool hidden)
{
    const QString folds = text(page, QLatin1StringView("foldGuides"));
    layer.setVisible(!hidden && !folds.isEmpty());
    if (hidden)
        return;
    // Style is set only along with new text, so successive calls must pass the same layer.
    if (folds != m_data) {
        m_data = folds;
        m_positions = decode(folds);
        layer.setFill(QColor());
        layer.setStroke(QColor::fromRgbF(0.05F, 0.57F, 0.8F, 0.9F), 1);
        layer.setDash({5, 4});
    }
    const double width = number(page, QLatin1StringView("width"), 0) * zoom;
    const double height = number(page, QLatin1StringView("height"), 0) * zoom;
    QPainterPath lines;
    for (const double p : m_positions) {
        // Folds on or beyond the page's edges are skipped. With origin x 10, width 200 and zoom 2,
        // a fold at 0.5 lands at 10 + 0.5 × 400 = 210.
        if (!(p > 0 && p < 1))
            continue;
        const double x = origin.x() + p * width;
        lines.moveTo(x, origin.y());
        lines.lineTo(x, origin.y() + height);
    }
    layer.setPath(lines);
}

} // namespace brevant
