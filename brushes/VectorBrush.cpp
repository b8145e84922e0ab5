/*
 * Turns a node's stored centre line and brush values into filled outlines, and in the other
 * direction turns drawn samples into the properties and centre line such a node holds. When
 * painting, parts() checks the node and render() then breaks the path into cubics, flattens them
 * to points, and gives each subpath its widths from the profile before the outline is built by
 * NaturalMedia or BrushGeometry. outline() and svg() are two output forms of that same result. The
 * functions keep no state between calls apart from constant statics, so equal input runs through
 * the same steps each time.
 */
#include "brushes/VectorBrush.h"

#include "brushes/BrushGeometry.h"
#include "brushes/NaturalMedia.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "vector/StrokeGeometry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLatin1StringView>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace brevant::VectorBrush {

namespace {

using L1 = QLatin1StringView;

// A stored number clamped to a range; a value that is no number at all (NaN, which only
// a document built in memory can hold) takes the default.
double clamped(const QJsonObject& node, L1 key, double fallback, double low, double high)
{
    const double value = number(node, key, fallback);
    // The NaN test has to come first: every comparison with NaN is false, so std::clamp would hand
    // it straight back. Infinities end at low or high.
    return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

double length(QPointF p) { return std::hypot(p.x(), p.y()); }

// Full width from start to end. It returns a reference to a static, so render() can bind to it
// without a copy.
const Profile& defaultProfile()
{
    static const Profile profile{{0.0, 1.0}, {1.0, 1.0}};
    return profile;
}

// The stored profile, or the default one when it is missing, too long, not an array of
// pairs of finite numbers, or empty.
Profile storedProfile(const QJsonObject& node)
{
    const QString text = brevant::text(node, L1("brushProfile"));
    // The length is tested here in UTF-16 units, before anything is converted, and again in bytes
    // below, because UTF-8 can be longer: "é" is one unit but two bytes.
    if (text.isEmpty() || text.size() > maximumText)
        return defaultProfile();
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > maximumText)
        return defaultProfile();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return defaultProfile();
    const QJsonArray entries = document.array();
    if (entries.isEmpty())
        return defaultProfile();
    Profile profile;
    profile.reserve(entries.size());
    for (const QJsonValue& entry : entries) {
        // One bad entry discards the whole profile instead of being skipped, since a gap would
        // change the widths on both sides of it. The entries keep their stored order; widthAt
        // copes with t values that do not rise.
        if (!entry.isArray())
            return defaultProfile();
        const QJsonArray pair = entry.toArray();
        if (pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble())
            return defaultProfile();
        const double t = pair[0].toDouble();
        const double w = pair[1].toDouble();
        if (!std::isfinite(t) || !std::isfinite(w))
            return defaultProfile();
        profile.append({t, w});
    }
    return profile;
}

// Chooses the painter in paintSubpath: these exact, case-sensitive names go to NaturalMedia, and
// any other name is drawn as one smooth outline.
bool naturalMedium(const QString& name)
{
    return name == L1("graphite") || name == L1("charcoal") || name == L1("paint") || name == L1("gouache")
           || name == L1("spray");
}

QPointF cubicAt(const std::array<QPointF, 4>& c, double t)
{
    const double u = 1 - t;
    // For a line stored as (a, a, b, b) the points bunch towards the ends: four pieces of a line
    // from 0 to 100 fall at 15.625, 50, 84.375 and 100, not at even quarters.
    return u * u * u * c[0] + 3 * u * u * t * c[1] + 3 * u * t * t * c[2] + t * t * t * c[3];
}

// The two vectors run in parallel: closed[i] belongs to subpaths[i].
struct Flattened {
    std::vector<QList<QPointF>> subpaths;
    std::vector<bool> closed;
};

// The pieces a cubic is cut into at a step.
qsizetype pieces(const std::array<QPointF, 4>& c, double step)
{
    // The control polygon is at least as long as the curve, so the pieces average no more than one
    // step of curve. A polygon of 30 at step 2.4 gives 12.5, rounded up to 13 pieces.
    const double polygon = length(c[1] - c[0]) + length(c[2] - c[1]) + length(c[3] - c[2]);
    const double n = std::ceil(polygon / step);
    // Written as !(n >= 1) so that NaN also gives one piece, as a cubic of no length does. The
    // limit of 256 is applied before the cast, because converting a huge or infinite double to an
    // integer is undefined.
    return !(n >= 1) ? 1 : n > 256 ? 256 : static_cast<qsizetype>(n);
}

// The path's segments as cubics, each with the index of the subpath it belongs to, and the
// subpaths closed by a close element. A line is the cubic (current, current, end, end), a
// quadratic the cubic of the same curve; a close is a line back to the subpath start.
struct Segments {
    // cubics and subpathOf have one entry per segment, starts and closed one per subpath. A move
    // with nothing after it still makes a subpath, one with a start and no cubics.
    std::vector<std::array<QPointF, 4>> cubics;
    std::vector<qsizetype> subpathOf; // per cubic
    std::vector<QPointF> starts; // per subpath
    std::vector<bool> closed; // per subpath
};

Segments segments(const VectorPath::Elements& elements)
{
    using Kind = VectorPath::Element::Kind;
    Segments out;
    QPointF current;
    QPointF start;
    bool open = false; // a subpath is being built
    const auto begin = [&](QPointF at) {
        out.starts.push_back(at);
        out.closed.push_back(false);
        open = true;
        start = at;
        current = at;
    };
    const auto add = [&](std::array<QPointF, 4> cubic) {
        // A segment may come without a move, at the very beginning or after a close. It then opens
        // a subpath at the current point: the origin at first, or the start of the subpath just
        // closed.
        if (!open)
            begin(current);
        out.cubics.push_back(cubic);
        out.subpathOf.push_back(static_cast<qsizetype>(out.starts.size()) - 1);
        current = cubic[3];
    };
    for (const VectorPath::Element& e : elements) {
        switch (e.kind) {
        case Kind::move: begin(e.points[0]); break;
        case Kind::line: add({current, current, e.points[0], e.points[0]}); break;
        case Kind::quad: {
            const QPointF q = e.points[0];
            const QPointF end = e.points[1];
            // Each control point lies two thirds of the way from its end to q. From (0,0) through
            // q (30,60) to (60,0) they are (20,40) and (40,40).
            add({current, current + 2 * (q - current) / 3, end + 2 * (q - end) / 3, end});
            break;
        }
        case Kind::cubic: add({current, e.points[0], e.points[1], e.points[2]}); break;
        case Kind::close:
            // A close with no open subpath is ignored. Without this, a leading close would call
            // back() on an empty vector and a repeated one would add a stray segment.
            if (!open)
                break;
            // Added even if the path is already back at its start; flatten() then drops the
            // resulting points because they have no distance between them.
            add({current, current, start, start});
            out.closed.back() = true;
            open = false;
            current = start;
            break;
        }
    }
    return out;
}

// The flattening step: max(size × 0.2, 0.5), grown for a path that would otherwise give
// more than maximumPoints points, so that hostile path data stays bounded.
double flatteningStep(const Segments& s, double size)
{
    double step = std::max(size * 0.2, 0.5);
    // The rounds are limited because doubling may never be enough: each cubic gives at least one
    // piece, so a path with more starts and cubics than maximumPoints stays over it at any step.
    // flatten() then cuts the path short by its own count.
    for (int round = 0; round < 64; ++round) {
        qsizetype total = static_cast<qsizetype>(s.starts.size());
        for (const auto& cubic : s.cubics) {
            total += pieces(cubic, step);
            if (total > maximumPoints)
                break;
        }
        // A brush of size 12 starts at step 2.4 and goes on to 4.8, 9.6 and so forth only while
        // the count is too high, so ordinary paths keep the fine step.
        if (total <= maximumPoints)
            break;
        step *= 2;
    }
    return step;
}

Flattened flatten(const Segments& s, double step)
{
    Flattened out;
    out.subpaths.resize(s.starts.size());
    out.closed = s.closed;
    qsizetype total = 0;
    for (size_t i = 0; i < s.starts.size(); ++i) {
        // Every subpath gets its start whatever the total, so points.back() below and d[n - 1] in
        // paintSubpath have a point to read.
        out.subpaths[i].append(s.starts[i]);
        ++total;
    }
    for (size_t c = 0; c < s.cubics.size() && total < maximumPoints; ++c) {
        const auto& cubic = s.cubics[c];
        QList<QPointF>& points = out.subpaths[static_cast<size_t>(s.subpathOf[c])];
        const qsizetype n = pieces(cubic, step);
        for (qsizetype m = 1; m <= n && total < maximumPoints; ++m) {
            const QPointF p = cubicAt(cubic, static_cast<double>(m) / static_cast<double>(n));
            // The distance is measured from the last point kept, so a run of tiny moves still
            // yields a point once it adds up to more than the threshold.
            if (length(p - points.back()) > 1e-6) {
                points.append(p);
                ++total;
            }
        }
    }
    return out;
}

// The painted width at t, the segment cursor moving forward only.
double widthAt(const Profile& profile, double t, qsizetype& j)
{
    // The profile must not be empty, which render() ensures. With a single entry the loop does not
    // run and a and b are the same entry, giving a constant width.
    const qsizetype count = profile.size();
    while (j < count - 2 && t > profile[j + 1][0])
        ++j;
    const auto& a = profile[j];
    const auto& b = profile[std::min(j + 1, count - 1)];
    double span = b[0] - a[0];
    // Two entries at the same t make a sudden change of width; the floor avoids dividing by zero
    // there.
    if (span < 1e-9)
        span = 1e-9;
    // The clamp holds the end widths outside the profile's range. With entries (0, 0.2), (0.5, 1)
    // and (1, 0.4), t = 0.75 moves the cursor to the second entry, f is 0.5 and the width 0.7.
    const double f = std::clamp((t - a[0]) / span, 0.0, 1.0);
    return a[1] + f * (b[1] - a[1]);
}

QList<VectorSubpath> paintSubpath(const QList<QPointF>& points, bool closed, const BrushSettings& brush,
                                  const Profile& profile, double roughness, bool natural)
{
    BrushSettings copy = brush;
    // A closed subpath has no ends to taper. Only the copy changes, as the same brush serves the
    // other subpaths.
    if (closed)
        copy.taper = 0;
    const qsizetype n = points.size();
    std::vector<double> d(static_cast<size_t>(n), 0.0);
    for (qsizetype k = 1; k < n; ++k)
        d[k] = d[k - 1] + length(points[k] - points[k - 1]);
    const double total = d[n - 1];
    QList<BrushSample> samples;
    samples.reserve(n);
    qsizetype j = 0;
    for (qsizetype k = 0; k < n; ++k) {
        // t is the share of the length travelled, rising with k as widthAt's cursor needs. A lone
        // point has no length and takes t = 0.
        const double t = total > 0 ? d[k] / total : 0.0;
        const double width = widthAt(profile, t, j);
        // The direction runs from the previous point to the next, or along the single neighbouring
        // segment at either end. If the two neighbours coincide, the normal is zero and the point
        // is not displaced.
        const QPointF direction = points[std::min(k + 1, n - 1)] - points[std::max<qsizetype>(k - 1, 0)];
        const double span = length(direction);
        const QPointF normal = span > 1e-6 ? QPointF(-direction.y() / span, direction.x() / span) : QPointF();
        // The waviness depends only on t, not on random numbers, so redrawing does not make the
        // stroke shimmer. It is zero at t = 0 and at most size × roughness × 0.2: 1.2 for size 12
        // and roughness 0.5.
        const double displacement = std::sin(179 * t) * std::sin(47 * t) * brush.size * roughness * 0.2;
        BrushSample sample;
        sample.point = points[k] + displacement * normal;
        // The profile's width travels as the sample's pressure, the same field profile() read it
        // from.
        sample.pressure = width;
        samples.append(sample);
    }
    if (natural)
        return NaturalMedia::paint(samples, copy);
    // The result is a closed outline even when the centre line is open.
    return {VectorSubpath(BrushGeometry::anchors(samples, copy), true)};
}

QString compact(const QJsonDocument& document) { return QString::fromUtf8(document.toJson(QJsonDocument::Compact)); }

// JSON text of a value that may hold numbers JSON cannot: empty then.
template <typename Make> QString encodedOrEmpty(Make make)
{
    // Only BrevantError means "leave this value empty"; any other exception passes through to the
    // caller.
    try {
        return make();
    } catch (const BrevantError&) {
        return {};
    }
}

} // namespace

// Close to what properties() writes, but not the same list: brushClip is only here, while
// brushSamples, brushDefinition and the general stroke keys are not. Check both when adding a key.
const QSet<QString>& keys()
{
    static const QSet<QString> set{
        QStringLiteral("brushProcedural"), QStringLiteral("brushClip"),     QStringLiteral("brushSeed"),
        QStringLiteral("brushPreset"),     QStringLiteral("brushPressure"), QStringLiteral("brushTaper"),
        QStringLiteral("brushRoundness"),  QStringLiteral("brushAngle"),    QStringLiteral("brushRoughness"),
        QStringLiteral("brushProfile"),
    };
    return set;
}

// settings() and storedProfile() read many of these keys back, so names, units and defaults have
// to stay in step with them.
QJsonObject properties(const QList<BrushSample>& samples, const BrushSettings& brush)
{
    QJsonObject values;
    // Widened to qint64 because an int would turn seeds from 2147483648 up negative. The default
    // 17 is also the one settings() uses.
    values.insert(L1("brushSeed"), static_cast<qint64>(brush.seed.value_or(17)));
    values.insert(L1("name"), brush.name + QStringLiteral(" stroke"));
    values.insert(L1("fillEnabled"), false);
    values.insert(L1("strokeEnabled"), true);
    values.insert(L1("stroke"), brush.color);
    values.insert(L1("strokeWidth"), brush.size);
    values.insert(L1("strokeAlignment"), QStringLiteral("center"));
    values.insert(L1("strokeCap"), QStringLiteral("round"));
    values.insert(L1("strokeJoin"), QStringLiteral("round"));
    values.insert(L1("opacity"), brush.opacity.value_or(1.0));
    values.insert(L1("brushProcedural"), true);
    values.insert(L1("brushPreset"), NaturalMedia::mediumName(brush));
    values.insert(L1("brushPressure"), brush.pressure);
    values.insert(L1("brushTaper"), brush.taper);
    values.insert(L1("brushRoundness"), brush.roundness);
    values.insert(L1("brushAngle"), brush.angle);
    values.insert(L1("brushRoughness"), 0);
    values.insert(L1("brushProfile"), encodedOrEmpty([&samples] {
                      QJsonArray pairs;
                      for (const auto& [t, w] : profile(samples)) {
                          // QJsonArray would write such a number as null, which storedProfile()
                          // refuses. Throwing leaves the property empty through encodedOrEmpty,
                          // and the rest of the node is still written.
                          if (!std::isfinite(t) || !std::isfinite(w))
                              throw BrevantError(QStringLiteral("The width profile holds a number JSON cannot."));
                          pairs.append(QJsonArray{t, w});
                      }
                      return compact(QJsonDocument(pairs));
                  }));
    values.insert(L1("brushSamples"), encodedOrEmpty([&samples] {
                      QJsonArray list;
                      for (const BrushSample& sample : samples)
                          list.append(sampleJson(sample));
                      return compact(QJsonDocument(list));
                  }));
    values.insert(L1("brushDefinition"), encodedOrEmpty([&brush] { return compact(QJsonDocument(brushJson(brush))); }));
    return values;
}

BrushSettings settings(const QJsonObject& node)
{
    BrushSettings brush;
    // The range is that of quint32 and has to be applied before the cast, since converting a
    // double outside it is undefined. A fraction is cut off: 17.9 becomes 17.
    const double seed = clamped(node, L1("brushSeed"), 17, 0, 4294967295.0);
    brush.seed = static_cast<quint32>(seed);
    brush.id = text(node, L1("brushPreset"), QStringLiteral("ink"));
    brush.name = QStringLiteral("Studio Ink");
    brush.size = clamped(node, L1("strokeWidth"), 12, 0.1, 4096);
    brush.pressure = clamped(node, L1("brushPressure"), 0.85, 0, 1);
    brush.roundness = clamped(node, L1("brushRoundness"), 1, 0.02, 1);
    // Not clamped, but the nib direction of a foreign node must stay a direction.
    const double angle = number(node, L1("brushAngle"), 0);
    brush.angle = std::isfinite(angle) ? angle : 0;
    brush.taper = clamped(node, L1("brushTaper"), 0.12, 0, 1);
    brush.color = text(node, L1("stroke"), QStringLiteral("#203B30"));
    // These four are not read from the node: they are the same for every stroke rebuilt here.
    brush.stabilize = 0.2;
    brush.hardness = 1;
    brush.spacing = 0.15;
    brush.flow = 1;
    return brush;
}

VectorSubpath centerline(const QList<BrushSample>& samples, const BrushSettings& brush)
{
    QList<QPointF> input;
    input.reserve(samples.size());
    for (const BrushSample& sample : samples)
        input.append(sample.point);
    // The tolerance is a hundredth of the size within limits: 0.12 for size 12, 0.02 up to size 2
    // and 0.5 from size 50.
    const QList<QPointF> p = BrushGeometry::simplify(input, std::clamp(brush.size * 0.01, 0.02, 0.5));
    const qsizetype n = p.size();
    QList<VectorAnchor> anchors;
    anchors.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // At the two ends prev or next is the point itself, so h or l is zero there.
        const QPointF prev = p[std::max<qsizetype>(i - 1, 0)];
        const QPointF next = p[std::min(i + 1, n - 1)];
        const double h = length(p[i] - prev);
        const double l = length(next - p[i]);
        const QPointF forward = l > 1e-6 ? (next - p[i]) / l : QPointF();
        VectorAnchor anchor(p[i]);
        QPointF tangent = forward;
        if (i > 0) {
            const QPointF back = h > 1e-6 ? (p[i] - prev) / h : QPointF();
            if (i < n - 1) {
                // Adding unit vectors makes the tangent halve the corner however long the two
                // segments are. When the path doubles straight back they cancel, the tangent is
                // zero, and the handles fall on the point as a sharp turn.
                const QPointF sum = back + forward;
                const double s = length(sum);
                tangent = s > 1e-6 ? sum / s : QPointF();
            } else {
                tangent = back;
            }
            // Each handle is a third of the segment on its own side. For (0,0), (30,0), (30,60)
            // the middle tangent is about (0.71, 0.71), so the incoming handle is 10 long, at
            // about (22.9, -7.1), and the outgoing one 20 long, at about (44.1, 14.1). The first
            // anchor gets no incoming handle and the last no outgoing one.
            anchor.incoming = p[i] - (h / 3) * tangent;
        }
        if (i < n - 1)
            anchor.outgoing = p[i] + (l / 3) * tangent;
        anchors.append(anchor);
    }
    return VectorSubpath(anchors, false);
}

// Pairs each sample's share of the distance travelled with its pressure: samples at 0, 30 and 100
// along a line get t = 0, 0.3 and 1. Samples all in one place get t = 0, and no samples give an
// empty profile, which render() replaces with the default.
Profile profile(const QList<BrushSample>& samples)
{
    Profile out;
    out.reserve(samples.size());
    std::vector<double> d(static_cast<size_t>(samples.size()), 0.0);
    for (qsizetype i = 1; i < samples.size(); ++i)
        d[i] = d[i - 1] + length(samples[i].point - samples[i - 1].point);
    const double total = d.empty() ? 0.0 : d.back();
    for (qsizetype i = 0; i < samples.size(); ++i)
        out.append({total > 0 ? d[i] / total : 0.0, std::clamp(samples[i].pressure, 0.0, 1.0)});
    return out;
}

QList<VectorSubpath> render(const VectorPath::Elements& centre, const BrushSettings& brush, const Profile& profile,
                            double roughness)
{
    // widthAt reads the first entry without checking, so an empty profile must be replaced here.
    const Profile& widths = profile.isEmpty() ? defaultProfile() : profile;
    const Segments s = segments(centre);
    // One step is chosen for the whole path, because the point limit covers its subpaths together.
    const Flattened flat = flatten(s, flatteningStep(s, brush.size));
    const bool natural = naturalMedium(NaturalMedia::mediumName(brush));
    QList<VectorSubpath> out;
    for (size_t i = 0; i < flat.subpaths.size(); ++i)
        out += paintSubpath(flat.subpaths[i], flat.closed[i], brush, widths, roughness, natural);
    return out;
}

QList<VectorSubpath> render(const QPainterPath& centre, const BrushSettings& brush, const Profile& profile,
                            double roughness)
{
    return render(VectorPath::elements(centre), brush, profile, roughness);
}

QList<VectorSubpath> parts(const QJsonObject& node)
{
    // The raw width is tested because settings() would raise zero or a negative to 0.1 and replace
    // a missing one with 12, painting a stroke that has none. !(… > 0) also turns away NaN.
    if (node.isEmpty() || !flag(node, L1("brushProcedural")) || !(number(node, L1("strokeWidth"), 0) > 0))
        return {};
    // Path data that cannot be read would give the node's box as its outline: a stroke
    // nobody drew. Such a node paints nothing.
    if (text(node, L1("kind")) == L1("path")) {
        // The parsed result is dropped; the call only finds out whether parsing throws. It must
        // come before pathElements reads the node.
        try {
            VectorPath::parse(text(node, L1("path")));
        } catch (const BrevantError&) {
            return {};
        }
    }
    // Coordinates this system never writes (not finite, or beyond what a document holds)
    // would turn every outline anchor into noise: such a stroke paints nothing.
    const VectorPath::Elements centre = StrokeGeometry::pathElements(node);
    // Control points are tested as well as end points. The negated <= also catches NaN, which
    // fails every comparison.
    for (const VectorPath::Element& e : centre)
        for (int i = 0; i < e.pointCount(); ++i)
            if (!(std::abs(e.points[i].x()) <= maximumExtent && std::abs(e.points[i].y()) <= maximumExtent))
                return {};
    // Passed separately because BrushSettings is not given a roughness. The limit of 0.5 keeps the
    // sideways shift within a tenth of the brush size.
    const double roughness = clamped(node, L1("brushRoughness"), 0, 0, 0.5);
    return render(centre, settings(node), storedProfile(node), roughness);
}

QPainterPath outline(const QJsonObject& node)
{
    QPainterPath path = VectorSubpath::path(parts(node));
    // QPainterPath starts with the odd-even rule, under which a stroke crossing itself would show
    // a hole at the overlap.
    path.setFillRule(Qt::WindingFill);
    return path;
}

QString svg(const QList<VectorSubpath>& parts)
{
    QByteArray out;
    // One buffer serves every number: append copies just the length writeNumber returns before the
    // next call overwrites it.
    char number[VectorPath::numberCapacity];
    const auto write = [&out, &number](double value) { out.append(number, VectorPath::writeNumber(number, value)); };
    const auto pair = [&](QPointF p) {
        out.append(' ');
        write(p.x());
        out.append(' ');
        write(p.y());
    };
    for (const VectorSubpath& part : parts) {
        const QList<VectorAnchor>& a = part.nodes;
        const qsizetype n = a.size();
        if (n == 0)
            continue;
        out.append("M ");
        write(a[0].point.x());
        out.append(' ');
        write(a[0].point.y());
        // Runs to n inclusive so that step % n leads back to the first anchor: three anchors give
        // 0→1, 1→2 and 2→0. The closing curve thus keeps its handles, where Z alone would draw a
        // straight line.
        for (qsizetype step = 1; step <= n; ++step) {
            const VectorAnchor& from = a[step - 1];
            const VectorAnchor& to = a[step % n];
            out.append(" C");
            // A missing handle falls on its own anchor; with both missing the curve is a straight
            // line.
            pair(from.outgoing.value_or(from.point));
            pair(to.incoming.value_or(to.point));
            pair(to.point);
        }
        out.append(" Z ");
    }
    return QString::fromLatin1(out);
}

QString svg(const QJsonObject& node) { return svg(parts(node)); }

} // namespace brevant::VectorBrush
