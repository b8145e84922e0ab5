/*
 * Turns a pressure-sampled stroke into the closed outline of an elliptical nib, and that outline
 * into anchors with curve handles. For a stroke with some length the outline runs along one side,
 * round the end cap, back along the other side and round the start cap. The anchor step relies on
 * that order to cut the sides out, thin them and put the ring together again. Nothing is kept
 * between calls.
 */
#include "brushes/BrushGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace brevant {

namespace {

constexpr double pi = std::numbers::pi;
// Tied to the pi / 12 step in `outline`: 24 such steps make one full turn, so neither can change
// alone.
constexpr int kDotPoints = 24;
constexpr int kCapPoints = 7;

double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }
double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }
// Coordinates stay far below where squaring overflows; hypot's care costs a fifth of the time.
double length(QPointF a) { return std::sqrt(dot(a, a)); }
// QPointF's own division asserts on a divisor of 0 or NaN, which stored strokes can bring.
QPointF over(QPointF a, double divisor) { return QPointF(a.x() / divisor, a.y() / divisor); }

// The nib's axes and the stroke's taper, fixed for one call.
struct Nib {
    QPointF u;
    QPointF v;
    double roundness = 1;
    double half = 0; // size ÷ 2
    double sensitivity = 0; // brush pressure
    double taper = 0; // T, the length over which each end narrows
    double total = 0; // L

    Nib(const BrushSettings& brush, double strokeLength)
    {
        const double alpha = brush.angle * pi / 180;
        u = QPointF(std::cos(alpha), std::sin(alpha));
        v = QPointF(-std::sin(alpha), std::cos(alpha));
        roundness = brush.roundness;
        half = brush.size / 2;
        sensitivity = brush.pressure;
        total = strokeLength;
        // The 0.45 limit keeps the two tapers from meeting. With size 20 and taper 1 the wish is
        // 60, but a stroke 100 long gets 45 at each end, leaving 10 at full width. A stroke of
        // length 0 gets no taper.
        taper = std::min(3 * brush.size * brush.taper, 0.45 * strokeLength);
    }

    // The radius at a sample of pressure `pressure` lying `along` from the first one.
    double radius(double pressure, double along) const
    {
        const double p = std::clamp(pressure, 0.0, 1.0);
        // Sensitivity 0 ignores pressure; at 0.5, a size 20 brush still has radius 5 under no
        // pressure.
        double g = ((1 - sensitivity) + sensitivity * std::pow(p, 0.75)) * half;
        if (taper > 0) {
            // Distance to the nearer end as a share of the taper. It is 0 at the tips, where the
            // 0.08 floor leaves 8% of the radius.
            const double k = std::min((total - along) / taper, along / taper);
            if (k < 1)
                g *= std::max(k, 0.08);
        }
        return std::max(g, 0.05);
    }

    QPointF at(QPointF centre, double r, double phi) const
    {
        return centre + r * std::cos(phi) * u + roundness * r * std::sin(phi) * v;
    }

    // The angle on the nib of a point on its rim, relative to the nib's centre.
    double angleOf(QPointF offset) const
    {
        // Undoes the squash that `at` applies along v, so the result can be passed back to it as
        // `phi`. With roundness 0.5 and radius 10, an offset of 5 along v becomes 10 and gives a
        // quarter turn. The floor avoids dividing by 0 for a flat nib.
        return std::atan2(dot(offset, v) / std::max(roundness, 0.02), dot(offset, u));
    }

    // Seven points on from `phi`, turning clockwise in eighths of a half turn.
    void cap(QPointF centre, double r, double phi, QList<QPointF>& into) const
    {
        // Steps 0 and 8 are left out because they are the side points the cap joins, which the
        // outline already holds.
        for (int k = 1; k <= kCapPoints; ++k)
            into.append(at(centre, r, phi - k * pi / 8));
    }
};

double strokeLength(const QList<BrushSample>& samples)
{
    double total = 0;
    for (qsizetype i = 1; i < samples.size(); ++i)
        total += length(samples[i].point - samples[i - 1].point);
    return total;
}

// Squared distances of points to the segment from a to z, the nearest point of a zero-length
// segment being its end.
struct Segment {
    QPointF a;
    QPointF z;
    QPointF chord;
    double chord2;

    Segment(QPointF from, QPointF to) : a(from), z(to), chord(to - from), chord2(dot(chord, chord)) { }

    double distance2(QPointF p) const
    {
        if (chord2 == 0) {
            const QPointF d = p - z;
            return dot(d, d);
        }
        // Clamped so that a point beyond either end is measured to that end and not to the endless
        // line.
        const double t = std::clamp(dot(p - a, chord) / chord2, 0.0, 1.0);
        const QPointF d = p - (a + t * chord);
        return dot(d, d);
    }
};

// Coinciding points yield a zero vector, which adds nothing when directions are summed.
QPointF unit(QPointF d, double l) { return l < 0.000001 ? QPointF() : over(d, l); }
QPointF unit(QPointF d) { return unit(d, length(d)); }

} // namespace

QList<QPointF> BrushGeometry::outline(const QList<BrushSample>& samples, const BrushSettings& brush)
{
    if (samples.isEmpty())
        return {};
    const qsizetype n = samples.size();
    const double total = strokeLength(samples);
    const Nib nib(brush, total);
    QList<QPointF> points;

    // Too short to have a usable direction, so the result is one whole nib shape at the first
    // sample.
    if (n == 1 || total < 0.01) {
        const QPointF centre = samples.front().point;
        const double r = nib.radius(samples.front().pressure, 0);
        points.reserve(kDotPoints);
        for (int j = 0; j < kDotPoints; ++j)
            points.append(nib.at(centre, r, j * pi / 12));
        return points;
    }

    // Filled in stroke order but appended backwards later, so it can't go straight into `points`.
    std::vector<QPointF> right(static_cast<size_t>(n));
    points.reserve(2 * n + 2 * kCapPoints);
    const double r2 = nib.roundness * nib.roundness;
    double along = 0;
    double firstRadius = 0;
    double lastRadius = 0;
    for (qsizetype j = 0; j < n; ++j) {
        if (j > 0)
            along += length(samples[j].point - samples[j - 1].point);
        // Direction taken across both neighbours, or the single one at either end. If they
        // coincide, the normal and the offset become zero and both sides meet at the sample.
        const QPointF t = samples[std::min(j + 1, n - 1)].point - samples[std::max<qsizetype>(j - 1, 0)].point;
        const QPointF normal = over(QPointF(-t.y(), t.x()), std::max(length(t), 0.0001));
        const double r = nib.radius(samples[j].pressure, along);
        const double a = dot(normal, nib.u);
        const double b = dot(normal, nib.v);
        const double rb = nib.roundness * b;
        // The rim point where the ellipse runs parallel to the stroke, which is its widest reach
        // to that side. With radius 10 and roundness 0.5, a normal along v gives 5 and one along u
        // gives 10.
        const QPointF offset = over(r * (a * nib.u + r2 * b * nib.v), std::max(std::sqrt(a * a + rb * rb), 0.0001));
        points.append(samples[j].point + offset);
        right[size_t(j)] = samples[j].point - offset;
        if (j == 0)
            firstRadius = r;
        lastRadius = r;
    }
    const QPointF last = samples.back().point;
    // Starts at the left side's last point and turns through the stroke's forward direction to the
    // right side's last point. The second cap does the same from right to left, closing the ring.
    nib.cap(last, lastRadius, nib.angleOf(points.back() - last), points);
    for (qsizetype j = n - 1; j >= 0; --j)
        points.append(right[size_t(j)]);
    const QPointF first = samples.front().point;
    nib.cap(first, firstRadius, nib.angleOf(right.front() - first), points);
    return points;
}

// Keeps both ends, then repeatedly the point farthest from the chord of its range, until no point
// lies beyond the tolerance. The ranges wait on an explicit stack, so a long stroke can't exhaust
// the call stack.
QList<QPointF> BrushGeometry::simplify(const QList<QPointF>& points, double tolerance)
{
    const qsizetype n = points.size();
    if (n < 3)
        return points;
    const double limit = tolerance * tolerance;
    std::vector<char> kept(size_t(n), 0);
    kept.front() = kept.back() = 1;
    std::vector<std::pair<qsizetype, qsizetype>> ranges{{0, n - 1}};
    qsizetype count = 2;
    while (!ranges.empty()) {
        const auto [a, z] = ranges.back();
        ranges.pop_back();
        const QPointF* at = points.constData();
        const Segment segment(at[a], at[z]);
        // Starting at the limit means a point must lie strictly beyond it: for (0,0), (5,1),
        // (10,0) the middle point stays at tolerance 0.25 and goes at tolerance 1.
        double farthest = limit;
        qsizetype chosen = -1;
        for (qsizetype i = a + 1; i < z; ++i) {
            const double d = segment.distance2(at[i]);
            if (d > farthest) {
                farthest = d;
                chosen = i;
            }
        }
        if (chosen < 0)
            continue;
        kept[size_t(chosen)] = 1;
        ++count;
        // Both halves share the chosen point and are shorter than their parent, so the loop ends.
        // Flags record the choices because ranges aren't handled in stroke order.
        ranges.emplace_back(a, chosen);
        ranges.emplace_back(chosen, z);
    }
    QList<QPointF> result;
    result.reserve(count);
    for (qsizetype i = 0; i < n; ++i)
        if (kept[size_t(i)])
            result.append(points[i]);
    return result;
}

QList<VectorAnchor> BrushGeometry::anchors(const QList<BrushSample>& samples, const BrushSettings& brush)
{
    QList<QPointF> points = outline(samples, brush);
    const qsizetype n = samples.size();
    // Marks of the first (1) and the last (2) point of each side.
    std::vector<char> marks;
    if (n >= 2 && points.size() == 2 * n + 2 * kCapPoints) {
        // Size 20 allows 0.1; from size 50 upwards the limit stays at 0.25.
        const double tolerance = std::clamp(brush.size * 0.005, 0.001, 0.25);
        // Each side is thinned alone, which keeps its two end points and leaves the caps whole.
        const QList<QPointF> left = simplify(points.mid(0, n), tolerance);
        const QList<QPointF> right = simplify(points.mid(n + kCapPoints, n), tolerance);
        QList<QPointF> reduced;
        reduced.reserve(left.size() + right.size() + 2 * kCapPoints);
        reduced.append(left);
        reduced.append(points.mid(n, kCapPoints));
        reduced.append(right);
        reduced.append(points.mid(2 * n + kCapPoints, kCapPoints));
        const qsizetype e = left.size();
        const qsizetype g = right.size();
        // With 4 left and 5 right points, the sides start at 0 and 11 and end at 3 and 15.
        marks.assign(size_t(reduced.size()), 0);
        marks[size_t(e - 1)] = 2;
        marks[size_t(e + kCapPoints + g - 1)] = 2;
        marks[0] = 1;
        marks[size_t(e + kCapPoints)] = 1;
        points = std::move(reduced);
    }

    QList<VectorAnchor> result;
    result.reserve(points.size());
    const qsizetype count = points.size();
    if (count < 3) {
        for (const QPointF point : points)
            result.append(VectorAnchor(point));
        return result;
    }
    const double reach = std::max(brush.size * 0.025, 0.025);
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF p = points[i];
        const QPointF previous = points[(i + count - 1) % count];
        const QPointF next = points[(i + 1) % count];
        const double l1 = length(p - previous);
        const double l2 = length(next - p);
        const QPointF u1 = unit(p - previous, l1);
        const QPointF u2 = unit(next - p, l2);
        const char mark = marks.empty() ? 0 : marks[size_t(i)];
        // At a joint the tangent follows the side's own edge, so the cap doesn't bend the side;
        // elsewhere it halves the turn between both edges.
        const QPointF m = mark == 1 ? u2 : mark == 2 ? u1 : unit(u1 + u2);
        const double turn = std::max(std::fabs(cross(m, u1)), std::fabs(cross(m, u2)));
        // Limits how far a handle's end strays sideways from either edge to `reach`. At size 20
        // that is 0.5, so a right-angled corner gets about 0.71; on a straight run the floor makes
        // this huge and the next line decides.
        const double h = reach / (turn < 0.000001 ? 0.000001 : turn);
        // A third of the shorter edge at most, so the two handles on one edge can't overlap.
        const double handle = std::min(h, std::min(l1, l2) / 3);
        VectorAnchor anchor(p);
        anchor.incoming = p - m * handle;
        anchor.outgoing = p + m * handle;
        result.append(anchor);
    }
    return result;
}

} // namespace brevant
