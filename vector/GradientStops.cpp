/*
 * Reads a node's gradient stops from JSON text, writes them back and computes the colour between
 * them. Reading is all or nothing: one bad stop discards the whole list in favour of two default
 * stops built from other keys of the node. Accepted lists come out ordered by position, which
 * sampling relies on. Stored stops have their colours checked strictly, while default ones are
 * passed on as the node holds them, so sampling parses colours leniently.
 */
#include "vector/GradientStops.h"

#include "core/NodeAccess.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace brevant::GradientStops {

namespace {

using L1 = QLatin1StringView;

bool validID(const QString& id)
{
    if (id.isEmpty() || id.size() > 80)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        // Explicit ASCII ranges, so accented letters and other scripts' digits are refused.
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
              || u == u'_'))
            return false;
    }
    return true;
}

bool validColor(const QString& color)
{
    if (color.size() != 7 || color[0] != u'#')
        return false;
    for (qsizetype i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(color[i].toLatin1())) || color[i].unicode() > 0x7F)
            return false;
    return true;
}

struct Channels {
    double r = 0, g = 0, b = 0;
};

// Accepts text that validColor would refuse, since default stops are unchecked. The first
// character is skipped unseen, "#FFF" reads as 0, 15, 255, and unreadable text gives black.
Channels channels(const QString& color)
{
    bool ok = false;
    const uint value = color.mid(1).toUInt(&ok, 16);
    const QString rest = color.mid(1);
    // Only a plain hexadecimal number counts: no sign, no prefix, no blanks.
    bool plain = !rest.isEmpty();
    for (const QChar c : rest)
        plain = plain && c.unicode() < 0x80 && std::isxdigit(static_cast<unsigned char>(c.toLatin1()));
    const uint v = ok && plain ? value : 0;
    return {double((v >> 16) & 0xFF), double((v >> 8) & 0xFF), double(v & 0xFF)};
}

} // namespace

QList<GradientStop> defaults(const QJsonObject& node)
{
    // The first colour falls back from "gradientStart" to "fill" and then to a constant.
    const QString first = text(node, L1("gradientStart"), text(node, L1("fill"), QStringLiteral("#203B30")));
    const QString last = text(node, L1("gradientEnd"), QStringLiteral("#E6EDB5"));
    return {GradientStop{QStringLiteral("start"), 0, first, 1}, GradientStop{QStringLiteral("end"), 1, last, 1}};
}

QList<GradientStop> read(const QJsonObject& node)
{
    const QString stored = text(node, L1("gradientStops"));
    const QByteArray utf8 = stored.toUtf8();
    // The limit is on UTF-8 bytes and is tested before parsing, so oversized text costs no parse.
    if (utf8.size() > maximumBytes)
        return defaults(node);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return defaults(node);
    const QJsonArray list = document.array();
    if (list.size() < minimumStops || list.size() > maximumStops)
        return defaults(node);
    QList<GradientStop> stops;
    stops.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list.at(i).isObject())
            return defaults(node);
        const QJsonObject o = list.at(i).toObject();
        GradientStop s;
        // A missing id is filled from the index. It can still clash: if the first stop is named
        // "stop-1" and the second has no id, the list is rejected as repeated.
        s.id = text(o, L1("id"), QStringLiteral("stop-%1").arg(i));
        // A position is required: the NaN standing for a missing one fails the range test below,
        // whereas a missing opacity counts as 1.
        s.position = number(o, L1("position"), std::nan(""));
        s.opacity = number(o, L1("opacity"), 1);
        s.color = text(o, L1("color"));
        const bool repeated =
            std::any_of(stops.begin(), stops.end(), [&](const GradientStop& x) { return x.id == s.id; });
        // The ranges are written as negated comparisons because NaN fails every comparison and so
        // is rejected too.
        if (!validID(s.id) || repeated || !(s.position >= 0 && s.position <= 1) || !(s.opacity >= 0 && s.opacity <= 1)
            || !validColor(s.color))
            return defaults(node);
        s.color = s.color.toUpper();
        stops.append(s);
    }
    return sorted(stops);
}

QList<GradientStop> sorted(const QList<GradientStop>& stops)
{
    QList<GradientStop> out = stops;
    // Stable, so two stops at the same position keep their order and a hard colour edge does not
    // swap sides.
    std::stable_sort(out.begin(), out.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
    return out;
}

QString encode(const QList<GradientStop>& stops)
{
    QJsonArray list;
    for (const GradientStop& s : sorted(stops)) {
        // One value that is not finite gives up the whole list, not just its stop.
        if (!std::isfinite(s.position) || !std::isfinite(s.opacity))
            return QStringLiteral("[]"); // JSON has no text for these
        list.append(QJsonObject{{QStringLiteral("id"), s.id},
                                {QStringLiteral("position"), s.position},
                                {QStringLiteral("color"), s.color},
                                {QStringLiteral("opacity"), s.opacity}});
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Needs at least one stop and a list in order of position; front() and back() are used without a
// check for empty.
GradientStop sample(const QList<GradientStop>& stops, double t, const QString& id)
{
    const GradientStop* lower = nullptr;
    const GradientStop* upper = nullptr;
    // Runs on without a break to find the last stop at or before t. With two stops at 0.5, t = 0.5
    // takes the second.
    for (const GradientStop& s : stops)
        if (s.position <= t)
            lower = &s;
    for (const GradientStop& s : stops)
        if (s.position > t) {
            upper = &s;
            break;
        }
    // Outside the stops, both ends become the same stop, so its colour and opacity are held.
    if (!lower)
        lower = &stops.front();
    if (!upper)
        upper = &stops.back();
    const double f = std::clamp((t - lower->position) / std::max(upper->position - lower->position, 1e-12), 0.0, 1.0);
    const double a = lower->opacity + (upper->opacity - lower->opacity) * f;
    const Channels lo = channels(lower->color);
    const Channels up = channels(upper->color);
    auto mix = [&](double l, double u) {
        // Weights colours by opacity, so a transparent stop does not tint the mix: halfway from
        // opaque red to fully transparent blue gives pure red at opacity 0.5. Near zero opacity
        // the plain mix avoids dividing by almost nothing.
        const double v = a > 1e-8 ? (u * upper->opacity * f + l * lower->opacity * (1 - f)) / a : u * f + l * (1 - f);
        return std::clamp(static_cast<int>(std::round(v)), 0, 255);
    };
    GradientStop out;
    out.id = id;
    out.position = std::clamp(t, 0.0, 1.0);
    // Each channel is padded to two digits, so 5 is written "05" and the text keeps the seven
    // characters validColor demands.
    out.color = QStringLiteral("#%1%2%3")
                    .arg(mix(lo.r, up.r), 2, 16, QLatin1Char('0'))
                    .arg(mix(lo.g, up.g), 2, 16, QLatin1Char('0'))
                    .arg(mix(lo.b, up.b), 2, 16, QLatin1Char('0'))
                    .toUpper();
    out.opacity = a;
    return out;
}

} // namespace brevant::GradientStops
