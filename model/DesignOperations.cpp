// The structure of the selection and the operations on it: layout units and bounds,
// groups, frames and components, position, size, corners, alignment, spacing and stacking.
#include "model/MarqueeSelection.h"
#include "core/BrevantError.h"
#include "vector/DesignGeometry.h"
#include "core/ChangeList.h"
#include "model/EditorModel.h"
#include "core/NodeKeys.h"
#include "vector/CornerGeometry.h"

#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>

namespace brevant {

namespace {

using namespace NodeKeys;

using ChangeList::change;
using ChangeList::idArray;
using ChangeList::newID;

// The limits in document units that resize() holds each side to, the side derived from the aspect
// ratio included.
constexpr double kMinimumSize = 1;
constexpr double kMaximumSize = 20000;
// Gaps that differ by no more than this count as equal, so rounding in the coordinates does not
// hide a common gap.
constexpr double kGapTolerance = 1e-5;
// A shift no larger than this is taken as rounding and writes no change.
constexpr double kShiftTolerance = 1e-6;

// A list of change dictionaries with at least one entry; none for anything else.
std::optional<QJsonArray> changeList(const QJsonValue& value)
{
    // An empty list counts as none, so that componentAction submits no transaction that would
    // change nothing.
    auto changes = ChangeList::objects(value);
    if (changes && changes->isEmpty())
        return std::nullopt;
    return changes;
}

// File-browser order: runs of digits compare by their value, the other runs by the
// locale's case-insensitive order.
int naturalCompare(const QString& a, const QString& b)
{
    // Walks both names run by run, where a run is a stretch of only digits or only other
    // characters. "Icon 2" sorts before "Icon 10": the text runs are equal, then 2 is less than
    // 10.
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = digit(a[i]);
        const bool digitB = digit(b[j]);
        qsizetype endA = i;
        while (endA < a.size() && digit(a[endA]) == digitA)
            ++endA;
        qsizetype endB = j;
        while (endB < b.size() && digit(b[endB]) == digitB)
            ++endB;
        QStringView runA = QStringView(a).sliced(i, endA - i);
        QStringView runB = QStringView(b).sliced(j, endB - j);
        if (digitA && digitB) {
            // Leading zeros do not count, but the last digit stays, so "000" becomes "0" and "007"
            // equals "7".
            while (runA.size() > 1 && runA.front() == u'0')
                runA = runA.sliced(1);
            while (runB.size() > 1 && runB.front() == u'0')
                runB = runB.sliced(1);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare digit by digit. Nothing is converted to an integer, so a number of any
            // length works without overflow.
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (const int order = runA.compare(runB))
                return order < 0 ? -1 : 1;
        } else if (const int order =
                       QString::localeAwareCompare(runA.toString().toCaseFolded(), runB.toString().toCaseFolded())) {
            return order;
        }
        i = endA;
        j = endB;
    }
    // At least one name is used up here. The one with characters left sorts later, so "Icon" comes
    // before "Icon 2". The rests are compared rather than the full lengths, which lets "a01" and
    // "a1" come out equal.
    const qsizetype restA = a.size() - i;
    const qsizetype restB = b.size() - j;
    return restA < restB ? -1 : (restA > restB ? 1 : 0);
}

// The box of the rotated frame corners of the nodes, as (min x, min y, max x, max y).
struct Extent {
    // The limits start inside out, so the first corner added replaces all four. rect() therefore
    // has a meaning only once something was taken in.
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    bool any = false;

    void add(const QJsonObject& node)
    {
        for (const QPointF& corner : MarqueeSelection::corners(node)) {
            minX = std::min(minX, corner.x());
            minY = std::min(minY, corner.y());
            maxX = std::max(maxX, corner.x());
            maxY = std::max(maxY, corner.y());
        }
        any = true;
    }
    QRectF rect() const { return QRectF(QPointF(minX, minY), QPointF(maxX, maxY)); }
};

} // namespace

// The titles also serve as the labels of the transactions that alignSelection submits.
QString DesignAlignments::title(DesignAlignment alignment)
{
    switch (alignment) {
    case DesignAlignment::left: return QStringLiteral("Align left");
    case DesignAlignment::horizontalCentre: return QStringLiteral("Align horizontal centres");
    case DesignAlignment::right: return QStringLiteral("Align right");
    case DesignAlignment::top: return QStringLiteral("Align top");
    case DesignAlignment::verticalCentre: return QStringLiteral("Align vertical centres");
    case DesignAlignment::bottom: return QStringLiteral("Align bottom");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

bool DesignAlignments::horizontal(DesignAlignment alignment)
{
    return alignment == DesignAlignment::left || alignment == DesignAlignment::horizontalCentre
           || alignment == DesignAlignment::right;
}

// Derived sets ---------------------------------------------------------------------------

const QList<IdSet>& EditorModel::layoutUnits()
{
    // Splits the selection into the sets of layers that move as one when aligning or spacing. The
    // result is kept in the selection cache, and the returned reference points into that cache.
    if (m_selectionCache.units)
        return *m_selectionCache.units;
    const IdSet roots = designSelectionIDs();
    IdSet remaining;
    const NodeTable& editable = editableSelection();
    // Adjustment layers take no part in layout, so they neither form a unit nor join one.
    for (auto it = editable.constBegin(); it != editable.constEnd(); ++it)
        if (text(it->toObject(), kKind) != u"adjustment")
            remaining.insert(it.key());
    QList<IdSet> units;
    const QList<LayerItem> stack = layers();
    // Units come out in the order of layers(), front to back, which spacingUnits keeps for units
    // with equal starts.
    for (const LayerItem& layer : stack) {
        if (!remaining.contains(layer.id) || !roots.contains(layer.id))
            continue;
        // The unit can reach beyond what is editable, so it is cut down to the layers still
        // unclaimed.
        IdSet unit = selectionUnit(layer.id, false);
        unit.intersect(remaining);
        // A construction source has no unit of its own: it moves with its shape.
        if (unit.isEmpty())
            continue;
        // Taking the unit out of the remaining layers keeps any layer from landing in two units
        // and being moved twice.
        remaining.subtract(unit);
        units.append(std::move(unit));
    }
    m_selectionCache.units = std::move(units);
    return *m_selectionCache.units;
}

// The box around the rotated corners of the given nodes, or none when no id is in the document.
std::optional<QRectF> EditorModel::bounds(const IdSet& ids) const
{
    Extent extent;
    for (const QString& id : ids) {
        const auto it = m_document.constFind(id);
        if (it == m_document.constEnd())
            continue;
        const QJsonObject node = it->toObject();
        // A node whose parent frame is also in the set is left to that frame's box. For a frame
        // and its child only the frame counts, even where the child sticks out.
        if (ids.contains(text(node, kParentFrame)))
            continue;
        extent.add(node);
    }
    if (!extent.any)
        return std::nullopt;
    return extent.rect();
}

std::optional<QString> EditorModel::selectedInstance() const
{
    // The selected node itself when it is an instance, else the instance that owns it. The role is
    // tested first, so a node with both gives its own id.
    const std::optional<QJsonObject> node = selected();
    if (!node)
        return std::nullopt;
    if (text(*node, QLatin1StringView("componentRole")) == u"instance")
        return *m_selection;
    const QString owner = text(*node, QLatin1StringView("componentOwner"));
    // The owner is returned without a look at whether it is still in the document, so callers
    // check that themselves.
    if (!owner.isEmpty())
        return owner;
    return std::nullopt;
}

QList<LayerItem> EditorModel::mainComponents() const
{
    QList<LayerItem> mains;
    for (auto it = m_document.constBegin(); it != m_document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (text(node, QLatin1StringView("componentRole")) == u"main" && !flag(node, kDeleted))
            mains.append(LayerItem{it.key(), node});
    }
    const auto name = [](const LayerItem& item) {
        return text(item.values, QLatin1StringView("name"), QStringLiteral("Untitled"));
    };
    // Names that compare as equal, such as "Icon 1" and "Icon 01", keep the order in which the
    // document lists them.
    std::stable_sort(mains.begin(), mains.end(),
                     [&](const LayerItem& a, const LayerItem& b) { return naturalCompare(name(a), name(b)) < 0; });
    return mains;
}

std::optional<QString> EditorModel::frameAt(QPointF point)
{
    // The hit test takes a rectangle, so the point becomes a tiny one.
    const QRectF probe(point, QSizeF(0.001, 0.001));
    // Layers run from front to back, so the first hit is the topmost frame. Locked or invisible
    // frames are passed over and do not hide a frame below them.
    for (const LayerItem& layer : layers()) {
        if (!flag(layer.values, kIsFrame) || flag(layer.values, kLocked))
            continue;
        if (!DesignGeometry::isVisible(layer.values, m_document))
            continue;
        if (MarqueeSelection::intersects(probe, MarqueeSelection::corners(layer.values)))
            return layer.id;
    }
    return std::nullopt;
}

NodeTable EditorModel::remapCopies(const NodeTable& copies, const QHash<QString, QString>& ids) const
{
    // A copied group stays a group of its own, named after its smallest copy id.
    QHash<QString, QString> groups;
    // The keys of `copies` are already the new ids. The first pass settles one new name for each
    // group before any node is rewritten: copies "b7" and "a3" of one group both get "copy-a3",
    // whichever is met first.
    for (auto it = copies.constBegin(); it != copies.constEnd(); ++it) {
        const QString group = text(it->toObject(), kGroupID);
        if (group.isEmpty())
            continue;
        const QString candidate = QStringLiteral("copy-") + it.key();
        const auto known = groups.constFind(group);
        if (known == groups.constEnd() || candidate < *known)
            groups.insert(group, candidate);
    }
    NodeTable result;
    for (auto it = copies.constBegin(); it != copies.constEnd(); ++it) {
        QJsonObject node = it->toObject();
        // Only links to nodes that were copied too are redirected. A link to any other node stays,
        // so a copy whose frame was not copied remains in the original frame.
        for (QLatin1StringView key : {kParentFrame, QLatin1StringView("maskID")}) {
            const QJsonValue value = node.value(key);
            if (value.isString()) {
                const auto mapped = ids.constFind(value.toString());
                if (mapped != ids.constEnd())
                    node.insert(key, *mapped);
            }
        }
        const auto group = groups.constFind(text(node, kGroupID));
        if (group != groups.constEnd())
            node.insert(kGroupID, *group);
        result.insert(it.key(), node);
    }
    return result;
}

// Component bridge -----------------------------------------------------------------------

std::optional<QJsonObject> EditorModel::componentAction(const QString& action, const QJsonObject& values,
                                                        const QString& label)
{
    // Sends the whole document with the action to the session and submits the changes that come
    // back as one transaction. Gives none on a read-only model or an error, whose message is shown
    // through the model.
    if (readOnly())
        return std::nullopt;
    QJsonObject request{{QStringLiteral("action"), action}, {QStringLiteral("document"), m_document}};
    // These are inserted after the two fixed keys, so a value named "action" or "document" would
    // replace them.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        request.insert(it.key(), *it);
    QJsonObject answer;
    try {
        answer = m_session->component(request);
    } catch (const BrevantError& error) {
        setErrorMessage(error.message());
        return std::nullopt;
    }
    // The answer is returned even when it holds no changes or when they were not applied; callers
    // that need to know use appliedComponentAction.
    if (const std::optional<QJsonArray> changes = changeList(answer.value(QLatin1StringView("changes"))))
        submitChanges(label, *changes);
    return answer;
}

bool EditorModel::submitChanges(const QString& label, const QJsonArray& changes)
{
    // The revision is the sign of success: if it is the same after the command, nothing was
    // applied. This relies on the command having taken effect by the time it returns.
    const int before = m_revision;
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                        {QStringLiteral("label"), label},
                        {QStringLiteral("changes"), changes}});
    return m_revision != before;
}

std::optional<QJsonObject> EditorModel::appliedComponentAction(const QString& action, const QJsonObject& values,
                                                               const QString& label)
{
    // The selection steps after an action name nodes that the change list makes; when
    // nothing was applied they would select nodes that were never made.
    const int before = m_revision;
    // An error, an answer without changes and a transaction that left the revision alone all end
    // as none here.
    std::optional<QJsonObject> answer = componentAction(action, values, label);
    if (!answer || m_revision == before)
        return std::nullopt;
    return answer;
}

void EditorModel::groupSelection()
{
    // A group needs at least two roots; layers that lie inside a selected one do not add to the
    // count.
    const IdSet roots = designSelectionIDs();
    if (roots.size() < 2)
        return;
    // The id is made here and handed to the helper, so that the new group can be selected
    // afterwards without searching for it.
    const QString id = newID();
    if (appliedComponentAction(QStringLiteral("group"),
                               QJsonObject{{QStringLiteral("ids"), idArray(roots)},
                                           {QStringLiteral("id"), id},
                                           {QStringLiteral("name"), QStringLiteral("Group")}},
                               QStringLiteral("Group selection")))
        select(selectionUnit(id, false));
}

void EditorModel::ungroupSelection()
{
    const IdSet ids = designSelectionIDs();
    // The children are gathered before the action, while they still name the selected groups as
    // their parent.
    IdSet children;
    for (const LayerItem& layer : layers())
        if (ids.contains(text(layer.values, kParentFrame)))
            children.insert(layer.id);
    if (!appliedComponentAction(QStringLiteral("ungroup"), QJsonObject{{QStringLiteral("ids"), idArray(ids)}},
                                QStringLiteral("Ungroup selection")))
        return;
    // Selects what the groups held. Without such children the former selection is set again,
    // passed as a copy because select() changes that member.
    select(children.isEmpty() ? IdSet(m_selectionIDs) : children);
}

void EditorModel::makeComponent()
{
    const IdSet roots = designSelectionIDs();
    const QString id = newID();
    QString name = QStringLiteral("Component");
    // A single root lends its name to the component. Several roots, or one without a name, give
    // "Component".
    if (roots.size() == 1)
        if (const std::optional<QJsonObject> node = selected())
            name = text(*node, QLatin1StringView("name"), name);
    if (appliedComponentAction(QStringLiteral("main"),
                               QJsonObject{{QStringLiteral("ids"), idArray(roots)},
                                           {QStringLiteral("id"), id},
                                           {QStringLiteral("name"), name}},
                               QStringLiteral("Create main component")))
        select(selectionUnit(id, false));
}

bool EditorModel::canMakeComponent()
{
    // Allowed only when no selected root already is a main or an instance or belongs to one. Only
    // the roots are tested, not the layers inside them.
    const IdSet& roots = designSelectionIDs();
    return !roots.isEmpty() && std::none_of(roots.begin(), roots.end(), [this](const QString& id) {
        const QJsonObject node = m_document.value(id).toObject();
        return !text(node, QLatin1StringView("componentRole")).isEmpty()
               || !text(node, QLatin1StringView("componentOwner")).isEmpty();
    });
}

void EditorModel::insertComponent(const QString& mainID)
{
    const QString id = newID();
    const QJsonObject pageNode = page();
    // The instance is placed 15% in from the page's left and top edges: at (150, 90) on a page of
    // 1000 by 600.
    if (appliedComponentAction(QStringLiteral("instance"),
                               QJsonObject{{QStringLiteral("main"), mainID},
                                           {QStringLiteral("id"), id},
                                           {QStringLiteral("page"), m_pageID},
                                           {QStringLiteral("x"), 0.15 * number(pageNode, kWidth, 0)},
                                           {QStringLiteral("y"), 0.15 * number(pageNode, kHeight, 0)}},
                               QStringLiteral("Insert component instance")))
        select(selectionUnit(id, false));
}

void EditorModel::detachComponent()
{
    const std::optional<QString> instance = selectedInstance();
    if (!instance)
        return;
    // The instance's id is used for the selection afterwards, so its layer is expected to live on
    // under that id; the prefix is a fresh id for the helper to use.
    if (appliedComponentAction(QStringLiteral("detach"),
                               QJsonObject{{QStringLiteral("id"), *instance}, {QStringLiteral("prefix"), newID()}},
                               QStringLiteral("Detach component instance")))
        select(selectionUnit(*instance, false));
}

void EditorModel::duplicateSelection(double dx, double dy)
{
    const std::optional<QJsonObject> answer =
        appliedComponentAction(QStringLiteral("duplicate"),
                               QJsonObject{{QStringLiteral("ids"), idArray(designSelectionIDs())},
                                           {QStringLiteral("prefix"), newID()},
                                           {QStringLiteral("dx"), dx},
                                           {QStringLiteral("dy"), dy}},
                               QStringLiteral("Duplicate selection"));
    if (!answer)
        return;
    // The helper names the copies to select. If that list is missing, the copies are still in the
    // document and the selection stays as it was.
    const std::optional<QStringList> copies = ChangeList::strings(answer->value(QLatin1StringView("selected")));
    if (!copies)
        return;
    IdSet units;
    // Each copy is widened to its whole unit, so that copied groups are selected with their
    // contents.
    for (const QString& id : *copies)
        units.unite(selectionUnit(id, false));
    select(units);
}

void EditorModel::goToMainComponent()
{
    const std::optional<QString> instance = selectedInstance();
    if (!instance)
        return;
    const auto node = m_document.constFind(*instance);
    if (node == m_document.constEnd())
        return;
    const QString mainID = text(node->toObject(), QLatin1StringView("componentID"));
    const auto main = m_document.constFind(mainID);
    if (mainID.isEmpty() || main == m_document.constEnd())
        return;
    // The main component may lie on another page, so its page is chosen before its unit is
    // selected.
    choosePage(text(main->toObject(), QLatin1StringView("page")), true);
    select(selectionUnit(mainID, false));
    setShowComponentLibrary(false);
}

// Frames ---------------------------------------------------------------------------------

void EditorModel::frameSelection()
{
    IdSet ids;
    const NodeTable& editable = editableSelection();
    // Adjustment layers are left out of the frame; with nothing else selected there is nothing to
    // frame.
    for (auto it = editable.constBegin(); it != editable.constEnd(); ++it)
        if (text(it->toObject(), kKind) != u"adjustment")
            ids.insert(it.key());
    if (ids.isEmpty())
        return;
    const QRectF box = bounds(ids).value_or(QRectF());
    const QString id = newID();

    // When all roots share one parent, the new frame goes inside it. With different parents it
    // gets the empty parent and stands on the page itself.
    QSet<QString> parents;
    for (const QString& root : designSelectionIDs())
        parents.insert(text(m_document.value(root).toObject(), kParentFrame));

    // The new frame goes just below its lowest member: members at 4 and 7 give it the order 3.5,
    // still above a layer at 3. Members without a numeric order are ignored, and if none has one
    // the frame gets -0.5.
    std::optional<double> lowest;
    for (const QString& member : std::as_const(ids)) {
        const QJsonValue order = m_document.value(member).toObject().value(kOrder);
        if (order.isDouble())
            lowest = lowest ? std::min(*lowest, order.toDouble()) : order.toDouble();
    }

    const QJsonObject frame{
        {QStringLiteral("kind"), QStringLiteral("rect")},
        {QStringLiteral("name"), QStringLiteral("Frame")},
        {QStringLiteral("page"), m_pageID},
        {QStringLiteral("x"), box.left()},
        {QStringLiteral("y"), box.top()},
        {QStringLiteral("width"), std::max(box.width(), 1.0)},
        {QStringLiteral("height"), std::max(box.height(), 1.0)},
        {QStringLiteral("rotation"), 0},
        {QStringLiteral("fill"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("fillEnabled"), false},
        {QStringLiteral("isFrame"), true},
        {QStringLiteral("clipContents"), true},
        {QStringLiteral("parentFrame"), parents.size() == 1 ? *parents.begin() : QString()},
        {QStringLiteral("order"), lowest.value_or(0) - 0.5},
        {QStringLiteral("deleted"), false},
    };
    // The frame comes into being through one change for each property under a fresh id, in the
    // same transaction that moves the members into it.
    QJsonArray changes;
    for (auto it = frame.constBegin(); it != frame.constEnd(); ++it)
        changes.append(change(id, it.key(), *it));
    // Nodes whose frame is framed with them stay in that frame.
    QStringList moved;
    for (const QString& member : std::as_const(ids))
        if (!ids.contains(text(m_document.value(member).toObject(), kParentFrame)))
            moved.append(member);
    // A set has no fixed order; sorting gives the same change list for the same selection.
    moved.sort();
    for (const QString& member : std::as_const(moved))
        changes.append(change(member, QStringLiteral("parentFrame"), id));
    submitChanges(QStringLiteral("Frame selection"), changes);
    IdSet selection = ids;
    selection.insert(id);
    select(selection);
}

void EditorModel::releaseFrame(const QString& id)
{
    if (readOnly())
        return;
    const auto it = m_document.constFind(id);
    if (it == m_document.constEnd())
        return;
    const QJsonObject frame = it->toObject();
    if (!flag(frame, kIsFrame) || flag(frame, kLocked))
        return;
    // The children go up one level, into the frame's own parent, or onto the page when that is
    // empty. They keep their coordinates, as these do not depend on the frame.
    const QString parent = text(frame, kParentFrame);
    IdSet children;
    QJsonArray changes;
    for (const LayerItem& layer : layers())
        if (text(layer.values, kParentFrame) == id) {
            children.insert(layer.id);
            changes.append(change(layer.id, QStringLiteral("parentFrame"), parent));
        }
    // The frame is marked as deleted rather than taken out, in the same transaction, so that its
    // children are never left in a deleted frame.
    changes.append(change(id, QStringLiteral("deleted"), true));
    submitChanges(QStringLiteral("Release frame"), changes);
    select(children);
}

// Position and size ----------------------------------------------------------------------

QJsonArray EditorModel::translatedChanges(const IdSet& ids, double dx, double dy) const
{
    // Moves exactly the given ids and adds no descendants: coordinates are not relative to a
    // frame, so the caller must pass a frame's contents as well. Ids that are not in the document
    // are skipped.
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    QJsonArray changes;
    for (const QString& id : std::as_const(sorted)) {
        const auto it = m_document.constFind(id);
        if (it == m_document.constEnd())
            continue;
        const QJsonObject node = it->toObject();
        changes.append(change(id, QStringLiteral("x"), number(node, kX, 0) + dx));
        changes.append(change(id, QStringLiteral("y"), number(node, kY, 0) + dy));
    }
    return changes;
}

void EditorModel::position(const QString& id, std::optional<double> x, std::optional<double> y)
{
    if (readOnly())
        return;
    const auto it = m_document.constFind(id);
    if (it == m_document.constEnd())
        return;
    const QJsonObject node = it->toObject();
    if (flag(node, kLocked))
        return;
    const double nodeX = number(node, kX, 0);
    const double nodeY = number(node, kY, 0);
    // A coordinate that is absent or not finite keeps its present value, so one axis can be set
    // alone.
    const double toX = x && std::isfinite(*x) ? *x : nodeX;
    const double toY = y && std::isfinite(*y) ? *y : nodeY;
    // A group is moved by the component helper, which gets the target position instead of a list
    // of shifts.
    if (flag(node, kIsGroup)) {
        componentAction(QStringLiteral("transform"),
                        QJsonObject{{QStringLiteral("id"), id},
                                    {QStringLiteral("values"),
                                     QJsonObject{{QStringLiteral("x"), toX}, {QStringLiteral("y"), toY}}}},
                        QStringLiteral("Position group"));
        return;
    }
    IdSet ids{id};
    // The contents of a frame get the same shift as the frame: setting its x from 40 to 100 adds
    // 60 to the x of each descendant.
    if (flag(node, kIsFrame))
        ids.unite(descendants(id));
    submitChanges(QStringLiteral("Position element"), translatedChanges(ids, toX - nodeX, toY - nodeY));
}

void EditorModel::resize(const QString& id, std::optional<double> width, std::optional<double> height, bool keepAspect,
                         QPointF fixed)
{
    if (readOnly())
        return;
    const auto it = m_document.constFind(id);
    if (it == m_document.constEnd())
        return;
    const QJsonObject node = it->toObject();
    if (flag(node, kLocked))
        return;
    // The old sizes are read once and used for both the aspect ratio and the fixed point, so
    // neither depends on the values built below.
    const double nodeWidth = number(node, kWidth, 0);
    const double nodeHeight = number(node, kHeight, 0);
    const auto clamped = [](double size) { return std::clamp(size, kMinimumSize, kMaximumSize); };
    QJsonObject values;
    if (width && std::isfinite(*width)) {
        const double w = clamped(*width);
        values.insert(kWidth, w);
        // Keeping the aspect, a node of 200 by 100 set to width 300 gets height 150. The divisor
        // is at least 1, which avoids a division by zero. The derived side is clamped too, so at
        // the limits the ratio gives way.
        if (keepAspect)
            values.insert(kHeight, clamped(w * nodeHeight / (nodeWidth < 1 ? 1 : nodeWidth)));
    }
    // Height is handled second, so with both sides given and the aspect kept, the height decides:
    // 200 by 100 asked to be 300 by 200 ends as 400 by 200.
    if (height && std::isfinite(*height)) {
        const double h = clamped(*height);
        values.insert(kHeight, h);
        if (keepAspect)
            values.insert(kWidth, clamped(h * nodeWidth / (nodeHeight < 1 ? 1 : nodeHeight)));
    }
    if (values.isEmpty())
        return;
    // The fixed point moves by what the scale would carry it.
    const auto keep = [&](QLatin1StringView origin, QLatin1StringView size, double from, double at) {
        // The fixed point is an offset from the node's origin, and 0 leaves the origin alone. With
        // x 10, width 100 going to 150 and the fixed point at 100, x becomes 10 + 100 × (1 − 1.5)
        // = −40, and the right edge stays at 110.
        if (at != 0 && values.contains(size) && from > 0)
            values.insert(origin, number(node, origin, 0) + at * (1 - values.value(size).toDouble() / from));
    };
    // Runs after both sides are settled, so the origin follows the clamped size and not the one
    // asked for.
    keep(kX, kWidth, nodeWidth, fixed.x());
    keep(kY, kHeight, nodeHeight, fixed.y());
    if (flag(node, kIsGroup)) {
        componentAction(QStringLiteral("transform"),
                        QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("values"), values}},
                        QStringLiteral("Resize group"));
        return;
    }
    patch(values, id, QStringLiteral("Resize element"));
}

// Corners and shared properties ----------------------------------------------------------

void EditorModel::patchSelection(const QJsonObject& values, const QString& label,
                                 const std::optional<QSet<QString>>& kinds)
{
    // Writes the same values to every design target, or only to those of the given kinds, as one
    // transaction; if no target matches, nothing is submitted.
    QJsonArray changes;
    const NodeTable& targets = designTargets();
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
        if (kinds && !kinds->contains(text(it->toObject(), kKind)))
            continue;
        for (auto value = values.constBegin(); value != values.constEnd(); ++value)
            changes.append(change(it.key(), value.key(), *value));
    }
    if (!changes.isEmpty())
        submitChanges(label, changes);
}

void EditorModel::setIndependentCorners(bool independent)
{
    QJsonArray changes;
    const NodeTable& targets = designTargets();
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (!CornerGeometry::supported(node))
            continue;
        // The values are worked out for each node from its own corners, so different shapes in one
        // selection each get their own changes. Nodes without corner support are passed over.
        const QJsonObject values = CornerGeometry::mode(node, independent);
        for (auto value = values.constBegin(); value != values.constEnd(); ++value)
            changes.append(change(it.key(), value.key(), *value));
    }
    if (!changes.isEmpty())
        submitChanges(independent ? QStringLiteral("Use independent corners") : QStringLiteral("Link corner radii"),
                      changes);
}

void EditorModel::setCornerRadius(double radius, std::optional<int> corner)
{
    QJsonArray changes;
    const NodeTable& targets = designTargets();
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (!CornerGeometry::supported(node))
            continue;
        // As above, the result depends on the node, so one radius can lead to different values on
        // different targets. `corner` is handed on as it came, none included.
        const QJsonObject values = CornerGeometry::values(node, radius, corner);
        for (auto value = values.constBegin(); value != values.constEnd(); ++value)
            changes.append(change(it.key(), value.key(), *value));
    }
    if (!changes.isEmpty())
        submitChanges(QStringLiteral("Change corner radius"), changes);
}

// Alignment and spacing ------------------------------------------------------------------

QList<EditorModel::SpacingUnit> EditorModel::spacingUnits(bool horizontal)
{
    // Reduces each layout unit to its extent along one axis, from left to right or from top to
    // bottom. The gap and spacing code depends on this order.
    QList<SpacingUnit> units;
    for (const IdSet& unit : layoutUnits()) {
        const std::optional<QRectF> box = bounds(unit);
        if (!box)
            continue;
        units.append(
            SpacingUnit{unit, horizontal ? box->left() : box->top(), horizontal ? box->right() : box->bottom()});
    }
    // Sorted by the leading edge alone, so a unit may end after the next one starts; the gap
    // between them is then negative.
    std::stable_sort(units.begin(), units.end(),
                     [](const SpacingUnit& a, const SpacingUnit& b) { return a.start < b.start; });
    return units;
}

std::optional<double> EditorModel::selectionGap(bool horizontal)
{
    const QList<SpacingUnit> units = spacingUnits(horizontal);
    if (units.size() < 2)
        return std::nullopt;
    // The first gap is the measure for the others. Units at 0–10, 15–25 and 30–40 give 5; with the
    // last at 31–41 there is no common gap and the result is none.
    const double gap = units[1].start - units[0].end;
    for (qsizetype i = 1; i < units.size(); ++i)
        if (std::abs(units[i].start - units[i - 1].end - gap) > kGapTolerance)
            return std::nullopt;
    return gap;
}

void EditorModel::distributeSelection(bool horizontal, std::optional<double> gap)
{
    const QList<SpacingUnit> units = spacingUnits(horizontal);
    if (readOnly())
        return;
    double spacing = 0;
    // A given gap needs two units. Without one, three are needed, since two units already stand at
    // their own average gap.
    if (gap) {
        if (units.size() < 2)
            return;
        spacing = *gap;
    } else {
        if (units.size() < 3)
            return;
        // The average gap leaves the first and the last unit in place. Units at 0–10, 12–22 and
        // 30–40 have gaps of 2 and 8, average 5, so only the middle one moves, to 15–25.
        double total = 0;
        for (qsizetype i = 1; i < units.size(); ++i)
            total += units[i].start - units[i - 1].end;
        spacing = total / double(units.size() - 1);
    }
    // A gap handed in by the caller may be infinite or not a number, which must not reach the
    // coordinates.
    if (!std::isfinite(spacing))
        return;
    const QLatin1StringView key = horizontal ? kX : kY;
    QJsonArray changes;
    // The first unit is the anchor and never moves. The size checks above guarantee that there is
    // one.
    double previousEnd = units.first().end;
    for (qsizetype i = 1; i < units.size(); ++i) {
        const SpacingUnit& unit = units[i];
        const double shift = previousEnd + spacing - unit.start;
        // During numeric scrubbing every unit but the first is written, even with no shift, so
        // each step names the same layers.
        if (m_numericScrubbing || std::abs(shift) > kShiftTolerance) {
            QStringList ids(unit.ids.begin(), unit.ids.end());
            ids.sort();
            for (const QString& id : std::as_const(ids)) {
                const auto it = m_document.constFind(id);
                if (it != m_document.constEnd())
                    changes.append(change(id, key, number(it->toObject(), key, 0) + shift));
            }
        }
        // The end after the move is carried on, even for a shift too small to be written, so each
        // unit is placed against the new position of the one before it.
        previousEnd = unit.end + shift;
    }
    if (!changes.isEmpty())
        submitChanges(horizontal ? QStringLiteral("Space horizontally") : QStringLiteral("Space vertically"), changes);
}

void EditorModel::alignSelection(DesignAlignment alignment, bool toPage)
{
    // The list is copied, as layoutUnits() returns a reference into the selection cache.
    const QList<IdSet> units = layoutUnits();
    if (units.isEmpty())
        return;
    QRectF reference;
    // Several units align to the box around them all. A single unit has nothing to align to but
    // the page, which is also used on request.
    if (!toPage && units.size() > 1) {
        Extent extent;
        for (const IdSet& unit : units)
            if (const std::optional<QRectF> box = bounds(unit)) {
                // The limits are merged by hand, so a box with neither width nor height counts as
                // well; QRectF::united would ignore it.
                extent.minX = std::min(extent.minX, box->left());
                extent.minY = std::min(extent.minY, box->top());
                extent.maxX = std::max(extent.maxX, box->right());
                extent.maxY = std::max(extent.maxY, box->bottom());
            }
        reference = extent.rect();
    } else {
        const QJsonObject pageNode = page();
        reference = QRectF(0, 0, number(pageNode, kWidth, 0), number(pageNode, kHeight, 0));
    }
    QJsonArray changes;
    for (const IdSet& unit : units) {
        const std::optional<QRectF> box = bounds(unit);
        if (!box)
            continue;
        double dx = 0;
        double dy = 0;
        // Each case moves one axis only. For horizontal centres, a reference from 0 to 400 has its
        // centre at 200, so a box from 50 to 150 moves by 100.
        switch (alignment) {
        case DesignAlignment::left: dx = reference.left() - box->left(); break;
        case DesignAlignment::horizontalCentre: dx = reference.center().x() - box->center().x(); break;
        case DesignAlignment::right: dx = reference.right() - box->right(); break;
        case DesignAlignment::top: dy = reference.top() - box->top(); break;
        case DesignAlignment::verticalCentre: dy = reference.center().y() - box->center().y(); break;
        case DesignAlignment::bottom: dy = reference.bottom() - box->bottom(); break;
        }
        // The whole unit gets the same shift, so its layers keep their places relative to each
        // other.
        for (const QJsonValue& entry : translatedChanges(unit, dx, dy))
            changes.append(entry);
    }
    submitChanges(DesignAlignments::title(alignment), changes);
}

// Stacking -------------------------------------------------------------------------------

void EditorModel::arrangeSelection(LayerArrangement arrangement)
{
    QStringList stack;
    const QList<LayerItem>& pageLayers = layers();
    // layers() runs from front to back; reversed, the index in `stack` grows towards the front and
    // can serve as the order value.
    for (auto it = pageLayers.crbegin(); it != pageLayers.crend(); ++it)
        stack.append(it->id);
    const NodeTable& editable = editableSelection();
    if (editable.isEmpty())
        return;
    const auto selected = [&](const QString& id) { return editable.contains(id); };
    switch (arrangement) {
    // A stable partition keeps the order within both parts: with A and C selected in A B C D,
    // counted from the back, the result is B D A C, and for the back A C B D.
    case LayerArrangement::toFront:
        std::stable_partition(stack.begin(), stack.end(), [&](const QString& id) { return !selected(id); });
        break;
    case LayerArrangement::toBack: std::stable_partition(stack.begin(), stack.end(), selected); break;
    // Walks down from the front so that neighbours move together: with A and B selected in A B C,
    // B passes C first, then A does, giving C A B. The other way round A would stay stuck behind
    // B. A selected layer already in front stays there.
    case LayerArrangement::forward:
        for (qsizetype i = stack.size() - 2; i >= 0; --i)
            if (selected(stack[i]) && !selected(stack[i + 1]))
                stack.swapItemsAt(i, i + 1);
        break;
    // The mirror image, walking up from the back: with B and C selected in A B C, B passes A, then
    // C does, giving B C A.
    case LayerArrangement::backward:
        for (qsizetype i = 1; i < stack.size(); ++i)
            if (selected(stack[i]) && !selected(stack[i - 1]))
                stack.swapItemsAt(i, i - 1);
        break;
    }
    QJsonArray changes;
    // Every layer of the page is renumbered from 0, not only the moved ones, which also turns
    // fractional orders such as those from frameSelection back into whole numbers.
    for (qsizetype i = 0; i < stack.size(); ++i)
        changes.append(change(stack[i], QStringLiteral("order"), int(i)));
    submitChanges(QStringLiteral("Arrange selection"), changes);
}

} // namespace brevant
