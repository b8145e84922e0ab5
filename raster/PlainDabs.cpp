#include "raster/BrushDabs.h"

#include <QColor>
#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace brevant {

namespace {

class PlainSampler final : public DabSampler {
public:
    explicit PlainSampler(const BrushSettings& settings)
        : m_settings(settings), m_step(std::max(0.5, settings.spacing * settings.size))
    {
        const QColor colour = QColor::fromString(settings.color);
        if (colour.isValid())
            m_colour = {float(colour.redF()), float(colour.greenF()), float(colour.blueF()), 1};
    }

    QList<BrushDab> push(const BrushSample& sample) override
    {
        QList<BrushDab> dabs;
        if (!std::isfinite(m_step)) // a NaN spacing or size would never advance
            return dabs;
        if (!m_last) {
            dabs.append(dab(sample.point, sample.pressure));
        } else {
            // Dabs fall every step along the polyline of the samples, carrying the distance
            // left over from the last segment into the next.
            const double length = QLineF(m_last->point, sample.point).length();
            // A segment of more dabs than the largest image's diagonal holds (or not finite)
            // comes from a broken sample: it places its end dab only.
            if (!(length / m_step <= maxDabs)) {
                m_last = sample;
                m_carried = 0;
                dabs.append(dab(sample.point, sample.pressure));
                return dabs;
            }
            double at = m_step - m_carried;
            while (at <= length) {
                const double t = length > 0 ? at / length : 1;
                const QPointF point = m_last->point + (sample.point - m_last->point) * t;
                dabs.append(dab(point, m_last->pressure + (sample.pressure - m_last->pressure) * t));
                at += m_step;
            }
            m_carried = length - (at - m_step);
        }
        m_last = sample;
        return dabs;
    }

private:
    static constexpr double maxDabs = 1 << 20;

    BrushDab dab(const QPointF& point, double pressure) const
    {
        BrushDab dab;
        dab.x = point.x();
        dab.y = point.y();
        dab.size = m_settings.size * pressure;
        dab.angle = m_settings.angle * std::numbers::pi / 180;
        dab.roundness = m_settings.roundness;
        dab.opacity = m_settings.opacity.value_or(1) * m_settings.flow;
        dab.color = m_colour;
        return dab;
    }

    BrushSettings m_settings;
    double m_step;
    double m_carried = 0;
    std::array<float, 4> m_colour{0, 0, 0, 1};
    std::optional<BrushSample> m_last;
};

class PlainDabs final : public BrushDabs {
public:
    std::unique_ptr<DabSampler> sampler(const BrushSettings& settings, quint32) override
    {
        return std::make_unique<PlainSampler>(settings);
    }
    BrushEffects effects(const BrushSettings&) override { return plainEffects; }
};

BrushDabs* g_registered = nullptr;

} // namespace

BrushDabs& plainDabs()
{
    static PlainDabs dabs;
    return dabs;
}

namespace RasterServices {
BrushDabs& brushDabs() { return g_registered ? *g_registered : plainDabs(); }
void setBrushDabs(BrushDabs* dabs) { g_registered = dabs; }
} // namespace RasterServices

} // namespace brevant
