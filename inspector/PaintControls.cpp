/*
 * Works out what the fill and stroke sections show for the current selection and turns their edits
 * into model changes. Reading starts from a table of target nodes taken from the visible document:
 * flags such as on or mixed are folded over the whole table, while the gradient type and line
 * style come from its first node. Writing goes through the model's editable design targets or the
 * page paint node instead, so a section can show values and still be disabled. Remembered stroke
 * widths live with the caller.
 */
#include "inspector/PaintControls.h"

#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "vector/StrokeGeometry.h"
#include "vector/StrokeStyle.h"

namespace brevant {

using namespace NodeKeys;

namespace {

const QSet<QString>& fillKinds()
{
    static const QSet<QString> kinds{QStringLiteral("rect"), QStringLiteral("ellipse"), QStringLiteral("path"),
                                     QStringLiteral("text")};
    return kinds;
}

// Ids that the visible document does not hold are dropped silently, as are nodes of other kinds,
// so the result can be empty even with a selection.
NodeTable selectedOfKinds(EditorModel& model, const QSet<QString>& kinds)
{
    NodeTable out;
    const NodeTable& shown = model.visibleDocument();
    for (const QString& id : model.designSelectionIDs()) {
        const auto it = shown.constFind(id);
        if (it != shown.constEnd() && kinds.contains(text(it->toObject(), kKind)))
            out.insert(id, *it);
    }
    return out;
}

// Whether the values of the key differ among the nodes; `read` maps a node to its value.
template <typename Read> bool differs(const NodeTable& nodes, Read read)
{
    // Comparing neighbours is enough: if no value differs from the one before it, all are equal.
    // The optional tells "no node read yet" from an undefined value, so an undefined value still
    // differs from a string. Empty and single-node tables give false.
    std::optional<QJsonValue> seen;
    for (const QJsonValue& node : nodes) {
        const QJsonValue value = read(node.toObject());
        if (seen && *seen != value)
            return true;
        seen = value;
    }
    return false;
}

// The first target and whether the paint is on for some target and mixed among them.
template <typename State, typename On> void summarise(State& out, const NodeTable& nodes, On on)
{
    // The table must not be empty, since its first entry is dereferenced; both state() functions
    // return before this point when it is.
    out.firstID = nodes.constBegin().key();
    out.first = nodes.constBegin()->toObject();
    out.enabled = std::any_of(nodes.begin(), nodes.end(), [&](const QJsonValue& node) { return on(node.toObject()); });
    // One node on and one off gives enabled true and mixed true; all off gives false for both.
    out.mixed = differs(nodes, [&](const QJsonObject& node) { return QJsonValue(on(node)); });
}

// Asks about the editable targets rather than the shown selection, which is how a section with
// visible values can end up disabled.
bool designTargetsOfKinds(EditorModel& model, const QSet<QString>& kinds)
{
    const NodeTable& targets = model.designTargets();
    return std::any_of(targets.begin(), targets.end(),
                       [&](const QJsonValue& node) { return kinds.contains(text(node.toObject(), kKind)); });
}

} // namespace

namespace FillControls {

NodeTable targets(EditorModel& model, bool page)
{
    if (!page)
        return selectedOfKinds(model, fillKinds());
    const QString id = model.pagePaintID();
    const NodeTable& shown = model.visibleDocument();
    const auto it = shown.constFind(id);
    return it == shown.constEnd() ? NodeTable{} : NodeTable{{id, *it}};
}

State state(EditorModel& model, bool page)
{
    State out;
    const NodeTable nodes = targets(model, page);
    // The default State goes back with all flags false, `disabled` among them, and an empty
    // firstID.
    if (nodes.isEmpty())
        return out;
    summarise(out, nodes, [](const QJsonObject& node) {
        // A boolean counts as it stands and a number is on unless it is 0; a string, null or
        // absent value counts as on.
        const QJsonValue value = node.value(QLatin1StringView("fillEnabled"));
        return value.isBool() ? value.toBool() : value.isDouble() ? value.toDouble() != 0 : true;
    });
    // The page paint does not depend on the design selection, so in page mode a read-only model is
    // the one thing that disables the section.
    out.disabled = model.readOnly() || (!page && !designTargetsOfKinds(model, fillKinds()));
    out.type = text(out.first, QLatin1StringView("gradientType"), QStringLiteral("none"));
    const bool gradient = out.type != u"none";
    out.colour = !gradient;
    // The type comes from the first target alone, so two targets whose first has a gradient show
    // the gradient controls without this button.
    out.gradientButton = gradient && nodes.size() == 1;
    out.gradient = gradient;
    out.angle = out.type == u"linear";
    // Fills that are not strings are all read as undefined, so they match each other and differ
    // from a string fill.
    out.mixedColours = differs(nodes, [](const QJsonObject& node) {
        const QJsonValue fill = node.value(QLatin1StringView("fill"));
        return fill.isString() ? fill : QJsonValue(QJsonValue::Undefined);
    });
    // all_of is true for an empty table; the early return above keeps that case away.
    out.fillRule = std::all_of(nodes.begin(), nodes.end(),
                               [](const QJsonValue& node) { return text(node.toObject(), kKind) == u"path"; });
    return out;
}

// Filters by the same kinds that targets() reads, so selected layers of other kinds are left out
// of the patch.
void write(EditorModel& model, bool page, const QJsonObject& values, const QString& label)
{
    if (page)
        model.patch(values, model.pagePaintID(), label);
    else
        model.patchSelection(values, label, fillKinds());
}

} // namespace FillControls

namespace StrokeControls {

const QSet<QString>& defaultKinds()
{
    static const QSet<QString> kinds{QStringLiteral("rect"), QStringLiteral("ellipse"), QStringLiteral("image"),
                                     QStringLiteral("path")};
    return kinds;
}

NodeTable targets(EditorModel& model, const QSet<QString>& kinds) { return selectedOfKinds(model, kinds); }

State state(EditorModel& model, const QSet<QString>& kinds)
{
    State out;
    const NodeTable nodes = targets(model, kinds);
    if (nodes.isEmpty())
        return out;
    summarise(out, nodes,
              [](const QJsonObject& node) { return number(node, QLatin1StringView("strokeWidth"), 0) > 0; });
    out.disabled = model.readOnly() || !designTargetsOfKinds(model, kinds);
    // Alignment needs all targets to allow it, while the end controls need one path that does not.
    // A rect selected with such a path therefore gives positionEnabled false and ends true.
    out.positionEnabled = std::all_of(nodes.begin(), nodes.end(),
                                      [](const QJsonValue& node) { return StrokeGeometry::canAlign(node.toObject()); });
    out.ends = std::any_of(nodes.begin(), nodes.end(), [](const QJsonValue& node) {
        return text(node.toObject(), kKind) == u"path" && !StrokeGeometry::canAlign(node.toObject());
    });
    out.style = StrokeStyle::style(out.first);
    // The three styles that contain dots lock the cap control; capHelp then explains why.
    const bool dotted = out.style == u"dotted" || out.style == u"dash-dot" || out.style == u"dash-dot-dot";
    out.capEnabled = !dotted;
    out.capHelp = dotted ? QStringLiteral("Dotted styles use round caps. Choose Custom to edit their caps.")
                         : QStringLiteral("Butt ends at the endpoint. Round and Square extend by half the line width.");
    // The style picks the fields. "dash-dot" shows preview, dash, gap and offset; "dotted" shows
    // the same without dash; "custom" shows preview, pattern and offset; "solid" shows none of
    // them.
    const bool solid = out.style == u"solid";
    const bool custom = out.style == u"custom";
    out.preview = !solid;
    out.pattern = custom;
    out.dash = !solid && !custom && out.style != u"dotted";
    out.gap = !solid && !custom;
    out.offset = !solid;
    // A node without a join counts as mitred.
    out.miterLimit = text(out.first, QLatin1StringView("strokeJoin"), QStringLiteral("miter")) == u"miter";
    const StrokeStyle::DashGap lengths = StrokeStyle::dashGap(out.first);
    out.dashValue = lengths.dash;
    out.gapValue = lengths.gap;
    return out;
}

// `previousWidths` is keyed by node id and must be kept by the caller between calls. Switching off
// a width of 4 stores 4 and writes 0; switching on later writes 4 again, or 1 for a node with no
// stored width.
void setEnabled(EditorModel& model, const QSet<QString>& kinds, bool on, QHash<QString, double>& previousWidths)
{
    // The changes are gathered completely before the command goes out, so the loop does not walk
    // the targets while the model is being edited.
    QJsonArray changes;
    const NodeTable& targets = model.designTargets();
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (!kinds.contains(text(node, kKind)))
            continue;
        const double width = number(node, QLatin1StringView("strokeWidth"), 0);
        QJsonValue value;
        if (on)
            value = width > 0 ? width : previousWidths.value(it.key(), 1);
        else {
            // A width of 0 is not stored, so switching off twice keeps the width remembered the
            // first time.
            if (width > 0)
                previousWidths.insert(it.key(), width);
            value = 0;
        }
        changes.append(QJsonObject{{QStringLiteral("id"), it.key()},
                                   {QStringLiteral("key"), QStringLiteral("strokeWidth")},
                                   {QStringLiteral("value"), value}});
    }
    // With no matching target no command is sent, which avoids an empty "Toggle stroke" step.
    if (!changes.isEmpty())
        model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                  {QStringLiteral("changes"), changes},
                                  {QStringLiteral("label"), QStringLiteral("Toggle stroke")}});
}

} // namespace StrokeControls
} // namespace brevant
