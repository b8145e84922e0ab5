/*
 * Works out how a node's stroke looks along its length: line style, cap, dash array and the
 * markers at the open ends of a path. On the dash side, cap(), dashGap() and pattern() all build
 * on style(), while parse() and encode() turn custom pattern text into lengths and back. On the
 * marker side, endpoints() walks the path elements, and a shape from one fixed table is placed at
 * each result, as a fillable path or as SVG. Nodes are read but not changed.
 */
#include "vector/StrokeStyle.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "vector/GeometryValues.h"
#include "vector/StrokeGeometry.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <numbers>

namespace brevant::StrokeStyle {

namespace {

using L1 = QLatin1StringView;

struct Options {
    QList<Choice> styles;
    QList<Choice> caps;
    QList<Choice> ends;
};

// The static is filled once, even if several threads call first, and the references that styles(),
// caps() and ends() hand out stay valid.
const Options& options()
{
    static const Options lists{InspectorOptions::choices(QStringLiteral("strokeStyle")),
                               InspectorOptions::choices(QStringLiteral("strokeCap")),
                               InspectorOptions::choices(QStringLiteral("strokeEnds"))};
    return lists;
}

bool isStyleID(const QString& id)
{
    for (const Choice& c : options().styles)
        if (c.id == id)
            return true;
    return false;
}

// The whole fragment must be a plain number: from_chars alone would also take inf and nan, and
// would stop at trailing text. Negative values pass here and are refused by parse().
bool readLength(QStringView fragment, double& value)
{
    const QByteArray latin = fragment.toLatin1();
    const char* first = latin.constData();
    const char* last = first + latin.size();
    // The plain decimal form only: optional sign, digits, fraction, exponent.
    static const QRegularExpression form(
        QStringLiteral("^[-+]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][-+]?[0-9]+)?$"));
    if (!form.match(fragment).hasMatch())
        return false;
    if (*first == '+')
        ++first;
    const auto result = std::from_chars(first, last, value);
    // from_chars leaves value untouched when out of range, so strtod supplies one: infinity for
    // 1e999, but 0 for 1e-999, which is accepted.
    if (result.ec == std::errc::result_out_of_range) {
        value = std::strtod(std::string(first, last).c_str(), nullptr);
        return true; // overflow is refused below as not finite
    }
    return result.ec == std::errc() && result.ptr == last;
}

// Shapes are in units of the stroke width, with the origin on the path's end and +x pointing away
// from the path. The arrow has its tip at 0,0 and reaches back to x = -3.
struct Marker {
    const char* name;
    const char* path;
    bool stroked;
};

constexpr Marker markers[] = {
    {"arrow", "M -3 -1.5 L 0 0 L -3 1.5", true},
    {"triangle", "M 0 0 L -3 -1.5 L -3 1.5 Z", false},
    {"circle",
     "M 1.5 0 C 1.5 0.828 0.828 1.5 0 1.5 C -0.828 1.5 -1.5 0.828 -1.5 0 C -1.5 -0.828 -0.828 -1.5 0 -1.5 C 0.828 "
     "-1.5 1.5 -0.828 1.5 0 Z",
     false},
    {"diamond", "M 2 0 L 0 1.5 L -2 0 L 0 -1.5 Z", false},
    {"square", "M -1.5 -1.5 L 1.5 -1.5 L 1.5 1.5 L -1.5 1.5 Z", false},
    {"bar", "M 0 -2 L 0 2", true},
};

const Marker* markerNamed(const QString& name)
{
    for (const Marker& m : markers)
        if (name == QLatin1StringView(m.name))
            return &m;
    return nullptr;
}

// The marker under "strokeStart" or "strokeEnd"; a value that is not text is none.
const Marker* markerAt(const QJsonObject& node, bool start)
{
    return markerNamed(text(node, start ? L1("strokeStart") : L1("strokeEnd")));
}

bool drawsMarkers(const QJsonObject& node)
{
    if (text(node, L1("kind")) != u"path" || !(number(node, L1("strokeWidth"), 0) > 0))
        return false;
    return markerAt(node, true) || markerAt(node, false);
}

} // namespace

const QList<Choice>& styles() { return options().styles; }
const QList<Choice>& caps() { return options().caps; }
const QList<Choice>& ends() { return options().ends; }

// A missing or unknown id falls back on the dash length, so a node with just strokeDash above 0
// counts as dashed.
QString style(const QJsonObject& node)
{
    const QString id = text(node, L1("strokeStyle"));
    if (!id.isEmpty() && isStyleID(id))
        return id;
    return number(node, L1("strokeDash"), 0) > 0 ? QStringLiteral("dashed") : QStringLiteral("solid");
}

QString cap(const QJsonObject& node)
{
    const QString s = style(node);
    // These styles contain zero-length dashes, which a butt cap would leave invisible, so they are
    // round whatever strokeCap says.
    if (s == u"dotted" || s == u"dash-dot" || s == u"dash-dot-dot")
        return QStringLiteral("round");
    const QString c = text(node, L1("strokeCap"));
    if (c == u"round" || c == u"square")
        return c;
    return QStringLiteral("butt");
}

DashGap dashGap(const QJsonObject& node)
{
    // Widths below 1 count as 1. At width 4 the default dash is 12 and the default gap 8.
    const double u = std::max(number(node, L1("strokeWidth"), 1), 1.0);
    const double strokeDash = number(node, L1("strokeDash"), 0);
    const double strokeGap = number(node, L1("strokeGap"), 0);
    const double dash = strokeDash > 0 ? strokeDash : 3 * u;
    double gap = 0;
    // A gap given together with a strokeStyle is taken literally: 0 stays 0 and a negative one
    // becomes 0. Otherwise a gap must be above 0 to count, or else it repeats a set dash
    // (strokeDash 10 gives 10 and 10).
    if (node.contains(L1("strokeGap")) && !text(node, L1("strokeStyle")).isEmpty())
        gap = std::max(strokeGap, 0.0);
    else if (strokeGap > 0)
        gap = strokeGap;
    else
        gap = strokeDash > 0 ? dash : 2 * u;
    if (style(node) == u"dotted" && !(gap > 0))
        gap = 2 * u;
    return {dash, gap};
}

// Entries alternate dash and gap, and a 0 in a dash position is a dot: dash 12 and gap 8 make
// dash-dot 12, 8, 0, 8.
QList<double> pattern(const QJsonObject& node)
{
    const auto [dash, gap] = dashGap(node);
    const QString s = style(node);
    if (s == u"dashed")
        return {dash, gap};
    if (s == u"dotted")
        return {0, gap};
    if (s == u"dash-dot")
        return {dash, gap, 0, gap};
    if (s == u"dash-dot-dot")
        return {dash, gap, 0, gap, 0, gap};
    if (s == u"custom") {
        if (auto lengths = parse(text(node, L1("strokeDashPattern")))) {
            // An odd count would swap dashes and gaps on every repeat, so 5, 3, 2 becomes 5, 3, 2,
            // 5, 3, 2.
            if (lengths->size() % 2)
                *lengths += *lengths;
            return *lengths;
        }
        return {dash, gap};
    }
    return {};
}

std::optional<QList<double>> parse(const QString& text)
{
    QString trimmed = text.trimmed();
    trimmed.remove(u'[');
    trimmed.remove(u']');
    QList<QStringView> fragments;
    qsizetype start = -1;
    // Running one step past the last character closes the final fragment. A start of -1 means none
    // is open, so repeated separators add no empty fragments.
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        const bool separator = i == trimmed.size() || trimmed[i] == u',' || trimmed[i].isSpace();
        if (separator) {
            if (start >= 0)
                fragments.append(QStringView(trimmed).mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    if (fragments.isEmpty() || fragments.size() > 32)
        return std::nullopt;
    QList<double> values;
    double sum = 0;
    bool positive = false;
    for (const QStringView fragment : fragments) {
        double v = 0;
        if (!readLength(fragment, v))
            return std::nullopt;
        if (!std::isfinite(v) || v < 0)
            return std::nullopt;
        values.append(v);
        sum += v;
        positive = positive || v > 0;
    }
    // Finite lengths can still add up to infinity, as 1e308 twice does, and a pattern of zeros
    // would never advance.
    if (!std::isfinite(sum) || !positive)
        return std::nullopt;
    return values;
}

QString encode(const QList<double>& lengths)
{
    QString out;
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        if (i)
            out += u", ";
        out += VectorPath::number(lengths[i]);
    }
    return out;
}

QJsonObject preset(const QString& id, const QJsonObject& node)
{
    QJsonObject values{{QStringLiteral("strokeStyle"), id}};
    if (id == u"solid")
        return values;
    const double u = std::max(number(node, L1("strokeWidth"), 1), 1.0);
    if (!(number(node, L1("strokeDash"), 0) > 0))
        values.insert(QStringLiteral("strokeDash"), 3 * u);
    if (!node.contains(L1("strokeGap")) || number(node, L1("strokeGap"), 0) < 0)
        values.insert(QStringLiteral("strokeGap"), 2 * u);
    if (id != u"custom")
        return values;
    // The current dots depend on round caps, which cap() no longer forces once the style is
    // custom, so the cap is written out.
    const QString current = style(node);
    if (current == u"dotted" || current == u"dash-dot" || current == u"dash-dot-dot")
        values.insert(QStringLiteral("strokeCap"), QStringLiteral("round"));
    if (parse(text(node, L1("strokeDashPattern"))))
        return values;
    // The node still holds its old style, so this is the array it draws now: dash-dot at width 4
    // with default lengths gives 12, 8, 0, 8.
    QList<double> lengths = pattern(node);
    if (lengths.isEmpty())
        lengths = {3 * u, 2 * u};
    values.insert(QStringLiteral("strokeDashPattern"), encode(lengths));
    return values;
}

// Keeps the first point, latest point and both end directions of the current subpath; finish()
// reports them once a move or the end of the path shows it stayed open.
QList<Endpoint> endpoints(const VectorPath::Elements& path)
{
    using Kind = VectorPath::Element::Kind;
    QList<Endpoint> out;
    std::optional<QPointF> start, current, startTangent, endTangent;
    auto finish = [&]() {
        if (start && current && startTangent && endTangent) {
            // The start direction is negated so that both angles point out of the path: a line
            // from 0,0 to 10,0 gives half a turn at its start and 0 at its end.
            out.append(Endpoint{*start, std::atan2(-startTangent->y(), -startTangent->x()), true});
            out.append(Endpoint{*current, std::atan2(endTangent->y(), endTangent->x()), false});
        }
    };
    auto far = [](const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) > 1e-6; };
    for (const VectorPath::Element& e : path) {
        switch (e.kind) {
        case Kind::move:
            finish();
            start = e.points[0];
            current = e.points[0];
            startTangent.reset();
            endTangent.reset();
            break;
        case Kind::line:
        case Kind::quad:
        case Kind::cubic: {
            if (!current)
                break;
            const int n = e.pointCount();
            const QPointF end = e.points[static_cast<size_t>(n - 1)];
            if (!startTangent) {
                for (int i = 0; i < n; ++i) {
                    if (far(e.points[static_cast<size_t>(i)], *current)) {
                        startTangent = e.points[static_cast<size_t>(i)] - *current;
                        break;
                    }
                }
            }
            // current, P1 ... Pn-1 from the last to the first.
            for (int i = n - 2; i >= -1; --i) {
                // A cubic tries P2, P1 and then the current point, so a control point lying on the
                // end is passed over. A segment without length keeps the earlier direction.
                const QPointF p = i < 0 ? *current : e.points[static_cast<size_t>(i)];
                if (far(p, end)) {
                    endTangent = end - p;
                    break;
                }
            }
            current = end;
            break;
        }
        case Kind::close:
            // With these cleared, the next finish() reports nothing for the closed subpath.
            start.reset();
            current.reset();
            startTangent.reset();
            endTangent.reset();
            break;
        }
    }
    finish();
    return out;
}

QList<Endpoint> endpoints(const QPainterPath& path) { return endpoints(VectorPath::elements(path)); }

bool isMarker(const QString& name) { return markerNamed(name) != nullptr; }

QString markerPath(const QString& name)
{
    const Marker* m = markerNamed(name);
    return m ? QString::fromLatin1(m->path) : QString();
}

QPainterPath markerOutline(const VectorPath::Elements& path, const QJsonObject& node)
{
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    if (!drawsMarkers(node))
        return out;
    const double width = number(node, L1("strokeWidth"), 0);
    for (const Endpoint& end : endpoints(path)) {
        const Marker* m = markerAt(node, end.start);
        if (!m)
            continue;
        QPainterPath shape;
        try {
            shape = VectorPath::painterPath(QString::fromLatin1(m->path));
        } catch (const BrevantError&) {
            continue;
        }
        if (m->stroked) {
            // The line is outlined one unit wide and scaled afterwards, so it ends up as wide as
            // the stroke.
            QPainterPathStroker stroker;
            stroker.setWidth(1);
            stroker.setCapStyle(Qt::RoundCap);
            stroker.setJoinStyle(Qt::RoundJoin);
            shape = stroker.createStroke(shape);
        }
        // The last call applies first: scale, turn, then move. At width 4 the arrow's point at -3,
        // -1.5 lands 12 behind the endpoint and 6 to the side.
        QTransform placement;
        placement.translate(end.point.x(), end.point.y());
        placement.rotateRadians(end.angle);
        placement.scale(width, width);
        out.addPath(placement.map(shape));
    }
    return out;
}

void drawMarkers(const VectorPath::Elements& path, const QJsonObject& node, QPainter& painter)
{
    const QPainterPath markers = markerOutline(path, node);
    if (markers.isEmpty())
        return;
    // fillPath() takes its brush as an argument, so the pen's colour stands in when no brush is
    // set.
    const QBrush fill = painter.brush();
    painter.fillPath(markers, fill.style() == Qt::NoBrush ? QBrush(painter.pen().color()) : fill);
}

void drawMarkers(const QPainterPath& path, const QJsonObject& node, QPainter& painter)
{
    drawMarkers(VectorPath::elements(path), node, painter);
}

QString svgMarkers(const QJsonObject& node)
{
    if (!drawsMarkers(node))
        return {};
    using VectorPath::number;
    const QString color = GeometryValues::escaped(text(node, L1("stroke"), QStringLiteral("#203B30")));
    // The qualified name is needed because the using declaration above hides this function.
    const double width = brevant::number(node, L1("strokeWidth"), 0);
    QString out;
    for (const Endpoint& end : endpoints(StrokeGeometry::pathElements(node))) {
        const Marker* m = markerAt(node, end.start);
        if (!m)
            continue;
        out += QStringLiteral("<path");
        out += GeometryValues::attribute(L1("d"), QString::fromLatin1(m->path));
        // SVG also applies the rightmost transform first, so this matches the placement in
        // markerOutline(); rotate() takes degrees, hence the conversion from radians.
        out += GeometryValues::attribute(L1("transform"), QStringLiteral("translate(") + number(end.point.x()) + u' '
                                                              + number(end.point.y()) + QStringLiteral(") rotate(")
                                                              + number(end.angle * 180 / std::numbers::pi)
                                                              + QStringLiteral(") scale(") + number(width) + u')');
        out += GeometryValues::attribute(L1("fill"), m->stroked ? QStringLiteral("none") : color);
        out += GeometryValues::attribute(L1("stroke"), m->stroked ? color : QStringLiteral("none"));
        out += GeometryValues::attribute(L1("stroke-width"), QStringLiteral("1"));
        out += GeometryValues::attribute(L1("stroke-linecap"), QStringLiteral("round"));
        out += GeometryValues::attribute(L1("stroke-linejoin"), QStringLiteral("round"));
        out += QStringLiteral("/>");
    }
    return out;
}

} // namespace brevant::StrokeStyle
