/*
 * Reads layout guides for drawing and edits the settings that define them. The drawing half turns
 * the engine's line lists into scaled segments, and path builds on segments, so both skip the same
 * malformed entries. The editing half works on a settings object passed by reference and keeps
 * nothing between calls. Both halves take their key for a kind from rawValue, so a change to one
 * of its strings affects the flag and the segment lookup together.
 */
#include "pages/LayoutGuides.h"

#include "core/NodeAccess.h"

#include <QJsonArray>

#include <algorithm>

namespace brevant {

namespace GuideKinds {

QString rawValue(GuideKind kind)
{
    switch (kind) {
    case GuideKind::grid: return QStringLiteral("grid");
    case GuideKind::margins: return QStringLiteral("margins");
    case GuideKind::guides: break;
    }
    return QStringLiteral("guides");
}

// Compares whole strings with case, so "Grid" gives nothing. Going through rawValue keeps both
// directions in step.
std::optional<GuideKind> fromRawValue(const QString& raw)
{
    for (const GuideKind kind : all)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QColor colour(GuideKind kind)
{
    switch (kind) {
    case GuideKind::grid: return QColor::fromRgbF(0.35F, 0.46F, 0.67F, 0.4F);
    case GuideKind::margins: return QColor::fromRgbF(0.9F, 0.13F, 0.54F, 0.96F);
    case GuideKind::guides: break;
    }
    return QColor::fromRgbF(0.01F, 0.66F, 0.86F, 0.95F);
}

QList<QLineF> segments(GuideKind kind, const QJsonObject& lines, double scale)
{
    QList<QLineF> out;
    const QJsonValue entry = lines.value(rawValue(kind));
    if (!entry.isArray())
        return out;
    const QJsonArray all = entry.toArray();
    out.reserve(all.size());
    for (const QJsonValue& value : all) {
        if (!value.isArray())
            continue;
        const QJsonArray segment = value.toArray();
        if (segment.size() != 4
            || !std::all_of(segment.begin(), segment.end(), [](const QJsonValue& v) { return v.isDouble(); }))
            continue;
        // With a scale of 2, [0, 10, 210, 10] becomes the line from (0, 20) to (420, 20).
        out.append(QLineF(segment[0].toDouble() * scale, segment[1].toDouble() * scale, segment[2].toDouble() * scale,
                          segment[3].toDouble() * scale));
    }
    return out;
}

QPainterPath path(GuideKind kind, const QJsonObject& lines, double scale)
{
    QPainterPath out;
    for (const QLineF& line : segments(kind, lines, scale)) {
        // A new start point for each segment keeps it from being joined to the end of the one
        // before.
        out.moveTo(line.p1());
        out.lineTo(line.p2());
    }
    return out;
}

} // namespace GuideKinds

namespace GuideEdits {
namespace {

QString key(Axis axis) { return axis == Axis::columns ? QStringLiteral("columns") : QStringLiteral("rows"); }
QString gutterKey(Axis axis) { return axis == Axis::columns ? QStringLiteral("columnGap") : QStringLiteral("rowGap"); }
QString key(RulerAxis axis)
{
    return axis == RulerAxis::vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
}
QString key(Side side)
{
    switch (side) {
    case Side::top: return QStringLiteral("top");
    case Side::right: return QStringLiteral("right");
    case Side::bottom: return QStringLiteral("bottom");
    case Side::left: break;
    }
    return QStringLiteral("left");
}

void show(QJsonObject& settings, GuideKind kind) { settings.insert(GuideKinds::rawValue(kind), true); }

void setAllSides(QJsonObject& settings, double value)
{
    for (const Side side : {Side::top, Side::right, Side::bottom, Side::left})
        settings.insert(key(side), value);
}

// Returns a copy of one axis's list; a missing or non-array value reads as empty. Callers must
// insert the changed copy back, or the settings keep the old list.
QJsonArray rulers(const QJsonObject& settings, RulerAxis axis)
{
    const QJsonValue value = settings.value(key(axis));
    return value.isArray() ? value.toArray() : QJsonArray();
}

} // namespace

void setShown(QJsonObject& settings, GuideKind kind, bool shown) { settings.insert(GuideKinds::rawValue(kind), shown); }

void setGridStep(QJsonObject& settings, double step)
{
    show(settings, GuideKind::grid);
    settings.insert(QStringLiteral("gridStep"), step);
}

void setMargin(QJsonObject& settings, Side side, double value)
{
    show(settings, GuideKind::margins);
    if (flag(settings, QLatin1StringView("linked")))
        setAllSides(settings, value);
    else
        settings.insert(key(side), value);
}

void setLinked(QJsonObject& settings, bool linked, double width, double height)
{
    show(settings, GuideKind::margins);
    settings.insert(QStringLiteral("linked"), linked);
    // On a 210 × 297 page the cap is 0.49 × 210 = 102.9, so a top of 120 gives 102.9 on all sides,
    // while a top of 20 gives 20. Staying below half keeps opposite margins from meeting.
    // Unlinking leaves the sides as they are.
    if (linked)
        setAllSides(settings, std::min(0.49 * std::min(width, height), number(settings, QLatin1StringView("top"), 0)));
}

void setFitMargins(QJsonObject& settings, bool fit)
{
    show(settings, GuideKind::guides);
    settings.insert(QStringLiteral("fitMargins"), fit);
}

void setCount(QJsonObject& settings, Axis axis, int count, double available)
{
    show(settings, GuideKind::guides);
    settings.insert(key(axis), count);
    // The test also keeps a count of 0 out of the division. With 180 available, 4 bands and a
    // gutter of 60, the gutter becomes 45; a negative result becomes 0.
    if (count >= 2) {
        const double gutter = number(settings, gutterKey(axis), 0);
        settings.insert(gutterKey(axis), std::max(0.0, std::min(available / count, gutter)));
    }
}

void setGutter(QJsonObject& settings, Axis axis, double value)
{
    show(settings, GuideKind::guides);
    settings.insert(gutterKey(axis), value);
}

void addRuler(QJsonObject& settings, RulerAxis axis, double width, double height)
{
    show(settings, GuideKind::guides);
    QJsonArray list = rulers(settings, axis);
    // A vertical guide is placed across the width, so a page 210 wide puts it at 105; a horizontal
    // one uses the height.
    list.append((axis == RulerAxis::vertical ? width : height) / 2);
    settings.insert(key(axis), list);
}

void moveRuler(QJsonObject& settings, RulerAxis axis, qsizetype index, double value)
{
    show(settings, GuideKind::guides);
    QJsonArray list = rulers(settings, axis);
    if (index < 0 || index >= list.size())
        return;
    // The ruler keeps its place in the list even when it passes another, so an index held over
    // several moves stays right.
    list[index] = value;
    settings.insert(key(axis), list);
}

void removeRuler(QJsonObject& settings, RulerAxis axis, qsizetype index)
{
    show(settings, GuideKind::guides);
    QJsonArray list = rulers(settings, axis);
    if (index < 0 || index >= list.size())
        return;
    // Later rulers move down by one, so an index held from before the removal may now name another
    // ruler or none.
    list.removeAt(index);
    settings.insert(key(axis), list);
}

} // namespace GuideEdits
} // namespace brevant
