#include "brushes/NaturalMedia.h"

#include "brushes/BrushRandom.h"

#include <QLatin1StringView>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace brevant {

namespace {

struct Medium {
    const char* name;
    int bands;
    double jitter;
    double widthScale;
    double gapBase; // gap probability at band offset o: gapBase + gapSlope × |o|
    double gapSlope;
    int flecks; // a step's flecks
    double fleckFactor;
    bool sprayed; // fleck spread u^0.72 in place of 1.08 × √u
    double stepFactor; // of the brush size
};

// The first row paints every name that is not in the table.
constexpr std::array<Medium, 5> kMedia{{
    {"paint", 10, 0.055, 1.05, 0.009, 0.038, 1, 0.07, false, 0.115},
    {"gouache", 7, 0.085, 1.31, 0, 0.024, 0, 0.07, false, 0.115},
    {"graphite", 4, 0.18, 1.07, 0.008, 0.03, 3, 0.07, false, 0.115},
    {"charcoal", 10, 0.26, 1.13, 0.035, 0.15, 8, 0.115, false, 0.115},
    {"spray", 0, 0, 0, 0, 0, 12, 0.067, true, 0.088},
}};

// A dot (a stroke shorter than this) is painted by flecks only, many of them at each step.
constexpr double kDotLength = 0.01;
constexpr int kDotFlecks = 40;
constexpr int kDotSprayFlecks = 64;
constexpr double kDotFleckFactor = 0.26;
// Steps are never shorter than L ÷ 400, so a stroke takes at most 401 of them (numbered 0 to
// 400); the cap keeps rounding of L ÷ (L ÷ 400) from adding one more at the very end.
constexpr double kLastStep = 400;

const Medium& mediumOf(const QString& name)
{
    for (const Medium& medium : kMedia)
        if (name == QLatin1StringView(medium.name))
            return medium;
    return kMedia.front();
}

VectorSubpath fleck(QPointF centre, double r)
{
    const double x = centre.x();
    const double y = centre.y();
    const double e = 0.55228475 * r;
    QList<VectorAnchor> nodes(4);
    auto set = [&](int i, QPointF point, QPointF incoming, QPointF outgoing) {
        nodes[i].point = point;
        nodes[i].incoming = incoming;
        nodes[i].outgoing = outgoing;
    };
    set(0, {x + r, y}, {x + r, y + e}, {x + r, y - e});
    set(1, {x, y - r}, {x + e, y - r}, {x - e, y - r});
    set(2, {x - r, y}, {x - r, y - e}, {x - r, y + e});
    set(3, {x, y + r}, {x - e, y + r}, {x + e, y + r});
    return VectorSubpath(std::move(nodes), true);
}

// A band's two edges between gaps; the lists keep their room from one piece to the next.
struct Band {
    std::vector<QPointF> left;
    std::vector<QPointF> right;

    // A band of more than one point becomes a closed shape: left edge, then the right one back.
    void finish(QList<VectorSubpath>& into)
    {
        if (left.size() > 1) {
            QList<VectorAnchor> nodes;
            nodes.reserve(qsizetype(left.size() + right.size()));
            for (const QPointF point : left)
                nodes.append(VectorAnchor(point));
            for (auto point = right.rbegin(); point != right.rend(); ++point)
                nodes.append(VectorAnchor(*point));
            into.append(VectorSubpath(std::move(nodes), true));
        }
        left.clear();
        right.clear();
    }
};

} // namespace

QString NaturalMedia::mediumName(const BrushSettings& brush) { return brush.medium.value_or(brush.id); }

QList<VectorSubpath> NaturalMedia::paint(const QList<BrushSample>& samples, const BrushSettings& brush)
{
    if (samples.isEmpty())
        return {};
    const Medium& medium = mediumOf(mediumName(brush));
    const qsizetype n = samples.size();
    std::vector<double> d(size_t(n), 0);
    for (qsizetype i = 1; i < n; ++i) {
        const QPointF delta = samples[i].point - samples[i - 1].point;
        d[size_t(i)] = d[size_t(i - 1)] + std::hypot(delta.x(), delta.y());
    }
    const double total = d.back();
    const double size = brush.size;
    const double sensitivity = brush.pressure;
    const double taper = std::min(size * 3 * brush.taper, 0.45 * total);
    const double stepLength =
        std::max(total / 400, std::min(std::max(size * medium.stepFactor, 0.45), total > 0 ? total / 3 : 1));
    // A length that is not finite takes a single step.
    double last = std::ceil(total / stepLength);
    if (!(last >= 0))
        last = 0;
    const int count = int(std::min(last, kLastStep));

    const bool dot = total < kDotLength;
    const bool spray = medium.sprayed;
    const int flecks = dot ? (spray ? kDotSprayFlecks : kDotFlecks) : medium.flecks;
    const double fleckFactor = dot && !spray ? kDotFleckFactor : medium.fleckFactor;
    const int bandCount = medium.bands;

    BrushRandom random{brush.seed.value_or(17)};
    std::vector<Band> bands(static_cast<size_t>(bandCount));
    QList<VectorSubpath> shapes;
    shapes.reserve(qsizetype(count + 1) * (bandCount + flecks));

    qsizetype j = 1;
    for (int i = 0; i <= count; ++i) {
        const double dist = std::min(i * stepLength, total);
        while (j < n - 1 && d[size_t(j)] < dist)
            ++j;
        const qsizetype i0 = j - 1;
        const qsizetype i1 = std::min(j, n - 1);
        const BrushSample& s0 = samples[i0];
        const BrushSample& s1 = samples[i1];
        const double f = (dist - d[size_t(i0)]) / std::max(d[size_t(i1)] - d[size_t(i0)], 1e-9);
        const QPointF point = s0.point + f * (s1.point - s0.point);
        // A pressure below 0 has no power; it counts as none.
        const double interpolated = s0.pressure + f * (s1.pressure - s0.pressure);
        const double p = interpolated > 0 ? interpolated : 0;

        double narrowing = 1;
        if (taper > 0) {
            const double a = dist / taper;
            const double b = (total - dist) / taper;
            if (!(a >= 1 && b >= 1))
                narrowing = std::max(std::min(a, b), 0.08);
        }
        const double r = (std::pow(p, 0.75) * sensitivity + (1 - sensitivity)) * size / 2 * narrowing;

        if (bandCount > 0) {
            const QPointF delta = s1.point - s0.point;
            const double along = std::max(std::hypot(delta.x(), delta.y()), 1e-6);
            // Component by component: QPointF's own division asserts on a NaN length.
            const QPointF normal(r * -delta.y() / along, r * delta.x() / along);
            for (int b = 0; b < bandCount; ++b) {
                Band& band = bands[size_t(b)];
                const double o = double(2 * b + 1) / bandCount - 1;
                const double u1 = random.next();
                if (u1 < medium.gapBase + medium.gapSlope * std::fabs(o)) {
                    band.finish(shapes);
                    continue;
                }
                const double u2 = random.next();
                const double u3 = random.next();
                const double c = o + 0.04 * std::sin(b + 3 * dist / size) + (u2 - 0.5) * medium.jitter;
                const double h = (0.63 + 0.62 * u3) * medium.widthScale / bandCount;
                band.left.push_back(point + (c + h) * normal);
                band.right.push_back(point + (c - h) * normal);
            }
        }

        for (int k = 0; k < flecks; ++k) {
            const double ua = random.next();
            const double ub = random.next();
            const double uc = random.next();
            const double theta = 2 * std::numbers::pi * ua;
            const double rho = spray ? std::pow(ub, 0.72) : 1.08 * std::sqrt(ub);
            shapes.append(
                fleck(point + rho * r * QPointF(std::cos(theta), std::sin(theta)), (uc + 0.26) * fleckFactor * r));
        }
    }
    for (Band& band : bands)
        band.finish(shapes);
    return shapes;
}

} // namespace brevant
