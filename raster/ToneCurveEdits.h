#pragma once

#include "raster/PixelCurve.h"

#include <QPointF>
#include <QSizeF>
#include <algorithm>
#include <functional>
#include <optional>

namespace brevant {

// The edits of the tone curve editor over a plain curves value: the current channel, the
// selected point and whether a drag is under way. Every edit returns the whole value to write,
// or none when nothing is written; the caller writes it through its binding, which may refuse.
class ToneCurveEdits {
public:
    using Curves = std::optional<pixelcurve::Curves>;

    static constexpr float pickRadius = 0.035f;
    static constexpr float neighbourGap = 0.001f;
    static constexpr int pointLimit = 64;
    static constexpr double inset = 6;

    int channel() const { return m_channel; }
    // A channel change clears the selection.
    void setChannel(int channel)
    {
        if (channel < 0 || channel > 3)
            return;
        m_channel = channel;
        m_selected.reset();
    }
    const std::optional<int>& selected() const { return m_selected; }
    bool dragging() const { return m_dragging; }
    void endDrag() { m_dragging = false; }
    // Back to the first channel with nothing selected, as for another layer.
    void reset()
    {
        m_channel = 0;
        m_selected.reset();
        m_dragging = false;
    }

    // The current channel's points; the identity for an empty channel or absent curves.
    pixelcurve::Curve points(const Curves& curves) const
    {
        if (curves && m_channel < curves->size() && !curves->at(m_channel).isEmpty())
            return curves->at(m_channel);
        return pixelcurve::identity();
    }

    // The value with the current channel replaced. A value that breaks the curve rules (an older
    // layer list can hold one) is not indexed: the edit starts from four empty channels.
    pixelcurve::Curves apply(const Curves& curves, const pixelcurve::Curve& list) const
    {
        pixelcurve::Curves value = curves && pixelcurve::valid(*curves) ? *curves : pixelcurve::empty();
        value[m_channel] = list;
        return value;
    }

    // A point of the curve area (its own coordinates) in curve units, clamped to 0…1.
    static QPointF toCurve(QPointF location, QSizeF size)
    {
        const double w = std::max(size.width() - 2 * inset, 1.0);
        const double h = std::max(size.height() - 2 * inset, 1.0);
        const double x = std::clamp((location.x() - inset) / w, 0.0, 1.0);
        const double y = std::clamp(1 - (location.y() - inset) / h, 0.0, 1.0);
        return {x, y};
    }
    // A curve point in the area's coordinates.
    static QPointF toArea(float x, float y, QSizeF size)
    {
        const double w = size.width() - 2 * inset, h = size.height() - 2 * inset;
        return {inset + x * w, inset + (1 - y) * h};
    }

    // One drag location. The first location of a drag takes the checkpoint, then picks the point
    // within reach or inserts one; later locations move the selected point.
    Curves move(const Curves& curves, QPointF location, QSizeF size, const std::function<void()>& checkpoint)
    {
        const QPointF at = toCurve(location, size);
        const float x = float(at.x()), y = float(at.y());
        pixelcurve::Curve list = points(curves);
        if (!m_dragging) {
            if (checkpoint)
                checkpoint();
            m_selected.reset();
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (std::abs(list[i][0] - x) < pickRadius) {
                    m_selected = int(i);
                    break;
                }
            }
            if (!m_selected) {
                if (list.size() >= pointLimit)
                    return std::nullopt;
                const auto right = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p[0] > x; });
                if (right == list.end())
                    return std::nullopt;
                const qsizetype index = right - list.begin();
                list.insert(index, pixelcurve::Point{x, y});
                m_selected = int(index);
            }
            m_dragging = true;
        }
        if (!m_selected || *m_selected < 0 || *m_selected >= list.size())
            return std::nullopt;
        const qsizetype i = *m_selected;
        if (i > 0 && i < list.size() - 1)
            list[i][0] = std::max(list[i - 1][0] + neighbourGap, std::min(x, list[i + 1][0] - neighbourGap));
        list[i][1] = y;
        return apply(curves, list);
    }

    // The current channel back to the identity.
    Curves resetChannel(const Curves& curves, const std::function<void()>& checkpoint)
    {
        if (checkpoint)
            checkpoint();
        m_selected.reset();
        return apply(curves, {});
    }

    // Only an interior point can be deleted.
    bool canDelete(const Curves& curves) const
    {
        return m_selected && *m_selected >= 1 && *m_selected < points(curves).size() - 1;
    }
    Curves deletePoint(const Curves& curves, const std::function<void()>& checkpoint)
    {
        if (!canDelete(curves))
            return std::nullopt;
        if (checkpoint)
            checkpoint();
        pixelcurve::Curve list = points(curves);
        list.removeAt(*m_selected);
        m_selected.reset();
        return apply(curves, list);
    }

private:
    int m_channel = 0;
    std::optional<int> m_selected;
    bool m_dragging = false;
};

} // namespace brevant
