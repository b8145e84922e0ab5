#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace brevant {

// The eyedropper's 9 × 9 pixels around a pick, rows from the top, bytes R, G, B, A
// premultiplied as the composites hold them, zero outside the image.
struct PaintLoupePixels {
    static constexpr int side = 9;
    std::array<uchar, side * side * 4> bytes{};

    // The block's rectangle in image pixels around a point with finite coordinates; empty for
    // any other.
    static QRectF region(QPointF point)
    {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
            return {};
        return {std::floor(point.x()) - 4, std::floor(point.y()) - 4, side, side};
    }

    // "#RRGGBB" of one premultiplied pixel (R, G, B, A), each colour un-premultiplied with
    // rounding and at most 255; none for a transparent pixel, whose colour is lost.
    static std::optional<QString> hex(const std::array<uchar, 4>& pixel)
    {
        const uint alpha = pixel[3];
        if (alpha == 0)
            return std::nullopt;
        const auto channel = [&](int index) {
            return std::min(255u, (pixel[size_t(index)] * 255u + alpha / 2) / alpha);
        };
        return QString::asprintf("#%02X%02X%02X", channel(0), channel(1), channel(2));
    }
};

} // namespace brevant
