#include "vector/ImageTracerOutline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace brevant::ImageTracer {

namespace {

using Index = std::ptrdiff_t;

// In quarter pixels: a tighter run costs more vertices, a looser one cuts the turns of
// pixel staircases and moves the outline off the pixels.
constexpr long long reachTolerance = 3;
// How far, in pixels, a joined cubic may pass from the pieces it replaces.
constexpr double joinTolerance = 0.25;

long long cross(long long ax, long long ay, long long bx, long long by) { return ax * by - ay * bx; }

// 0 right, 1 down, 2 left, 3 up: the unit step from a to b.
int stepDirection(Point a, Point b)
{
    if (b.x > a.x)
        return 0;
    if (b.y > a.y)
        return 1;
    return b.x < a.x ? 2 : 3;
}

// The number of steps from corner i to the farthest corner, at most `limit` steps on,
// that a chord from i reaches while passing within three quarters of a pixel in each
// axis of every corner in between, over a run that does not step in all four
// directions. Coordinates are in quarter pixels; the chord directions still open lie
// between `right` and `left`, turning from right to left.
Index straightReach(const std::vector<Point>& p, Index i, Index limit)
{
    const Index n = Index(p.size());
    const Point origin = p[size_t(i)];
    std::array<bool, 4> seen{};
    int directions = 0;
    bool bounded = false;
    long long leftX = 0, leftY = 0, rightX = 0, rightY = 0;
    Index best = 1;
    Index previous = i;
    for (Index step = 1; step <= limit; ++step) {
        Index k = i + step;
        if (k >= n)
            k -= n;
        const int d = stepDirection(p[size_t(previous)], p[size_t(k)]);
        if (!seen[size_t(d)]) {
            seen[size_t(d)] = true;
            if (++directions == 4)
                break;
        }
        const long long cx = 4LL * (p[size_t(k)].x - origin.x), cy = 4LL * (p[size_t(k)].y - origin.y);
        if (bounded && (cross(rightX, rightY, cx, cy) < 0 || cross(leftX, leftY, cx, cy) > 0))
            break;
        best = step;
        previous = k;
        if (std::max(std::llabs(cx), std::llabs(cy)) <= reachTolerance)
            continue;
        // The square of the tolerance around this corner, seen from the origin, spans
        // the directions between its two outermost corners.
        long long ccwX = cx - reachTolerance, ccwY = cy - reachTolerance, cwX = ccwX, cwY = ccwY;
        for (const auto& [ox, oy] : {std::pair{1, -1}, std::pair{-1, 1}, std::pair{1, 1}}) {
            const long long qx = cx + ox * reachTolerance, qy = cy + oy * reachTolerance;
            if (cross(ccwX, ccwY, qx, qy) > 0)
                ccwX = qx, ccwY = qy;
            if (cross(cwX, cwY, qx, qy) < 0)
                cwX = qx, cwY = qy;
        }
        if (!bounded) {
            leftX = ccwX, leftY = ccwY, rightX = cwX, rightY = cwY;
            bounded = true;
            continue;
        }
        if (cross(leftX, leftY, ccwX, ccwY) < 0)
            leftX = ccwX, leftY = ccwY;
        if (cross(rightX, rightY, cwX, cwY) > 0)
            rightX = cwX, rightY = cwY;
    }
    return best;
}

// Vertices of the polygon of longest straight runs, taken greedily from `start`.
std::vector<Index> greedyPolygon(const std::vector<Point>& p, Index start)
{
    const Index n = Index(p.size());
    std::vector<Index> vertices{start};
    Index covered = 0;
    while (true) {
        Index at = start + covered;
        if (at >= n)
            at -= n;
        covered += straightReach(p, at, n - covered);
        if (covered >= n)
            break;
        vertices.push_back(start + covered >= n ? start + covered - n : start + covered);
    }
    return vertices;
}

struct Line {
    double nx = 0, ny = 0, d = 0; // points q on the line: nx qx + ny qy = d; (nx, ny) unit
};

// Sums over the contour's points, relative to its first point, for the least-squares
// line of any run in constant time.
struct Sums {
    double x = 0, y = 0, xx = 0, xy = 0, yy = 0;
};

Line fittedLine(const std::vector<Sums>& prefix, const std::vector<Point>& p, Index a, Index b)
{
    const Index n = Index(p.size());
    Sums s;
    auto add = [&](const Sums& hi, const Sums& lo, double sign) {
        s.x += sign * (hi.x - lo.x);
        s.y += sign * (hi.y - lo.y);
        s.xx += sign * (hi.xx - lo.xx);
        s.xy += sign * (hi.xy - lo.xy);
        s.yy += sign * (hi.yy - lo.yy);
    };
    Index count = 0;
    if (a <= b) {
        add(prefix[size_t(b + 1)], prefix[size_t(a)], 1);
        count = b - a + 1;
    } else {
        add(prefix[size_t(n)], prefix[size_t(a)], 1);
        add(prefix[size_t(b + 1)], prefix[0], 1);
        count = n - a + b + 1;
    }
    const double m = double(count);
    const double mx = s.x / m, my = s.y / m;
    const double cxx = s.xx / m - mx * mx, cxy = s.xy / m - mx * my, cyy = s.yy / m - my * my;
    // The principal axis of the run's points.
    const double lambda = (cxx + cyy) / 2 + std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
    double dx = lambda - cyy, dy = cxy;
    const double ex = cxy, ey = lambda - cxx;
    if (ex * ex + ey * ey > dx * dx + dy * dy)
        dx = ex, dy = ey;
    double length = std::hypot(dx, dy);
    if (length < 1e-12) {
        dx = p[size_t(b)].x - p[size_t(a)].x;
        dy = p[size_t(b)].y - p[size_t(a)].y;
        length = std::hypot(dx, dy);
        if (length < 1e-12)
            dx = 1, dy = 0, length = 1;
    }
    const Point o = p[0];
    Line line{-dy / length, dx / length, 0};
    line.d = line.nx * (mx + o.x) + line.ny * (my + o.y);
    return line;
}

// The point of the unit square around `corner` nearest, in the sum of squared
// distances, to both lines.
OutlinePoint adjustedVertex(const Line& l1, const Line& l2, Point corner)
{
    const double a00 = l1.nx * l1.nx + l2.nx * l2.nx, a01 = l1.nx * l1.ny + l2.nx * l2.ny,
                 a11 = l1.ny * l1.ny + l2.ny * l2.ny;
    const double b0 = l1.nx * l1.d + l2.nx * l2.d, b1 = l1.ny * l1.d + l2.ny * l2.d;
    auto cost = [&](double x, double y) {
        const double e1 = l1.nx * x + l1.ny * y - l1.d, e2 = l2.nx * x + l2.ny * y - l2.d;
        return e1 * e1 + e2 * e2;
    };
    const double x0 = corner.x - 0.5, x1 = corner.x + 0.5, y0 = corner.y - 0.5, y1 = corner.y + 0.5;
    const double det = a00 * a11 - a01 * a01;
    if (det > 1e-6) {
        const double x = (b0 * a11 - b1 * a01) / det, y = (a00 * b1 - a01 * b0) / det;
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
            return {x, y};
    }
    // The minimum lies on the square's boundary: the best point of each side.
    OutlinePoint best{double(corner.x), double(corner.y)};
    double bestCost = cost(best.x, best.y);
    auto consider = [&](double x, double y) {
        const double c = cost(x, y);
        if (c < bestCost) {
            bestCost = c;
            best = {x, y};
        }
    };
    for (const double x : {x0, x1})
        consider(x, a11 > 1e-12 ? std::clamp((b1 - a01 * x) / a11, y0, y1) : double(corner.y));
    for (const double y : {y0, y1})
        consider(a00 > 1e-12 ? std::clamp((b0 - a01 * y) / a00, x0, x1) : double(corner.x), y);
    return best;
}

OutlinePoint midpoint(OutlinePoint a, OutlinePoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The cubic from p0 to p3 leaving along t1 and arriving along -t2 (unit vectors) whose
// arms best fit the samples at their chord-length parameters; false when no arms of
// positive length do.
bool fitArms(OutlinePoint p0, OutlinePoint p3, OutlinePoint t1, OutlinePoint t2, const OutlinePoint* samples,
             const double* u, int count, double& arm1, double& arm2)
{
    double c00 = 0, c01 = 0, c11 = 0, r0 = 0, r1 = 0;
    for (int k = 0; k < count; ++k) {
        const double t = u[k], s = 1 - t;
        const double b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
        const double ax = t1.x * b1, ay = t1.y * b1, bx = t2.x * b2, by = t2.y * b2;
        c00 += ax * ax + ay * ay;
        c01 += ax * bx + ay * by;
        c11 += bx * bx + by * by;
        const double rx = samples[k].x - (p0.x * (b0 + b1) + p3.x * (b2 + b3));
        const double ry = samples[k].y - (p0.y * (b0 + b1) + p3.y * (b2 + b3));
        r0 += rx * ax + ry * ay;
        r1 += rx * bx + ry * by;
    }
    const double det = c00 * c11 - c01 * c01;
    if (std::abs(det) < 1e-12)
        return false;
    arm1 = (r0 * c11 - r1 * c01) / det;
    arm2 = (c00 * r1 - c01 * r0) / det;
    const double chord = std::hypot(p3.x - p0.x, p3.y - p0.y);
    return arm1 > 1e-3 * chord && arm2 > 1e-3 * chord && arm1 < 2 * chord && arm2 < 2 * chord;
}

OutlinePoint cubicAt(OutlinePoint p0, OutlinePoint p1, OutlinePoint p2, OutlinePoint p3, double t)
{
    const double s = 1 - t, b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
    return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y};
}

// One Newton step from parameter t towards the point of the cubic nearest to `target`.
double nearerParameter(OutlinePoint p0, OutlinePoint p1, OutlinePoint p2, OutlinePoint p3, OutlinePoint target,
                       double t)
{
    const double s = 1 - t;
    const OutlinePoint q = cubicAt(p0, p1, p2, p3, t);
    // First and second derivatives of the cubic at t.
    const double d1x = 3 * (s * s * (p1.x - p0.x) + 2 * s * t * (p2.x - p1.x) + t * t * (p3.x - p2.x));
    const double d1y = 3 * (s * s * (p1.y - p0.y) + 2 * s * t * (p2.y - p1.y) + t * t * (p3.y - p2.y));
    const double d2x = 6 * (s * (p2.x - 2 * p1.x + p0.x) + t * (p3.x - 2 * p2.x + p1.x));
    const double d2y = 6 * (s * (p2.y - 2 * p1.y + p0.y) + t * (p3.y - 2 * p2.y + p1.y));
    const double ex = q.x - target.x, ey = q.y - target.y;
    const double numerator = ex * d1x + ey * d1y;
    const double denominator = d1x * d1x + d1y * d1y + ex * d2x + ey * d2y;
    if (std::abs(denominator) < 1e-12)
        return t;
    return std::clamp(t - numerator / denominator, 0.0, 1.0);
}

OutlinePoint unitOf(double x, double y)
{
    const double length = std::hypot(x, y);
    return length > 1e-12 ? OutlinePoint{x / length, y / length} : OutlinePoint{0, 0};
}

// Joins runs of smooth pieces that bend one way, by less than a half turn, into single
// cubics that stay within `tolerance` of every piece's middle and end. A run holds at
// most `longestRun` pieces, so the work per piece is bounded.
std::vector<OutlinePiece> joinedPieces(const std::vector<OutlinePiece>& pieces, double tolerance)
{
    constexpr int longestRun = 12;
    const size_t m = pieces.size();
    // Start at a corner when there is one, so that no run is cut by the wrap.
    size_t first = 0;
    for (size_t j = 0; j < m; ++j)
        if (pieces[j].corner) {
            first = (j + 1) % m;
            break;
        }
    auto piece = [&](size_t j) -> const OutlinePiece& { return pieces[(first + j) % m]; };
    auto startOf = [&](size_t j) -> OutlinePoint { return piece(j + m - 1).end; };
    std::vector<OutlinePiece> out;
    out.reserve(m);
    std::array<OutlinePoint, 2 * longestRun> samples;
    std::array<double, 2 * longestRun> u;
    size_t j = 0;
    while (j < m) {
        if (piece(j).corner) {
            out.push_back(piece(j));
            ++j;
            continue;
        }
        const OutlinePoint p0 = startOf(j);
        const OutlinePoint t1 = unitOf(piece(j).control1.x - p0.x, piece(j).control1.y - p0.y);
        OutlinePiece best = piece(j);
        size_t taken = 1;
        double turn = 0;
        int bend = 0;
        for (size_t k = j; k < m && k - j < size_t(longestRun); ++k) {
            const OutlinePiece& next = piece(k);
            if (next.corner)
                break;
            const OutlinePoint s = startOf(k);
            const OutlinePoint in = unitOf(next.control1.x - s.x, next.control1.y - s.y);
            const OutlinePoint outward = unitOf(next.end.x - next.control2.x, next.end.y - next.control2.y);
            const double c = in.x * outward.y - in.y * outward.x;
            const int sign = c > 1e-9 ? 1 : c < -1e-9 ? -1 : 0;
            if (sign != 0) {
                if (bend != 0 && sign != bend)
                    break;
                bend = sign;
            }
            turn += std::atan2(std::abs(c), in.x * outward.x + in.y * outward.y);
            if (turn > 2.6)
                break;
            if (k == j)
                continue;
            // Samples: the middle and the end of every piece of the run.
            int count = 0;
            for (size_t i = j; i <= k; ++i) {
                const OutlinePiece& p = piece(i);
                samples[size_t(count++)] = cubicAt(startOf(i), p.control1, p.control2, p.end, 0.5);
                samples[size_t(count++)] = p.end;
            }
            double length = 0;
            OutlinePoint previous = p0;
            for (int i = 0; i < count; ++i) {
                length += std::hypot(samples[size_t(i)].x - previous.x, samples[size_t(i)].y - previous.y);
                u[size_t(i)] = length;
                previous = samples[size_t(i)];
            }
            if (length <= 0)
                break;
            for (int i = 0; i < count; ++i)
                u[size_t(i)] /= length;
            const OutlinePoint p3 = next.end;
            const OutlinePoint t2 = unitOf(next.control2.x - p3.x, next.control2.y - p3.y);
            double arm1 = 0, arm2 = 0;
            if (!fitArms(p0, p3, t1, t2, samples.data(), u.data(), count - 1, arm1, arm2))
                break;
            OutlinePoint c1{p0.x + t1.x * arm1, p0.y + t1.y * arm1}, c2{p3.x + t2.x * arm2, p3.y + t2.y * arm2};
            // Chord lengths place the samples only roughly along the cubic: one Newton
            // step moves each parameter to its sample's nearest point, and the arms are
            // fitted again.
            for (int i = 0; i < count - 1; ++i)
                u[size_t(i)] = nearerParameter(p0, c1, c2, p3, samples[size_t(i)], u[size_t(i)]);
            if (!fitArms(p0, p3, t1, t2, samples.data(), u.data(), count - 1, arm1, arm2))
                break;
            c1 = {p0.x + t1.x * arm1, p0.y + t1.y * arm1};
            c2 = {p3.x + t2.x * arm2, p3.y + t2.y * arm2};
            bool close = true;
            for (int i = 0; i < count - 1 && close; ++i) {
                const OutlinePoint q = cubicAt(p0, c1, c2, p3, u[size_t(i)]);
                close = std::hypot(q.x - samples[size_t(i)].x, q.y - samples[size_t(i)].y) <= tolerance;
            }
            if (!close)
                break;
            best = {false, c1, c2, p3};
            taken = k - j + 1;
        }
        out.push_back(best);
        j += taken;
    }
    return out;
}

} // namespace

std::vector<OutlinePiece> fitOutline(const std::vector<Point>& contour, double alphaMax)
{
    const Index n = Index(contour.size());
    std::vector<OutlinePiece> pieces;
    if (n < 3)
        return pieces;

    // Two greedy passes: the second starts where the first one's first run ended, which
    // lies at a turn rather than wherever the contour happened to begin.
    std::vector<Index> vertices = greedyPolygon(contour, 0);
    if (vertices.size() >= 2)
        vertices = greedyPolygon(contour, vertices[1]);
    if (vertices.size() < 3) {
        // A shape too small to have straight runs keeps every turn of its contour.
        vertices.clear();
        for (Index i = 0; i < n; ++i) {
            const Point a = contour[size_t(i == 0 ? n - 1 : i - 1)], b = contour[size_t(i)],
                        c = contour[size_t(i + 1 == n ? 0 : i + 1)];
            if (stepDirection(a, b) != stepDirection(b, c))
                vertices.push_back(i);
        }
        if (vertices.size() < 3)
            return pieces;
    }

    std::vector<Sums> prefix(size_t(n) + 1);
    const Point o = contour[0];
    for (Index i = 0; i < n; ++i) {
        const double x = contour[size_t(i)].x - o.x, y = contour[size_t(i)].y - o.y;
        const Sums& s = prefix[size_t(i)];
        prefix[size_t(i) + 1] = {s.x + x, s.y + y, s.xx + x * x, s.xy + x * y, s.yy + y * y};
    }
    const size_t m = vertices.size();
    std::vector<Line> lines(m);
    for (size_t j = 0; j < m; ++j)
        lines[j] = fittedLine(prefix, contour, vertices[j], vertices[(j + 1) % m]);
    std::vector<OutlinePoint> q(m);
    for (size_t j = 0; j < m; ++j)
        q[j] = adjustedVertex(lines[(j + m - 1) % m], lines[j], contour[size_t(vertices[j])]);

    pieces.reserve(m);
    for (size_t j = 0; j < m; ++j) {
        const OutlinePoint v = q[j];
        const OutlinePoint a = midpoint(q[(j + m - 1) % m], v), b = midpoint(v, q[(j + 1) % m]);
        // The cubic's middle lies 3 alpha / 4 of the way from the chord's middle to the
        // vertex: alpha puts it on the edge of the vertex's pixel square.
        const double ex = b.x - a.x, ey = b.y - a.y, chord = std::hypot(ex, ey);
        double alpha = 4.0 / 3.0;
        if (chord > 1e-9) {
            const double height = std::abs(ex * (v.y - a.y) - ey * (v.x - a.x)) / chord;
            const double reach = (std::abs(ex) + std::abs(ey)) / chord / 2;
            alpha = height > reach ? 4.0 / 3.0 * (1 - reach / height) : 0;
        }
        if (alpha >= alphaMax) {
            pieces.push_back({true, v, v, b});
            continue;
        }
        alpha = std::clamp(alpha, 0.55, 1.0);
        pieces.push_back({false,
                          {a.x + alpha * (v.x - a.x), a.y + alpha * (v.y - a.y)},
                          {b.x + alpha * (v.x - b.x), b.y + alpha * (v.y - b.y)},
                          b});
    }
    return joinedPieces(pieces, joinTolerance);
}

} // namespace brevant::ImageTracer
