// Masks, layer reordering, page duplication and deletion, and the context menu.
#include "model/EditingOperations.h"

#include "core/BrevantError.h"
#include "vector/DesignGeometry.h"
#include "core/ChangeList.h"
#include "model/EditorModel.h"
#include "core/NodeKeys.h"

#include <QJsonDocument>
#include <QUuid>
#include <algorithm>
#include <limits>

namespace brevant {

namespace {

using namespace NodeKeys;

using ChangeList::change;
using ChangeList::idArray;
using ChangeList::newID;

// Holds the registered features without owning them: nothing here deletes the object, so it must
// outlive its registration.
ContextMenuFeatures* g_contextMenuFeatures = nullptr;

// Kinds that can serve as a mask shape. A drawn frame also has kind "rect" and differs only by its
// frame flag, so callers test that flag separately.
bool isShapeKind(const QString& kind)
{
    return kind == u"rect" || kind == u"ellipse" || kind == u"path" || kind == u"text";
}

} // namespace

ContextMenuFeatures* EditingServices::contextMenuFeatures() { return g_contextMenuFeatures; }

// Replaces whatever was registered before. Passing null withdraws it, and the vectorise and close
// path entries are then left out of the menu.
void EditingServices::setContextMenuFeatures(ContextMenuFeatures* features) { g_contextMenuFeatures = features; }

// Masks ----------------------------------------------------------------------------------

std::optional<QString> EditorModel::maskGroup() const
{
    // The group is found from a single selected node: either that node holds the mask id itself,
    // or one of its ancestors does. The second case lets the mask menu entries work while a masked
    // image or the mask shape is selected.
    const std::optional<QJsonObject> node = selected();
    if (!node)
        return std::nullopt;
    if (!text(*node, kMaskID).isEmpty())
        return *m_selection;
    for (const LayerItem& frame : DesignGeometry::ancestors(*node, m_document))
        if (!text(frame.values, kMaskID).isEmpty())
            return frame.id;
    return std::nullopt;
}

// Decides whether the selection can become a mask and under which title. contextActions() offers
// the entry only when a title comes back, so each early return here hides it.
std::optional<QString> EditorModel::maskActionTitle()
{
    if (readOnly())
        return std::nullopt;
    const IdSet roots = designSelectionIDs();
    if (roots.size() < 2)
        return std::nullopt;
    // The loop below judges the targets, not the roots. If the counts differ, its verdict would
    // not describe the selection, so no title is given.
    const NodeTable& targets = designTargets();
    if (targets.size() != roots.size())
        return std::nullopt;
    std::optional<QString> parent;
    bool allFrames = true;
    bool image = false;
    bool shape = false;
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        const QString frame = text(node, kParentFrame);
        // The optional separates "no node seen yet" from an empty parent id. The first node sets
        // the parent and later ones must match it, because a mask is offered only among siblings.
        if (parent && *parent != frame)
            return std::nullopt;
        parent = frame;
        const QString kind = text(node, kKind);
        if (flag(node, kIsMask) || !text(node, kComponentOwner).isEmpty() || kind == u"adjustment")
            return std::nullopt;
        const bool isFrame = flag(node, kIsFrame);
        allFrames = allFrames && isFrame;
        image = image || kind == u"image";
        // A frame does not count as a shape here, although its kind may be "rect". An image with
        // an ellipse gives "Mask with Shape", while an image with a frame, or two rectangles,
        // gives "Use as Mask".
        shape = shape || (!isFrame && isShapeKind(kind));
    }
    if (allFrames)
        return std::nullopt;
    if (image && shape)
        return QStringLiteral("Mask with Shape");
    return QStringLiteral("Use as Mask");
}

// Masks the selection, with shapeID added to it when given, through the "mask" component action.
// Because the set ignores duplicates, a shapeID that is already selected does not count twice
// towards the minimum of two.
void EditorModel::makeShapeMask(const std::optional<QString>& shapeID)
{
    IdSet ids = designSelectionIDs();
    if (shapeID)
        ids.insert(*shapeID);
    if (readOnly() || ids.size() < 2)
        return;
    // The group's id is chosen here and handed to the action, so that the result can be found and
    // selected afterwards.
    const QString group = newID();
    const std::optional<QJsonObject> answer = componentAction(
        QStringLiteral("mask"), QJsonObject{{QStringLiteral("ids"), idArray(ids)}, {QStringLiteral("id"), group}},
        QStringLiteral("Use as mask"));
    // An answer alone is not enough: the new group must be in the document before the tool,
    // inspector and selection are changed to suit it.
    if (!answer || !m_document.contains(group))
        return;
    setEditingMaskID(std::nullopt);
    setTool(EditorTool::select);
    setInspectorSection(QStringLiteral("Design"));
    select(selectionUnit(group, false));
}

// Starts editing the mask shape of the given group, or of the group that maskGroup() finds for the
// selection. Nothing changes unless both the group and a live mask shape exist.
void EditorModel::editMask(const std::optional<QString>& groupID)
{
    if (readOnly())
        return;
    const std::optional<QString> group = groupID ? groupID : maskGroup();
    if (!group)
        return;
    const auto node = m_document.constFind(*group);
    if (node == m_document.constEnd())
        return;
    const QJsonValue maskID = node->toObject().value(kMaskID);
    if (!maskID.isString())
        return;
    const QString mask = maskID.toString();
    const auto shape = m_document.constFind(mask);
    // Deletion sets a flag and can leave the node in the table, so finding the id does not prove
    // that the shape still exists for the user.
    if (shape == m_document.constEnd() || flag(shape->toObject(), kDeleted))
        return;
    // Read before the setters run, so the iterator into the document is not needed after them.
    const bool path = text(shape->toObject(), kKind) == u"path";
    // Set before the selection, which keeps mask editing alive only for its shape.
    setEditingMaskID(mask);
    select(IdSet{mask});
    // A path opens with the direct tool, the same one the "Edit path" action uses. Other kinds are
    // edited with the select tool.
    setTool(path ? EditorTool::direct : EditorTool::select);
}

// Ends mask editing and moves the selection from the shape back to the unit of its parent group.
// If the mask node is not in the document, the selection is left alone.
void EditorModel::finishMaskEditing()
{
    std::optional<QString> parent;
    // The parent has to be looked up before the editing id is cleared below, since that id is the
    // only link to the shape.
    if (m_editingMaskID) {
        const auto node = m_document.constFind(*m_editingMaskID);
        if (node != m_document.constEnd())
            parent = text(node->toObject(), kParentFrame);
    }
    setEditingMaskID(std::nullopt);
    setTool(EditorTool::select);
    if (parent)
        select(selectionUnit(*parent, false));
}

void EditorModel::releaseMask()
{
    const std::optional<QString> group = maskGroup();
    if (!group || !m_document.contains(*group) || readOnly())
        return;
    // Taken before the action runs, while the group still names its mask. Afterwards the freed
    // shape is selected by this id.
    const QString mask = text(m_document.value(*group).toObject(), kMaskID);
    if (!appliedComponentAction(QStringLiteral("releaseMask"), QJsonObject{{QStringLiteral("id"), *group}},
                                QStringLiteral("Remove mask")))
        return;
    setEditingMaskID(std::nullopt);
    setTool(EditorTool::select);
    select(IdSet{mask});
}

// Lists the layers that could mask this image: unflagged shapes under the same parent, outside
// components. An image that is locked, is itself a mask or belongs to a component gets an empty
// list.
QList<LayerItem> EditorModel::maskShapes(const QString& imageID)
{
    const auto it = m_document.constFind(imageID);
    if (it == m_document.constEnd())
        return {};
    const QJsonObject image = it->toObject();
    if (text(image, kKind) != u"image" || flag(image, kLocked) || flag(image, kIsMask)
        || !text(image, kComponentOwner).isEmpty())
        return {};
    // The parent ids are compared as text, so an image with no parent frame is matched with shapes
    // that have none either.
    const QString parent = text(image, kParentFrame);
    QList<LayerItem> shapes;
    for (const LayerItem& layer : layers()) {
        const QJsonObject& node = layer.values;
        if (!isShapeKind(text(node, kKind)) || !text(node, kComponentOwner).isEmpty()
            || text(node, kParentFrame) != parent)
            continue;
        if (flag(node, QLatin1StringView("isPageBackground")) || flag(node, kIsFrame) || flag(node, kIsMask)
            || flag(node, kLocked) || flag(node, kHidden))
            continue;
        shapes.append(layer);
    }
    return shapes;
}

// Lists the visible, unlocked images directly inside the frame. Images in a nested frame have that
// frame as parent and are not included, and an image acting as the mask is skipped.
QList<LayerItem> EditorModel::maskedImages(const QString& frameID)
{
    QList<LayerItem> images;
    for (const LayerItem& layer : layers()) {
        const QJsonObject& node = layer.values;
        if (text(node, kParentFrame) != frameID || text(node, kKind) != u"image")
            continue;
        if (flag(node, kIsMask) || flag(node, kLocked) || flag(node, kHidden))
            continue;
        images.append(layer);
    }
    return images;
}

// Layer reordering -----------------------------------------------------------------------

QJsonArray EditorModel::layerReorderChanges(const IdSet& ids, const QString& target, bool after)
{
    // A layer cannot be placed relative to itself, so a target among the dragged ids is refused.
    // The empty array stands for "nothing to do" throughout this method.
    if (readOnly() || !m_document.contains(target) || ids.contains(target))
        return {};

    // A layer dragged with one of its frames moves with that frame.
    IdSet dragged;
    // With ids {F, A} and A inside frame F, only F stays in the dragged set. An id that is not in
    // the document is kept here, and the check further down then refuses the whole move.
    for (const QString& id : ids) {
        const auto it = m_document.constFind(id);
        bool inside = false;
        if (it != m_document.constEnd())
            for (const LayerItem& frame : DesignGeometry::ancestors(it->toObject(), m_document))
                if (ids.contains(frame.id)) {
                    inside = true;
                    break;
                }
        if (!inside)
            dragged.insert(id);
    }
    if (dragged.isEmpty())
        return {};

    // Reordering changes only the order, never the parent. Each dragged layer must therefore
    // already have the target's parent.
    const QString parent = text(m_document.value(target).toObject(), kParentFrame);
    // The move is all or nothing: one locked, missing, foreign or component-owned layer cancels it
    // for the rest too.
    for (const QString& id : std::as_const(dragged)) {
        const auto it = m_document.constFind(id);
        if (it == m_document.constEnd())
            return {};
        const QJsonObject node = it->toObject();
        if (flag(node, kLocked) || text(node, kPage) != m_pageID || text(node, kParentFrame) != parent
            || !text(node, kComponentOwner).isEmpty())
            return {};
    }

    // Widens each dragged layer to its whole selection unit, so that layers belonging together
    // travel together. The target may turn out to be part of such a unit, and then there is no
    // position outside it to move to.
    IdSet moving;
    for (const QString& id : std::as_const(dragged))
        moving.unite(selectionUnit(id, false));
    if (moving.contains(target))
        return {};

    // One pass splits the layer list in two. Both halves keep the list order, so several moved
    // layers keep their relative order whatever order the id set yields.
    QStringList current;
    QStringList movingIDs;
    QStringList remaining;
    for (const LayerItem& layer : layers()) {
        current.append(layer.id);
        (moving.contains(layer.id) ? movingIDs : remaining).append(layer.id);
    }
    // The index counts in the list without the moving layers, because they are inserted into that
    // list.
    const qsizetype targetIndex = remaining.indexOf(target);
    if (remaining.isEmpty() || targetIndex < 0)
        return {};

    qsizetype index = targetIndex;
    if (after) {
        // Below the whole group or frame of the target, never between a frame and its contents.
        const IdSet unit = selectionUnit(target, false);
        // Starts directly after the target, then looks from the end of the list for the last layer
        // of its unit. With remaining [T, T1, T2, B] and the unit {T, T1, T2}, the search stops at
        // T2 and the index becomes 3, just before B.
        index = targetIndex + 1;
        for (qsizetype i = remaining.size() - 1; i >= 0; --i)
            if (unit.contains(remaining[i])) {
                index = i + 1;
                break;
            }
    }
    QStringList reordered = remaining;
    // Adding i keeps the moved layers in sequence: with index 1, the first lands at 1 and the
    // second at 2. Inserting each at the same index would reverse them.
    for (qsizetype i = 0; i < movingIDs.size(); ++i)
        reordered.insert(index + i, movingIDs[i]);
    // Dropping layers where they already are yields no changes, even if their stored orders have
    // gaps, so no command is submitted for it.
    if (reordered == current)
        return {};

    QJsonArray changes;
    int k = 0;
    // The list runs from the highest order to the lowest, so numbering starts at its end: [C, A,
    // B] gives B 0, A 1 and C 2.
    for (auto it = reordered.crbegin(); it != reordered.crend(); ++it, ++k) {
        const auto node = m_document.constFind(*it);
        // Only layers whose stored order differs are written. A missing order reads as 0, so the
        // lowest layer needs no change when it has none.
        if (node != m_document.constEnd() && number(node->toObject(), kOrder, 0) == double(k))
            continue;
        changes.append(change(*it, QStringLiteral("order"), k));
    }
    return changes;
}

// Returns false both when the move is refused and when it would change nothing, as the two look
// alike in an empty change list.
bool EditorModel::moveLayers(const IdSet& ids, const QString& target, bool after)
{
    const QJsonArray changes = layerReorderChanges(ids, target, after);
    if (changes.isEmpty())
        return false;
    submitChanges(QStringLiteral("Reorder layers"), changes);
    return true;
}

// Pages ----------------------------------------------------------------------------------

namespace {

// The pages' rectangles in the canvas arrangement, the space of "canvasX" and "canvasY":
// duplication pins and places pages there whatever the document view mode shows.
QHash<QString, QRectF> canvasArrangement(DocumentSession& core, const QJsonObject& document)
{
    // Only page nodes go into the request, since the result is a rectangle for each page and other
    // nodes are not needed for it.
    QJsonObject pages;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it)
        if (text(it->toObject(), kKind) == u"page")
            pages.insert(it.key(), *it);
    QHash<QString, QRectF> rects;
    QJsonObject layout;
    try {
        layout = core.pasteboard(QJsonObject{{QStringLiteral("operation"), QStringLiteral("layout")},
                                             {QStringLiteral("document"), pages}})
                     .value(QLatin1StringView("layout"))
                     .toObject();
    } catch (const BrevantError&) {
        // An empty table is a usable answer: duplicatePage() then falls back to x 120 and y 0 for
        // the copy.
        return rects;
    }
    for (auto it = layout.constBegin(); it != layout.constEnd(); ++it) {
        const QJsonObject entry = it->toObject();
        const auto value = [&](const char* key) {
            // A missing or non-numeric field counts as 0 instead of dropping the page from the
            // arrangement.
            const QJsonValue v = entry.value(QLatin1StringView(key));
            return v.isDouble() ? v.toDouble() : 0.0;
        };
        rects.insert(it.key(), QRectF(value("x"), value("y"), value("width"), value("height")));
    }
    return rects;
}

// The ids held by a "constructionSources" text, renamed through the map.
std::optional<QString> renamedSources(const QString& sources, const QHash<QString, QString>& newIDs)
{
    // Text that does not parse to a JSON array gives no result, and the caller then leaves the
    // node's value as it was.
    const QJsonDocument parsed = QJsonDocument::fromJson(sources.toUtf8());
    if (!parsed.isArray())
        return std::nullopt;
    QJsonArray renamed;
    // Ids without an entry in the map and values that are not strings pass through unchanged. With
    // a mapped to n1, ["a","z",3] becomes ["n1","z",3].
    for (const QJsonValue& entry : parsed.array())
        renamed.append(entry.isString() ? QJsonValue(newIDs.value(entry.toString(), entry.toString())) : entry);
    return QString::fromUtf8(QJsonDocument(renamed).toJson(QJsonDocument::Compact));
}

} // namespace

// Copies a page and its live nodes under new ids, placed to the right of the whole arrangement.
// With asBack the copy becomes the reverse side of the source and both are marked as a pair.
// Everything goes into one change list, so the source and the copy are altered by the same
// submission.
void EditorModel::duplicatePage(const QString& id, bool asBack)
{
    if (readOnly())
        return;
    const auto source = m_document.constFind(id);
    if (source == m_document.constEnd())
        return;
    const QJsonObject sourcePage = source->toObject();
    if (text(sourcePage, kKind) != u"page")
        return;
    const QString pageID = newID();

    // New ids are handed out for the page and all its nodes before any node is rewritten, because
    // a node may refer to one that comes later in the table. The page's own entry is what moves
    // the copied nodes onto the new page.
    QHash<QString, QString> newIDs{{id, pageID}};
    QStringList copied{id};
    for (auto it = m_document.constBegin(); it != m_document.constEnd(); ++it) {
        if (it.key() == id)
            continue;
        const QJsonObject node = it->toObject();
        if (text(node, kPage) == id && !flag(node, kDeleted)) {
            copied.append(it.key());
            newIDs.insert(it.key(), newID());
        }
    }

    const QHash<QString, QRectF> rects = canvasArrangement(*m_session, m_document);
    double x = 120;
    if (!rects.isEmpty()) {
        // Starting from minus infinity keeps the maximum right for pages left of the origin: if
        // the rightmost edge is at -500, the copy goes to -380. Starting from 0 would give 120.
        double right = -std::numeric_limits<double>::infinity();
        for (const QRectF& rect : rects)
            right = std::max(right, rect.right());
        x = right + 120;
    }
    const auto sourceRect = rects.constFind(id);
    const double y = sourceRect != rects.constEnd() ? sourceRect->top() : 0;

    QJsonArray changes;
    try {
        // Asks to move the source page to the place it already has, which yields the changes that
        // pin it there. Its position then does not depend on how the arrangement reacts to the
        // added page.
        const QJsonObject pin{
            {QStringLiteral("operation"), QStringLiteral("move")},
            {QStringLiteral("document"), m_document},
            {QStringLiteral("id"), id},
            {QStringLiteral("x"), sourceRect != rects.constEnd() ? QJsonValue(sourceRect->left()) : QJsonValue(0)},
            {QStringLiteral("y"), sourceRect != rects.constEnd() ? QJsonValue(sourceRect->top()) : QJsonValue(0)}};
        const QJsonValue pinned = m_session->pasteboard(pin).value(QLatin1StringView("changes"));
        const QJsonArray list = pinned.toArray();
        // The list is taken over only if each entry is an object; otherwise none of it is used, as
        // the entries are submitted along with the copy's own changes.
        if (pinned.isArray()
            && std::all_of(list.begin(), list.end(), [](const QJsonValue& entry) { return entry.isObject(); }))
            changes = list;
    } catch (const BrevantError&) {
        // The copy is still made; only the source page is not pinned.
    }

    // A source that already has a pair id keeps it, and the back side joins that pair. The id is
    // used only with asBack.
    const QString pairID = text(sourcePage, QLatin1StringView("duplexPair")).isEmpty()
                               ? newID()
                               : text(sourcePage, QLatin1StringView("duplexPair"));
    double topOrder = 0;
    bool anyPage = false;
    for (const LayerItem& item : pages()) {
        const double order = number(item.values, kOrder, 0);
        // The first page sets the maximum outright, so negative orders work: with -5 and -3 the
        // top is -3 and the copy gets -2, not 1.
        topOrder = anyPage ? std::max(topOrder, order) : order;
        anyPage = true;
    }

    // References among the copies follow them; references out of the page stay.
    static const QLatin1StringView references[] = {kPage,
                                                   kParentFrame,
                                                   QLatin1StringView("componentID"),
                                                   kComponentOwner,
                                                   kMaskID,
                                                   QLatin1StringView("groupID"),
                                                   QLatin1StringView("constructionOwner"),
                                                   QLatin1StringView("textNext"),
                                                   QLatin1StringView("textFlowRoot")};
    for (const QString& original : std::as_const(copied)) {
        QJsonObject node = m_document.value(original).toObject();
        // These keys are left out of the copies; the source nodes keep theirs.
        for (const char* key : {"rdSource", "rdLayer", "rdOverrides"})
            node.remove(QLatin1StringView(key));
        for (QLatin1StringView key : references) {
            const QJsonValue value = node.value(key);
            if (value.isString()) {
                const auto mapped = newIDs.constFind(value.toString());
                if (mapped != newIDs.constEnd())
                    node.insert(key, *mapped);
            }
        }
        const QJsonValue sources = node.value(QLatin1StringView("constructionSources"));
        if (sources.isString())
            if (const std::optional<QString> renamed = renamedSources(sources.toString(), newIDs))
                node.insert(QLatin1StringView("constructionSources"), *renamed);
        // Only the page node gets a new position, name and order. This comes after the reference
        // mapping, so the values set here are the final ones.
        if (original == id) {
            node.insert(QLatin1StringView("canvasX"), x);
            node.insert(QLatin1StringView("canvasY"), y);
            node.insert(QLatin1StringView("name"),
                        text(sourcePage, QLatin1StringView("name"), QStringLiteral("Page"))
                            + (asBack ? QStringLiteral(" · Back") : QStringLiteral(" copy")));
            node.insert(kOrder, anyPage ? topOrder + 1.0 : 1.0);
            // A plain copy gets an empty pair id and side, because it would otherwise carry over
            // the source's pairing.
            node.insert(QLatin1StringView("duplexPair"), asBack ? pairID : QString());
            node.insert(QLatin1StringView("pageSide"), asBack ? QStringLiteral("back") : QString());
        }
        const QString copyID = newIDs.value(original);
        // The copy does not exist in the document yet, so each of its values is written as a
        // change of its own.
        for (auto value = node.constBegin(); value != node.constEnd(); ++value)
            changes.append(change(copyID, value.key(), *value));
    }
    if (asBack) {
        changes.append(change(id, QStringLiteral("duplexPair"), pairID));
        changes.append(change(id, QStringLiteral("pageSide"), QStringLiteral("front")));
    }
    submitChanges(asBack ? QStringLiteral("Add reverse side") : QStringLiteral("Duplicate page"), changes);
    // The page is opened only once it is really in the document, since the submission may not have
    // produced it.
    if (m_document.contains(pageID))
        choosePage(pageID, true);
}

// Flags a page and its nodes as deleted and opens another page. It refuses to remove the last
// page, or one holding a component that a live node elsewhere still refers to.
void EditorModel::deletePage(const QString& id)
{
    if (readOnly())
        return;
    const QList<LayerItem> pageList = pages();
    if (pageList.size() < 2)
        return;
    // The page to open is picked before the deletion, as the first other one in the pages() list.
    QString next;
    for (const LayerItem& item : pageList)
        if (item.id != id) {
            next = item.id;
            break;
        }

    // Nodes already flagged as deleted are collected as well; flagging them again does no harm.
    IdSet members{id};
    for (auto it = m_document.constBegin(); it != m_document.constEnd(); ++it)
        if (text(it->toObject(), kPage) == id)
            members.insert(it.key());
    for (auto it = m_document.constBegin(); it != m_document.constEnd(); ++it) {
        if (members.contains(it.key()))
            continue;
        const QJsonObject node = it->toObject();
        // A deleted node elsewhere does not block the deletion, since it no longer needs its
        // component.
        if (!flag(node, kDeleted) && members.contains(text(node, QLatin1StringView("componentID")))) {
            setErrorMessage(
                QStringLiteral("This page contains a main component used on another page. Move that component first."));
            return;
        }
    }
    // A set has no fixed iteration order; sorting makes the change list the same for the same
    // page.
    QStringList sorted(members.begin(), members.end());
    sorted.sort();
    QJsonArray changes;
    for (const QString& member : std::as_const(sorted))
        changes.append(change(member, QStringLiteral("deleted"), true));
    submitChanges(QStringLiteral("Delete page"), changes);
    choosePage(next, true);
}

// Selection flags and context actions ----------------------------------------------------

QList<ContextAction> EditorModel::contextActions()
{
    // The titles are decoded as UTF-8 because some contain a typographic ellipsis.
    const auto entry = [](const char* title, const char* id) {
        return ContextAction{QString::fromUtf8(title), QString::fromUtf8(id)};
    };
    // A selected page takes precedence over layers, so the page menu appears without regard to the
    // layer selection.
    if (m_selectedPageID)
        return {entry("Duplicate page", "duplicateCanvasPage"), entry("Resize page…", "resizePage"),
                entry("Delete page", "deleteCanvasPage"), entry("Fit all pages", "fitAllPages")};
    if (m_selectionIDs.isEmpty())
        return {entry("Paste", "paste"), entry("Place image…", "pasteImage"), entry("Add page…", "addPage"),
                entry("Resize page…", "resizePage"), entry("Select all", "selectAll")};

    ContextMenuFeatures* features = EditingServices::contextMenuFeatures();
    QList<ContextAction> actions;
    if (features)
        if (const std::optional<QString> title = features->vectoriseTitle(*this, m_selectionIDs))
            actions.append(ContextAction{*title, QStringLiteral("vectorise")});
    // Without a selected node the kind is empty, and neither the text nor the path entry is added.
    const QString kind = text(selected().value_or(QJsonObject()), kKind);
    if (kind == u"text")
        actions.append(entry("Edit text", "editText"));
    if (kind == u"path")
        actions.append(entry("Edit path", "editPath"));
    if (features && features->canSetPathClosed(*this, true))
        actions.append(entry("Close Path", "closePath"));
    actions.append({entry("Cut", "cut"), entry("Copy", "copy"), entry("Paste", "paste"),
                    entry("Duplicate", "duplicate"), entry("Bring to front", "front"), entry("Send to back", "back")});
    const IdSet roots = designSelectionIDs();
    if (roots.size() > 1) {
        actions.append(entry("Group", "group"));
        if (const std::optional<QString> title = maskActionTitle())
            actions.append(ContextAction{*title, QStringLiteral("mask")});
    }
    if (flag(selected().value_or(QJsonObject()), QLatin1StringView("isGroup")))
        actions.append(entry("Ungroup", "ungroup"));
    if (maskGroup()) {
        actions.append(entry("Edit mask", "editMask"));
        actions.append(entry("Remove mask", "releaseMask"));
    }
    // One flagged root is enough: if one of three layers is locked, the menu offers "Unlock", and
    // setSelectionFlag() then clears the flag where it is set. "Lock" appears only when none of
    // the roots is locked.
    const auto any = [&](QLatin1StringView key) {
        return std::any_of(roots.begin(), roots.end(),
                           [&](const QString& id) { return flag(m_document.value(id).toObject(), key); });
    };
    actions.append(any(kLocked) ? entry("Unlock", "unlock") : entry("Lock", "lock"));
    actions.append(any(kHidden) ? entry("Show", "show") : entry("Hide", "hide"));
    actions.append(entry("Delete", "delete"));
    return actions;
}

// Runs the action whose id came from contextActions(). The page actions test the selected page
// again, because the selection may have changed since the menu was built. An unknown id does
// nothing.
void EditorModel::contextAction(const QString& id)
{
    ContextMenuFeatures* features = EditingServices::contextMenuFeatures();
    if (id == u"vectorise") {
        if (features)
            features->vectoriseSelection(*this);
    } else if (id == u"duplicateCanvasPage") {
        if (m_selectedPageID)
            duplicatePage(*m_selectedPageID, false);
    } else if (id == u"deleteCanvasPage") {
        if (m_selectedPageID)
            deletePage(*m_selectedPageID);
    } else if (id == u"fitAllPages") {
        // Counting up gives the request a new value, so asking twice in a row is still seen as a
        // change.
        setFitAllRequest(m_fitAllRequest + 1);
    } else if (id == u"copy") {
        copyArtworkSelection(false);
    } else if (id == u"cut") {
        copyArtworkSelection(true);
    } else if (id == u"paste") {
        pasteArtworkSelection(std::nullopt, false);
    } else if (id == u"duplicate") {
        duplicateSelection(16, 16);
    } else if (id == u"delete") {
        deleteSelection();
    } else if (id == u"group") {
        groupSelection();
    } else if (id == u"ungroup") {
        ungroupSelection();
    } else if (id == u"front") {
        arrangeSelection(LayerArrangement::toFront);
    } else if (id == u"back") {
        arrangeSelection(LayerArrangement::toBack);
    } else if (id == u"mask") {
        makeShapeMask(std::nullopt);
    } else if (id == u"editMask") {
        editMask(std::nullopt);
    } else if (id == u"releaseMask") {
        releaseMask();
    } else if (id == u"lock" || id == u"unlock") {
        // Both ids of a pair share one call: "lock" passes true and "unlock" passes false.
        setSelectionFlag(QStringLiteral("locked"), id == u"lock");
    } else if (id == u"hide" || id == u"show") {
        setSelectionFlag(QStringLiteral("hidden"), id == u"hide");
    } else if (id == u"editText") {
        beginTextEditing(std::nullopt, false);
    } else if (id == u"closePath") {
        if (features)
            features->vectorEdit(*this, QStringLiteral("close"));
    } else if (id == u"editPath") {
        setTool(EditorTool::direct);
    } else if (id == u"addPage" || id == u"resizePage") {
        // Both entries open the same page setup, and this flag tells it whether to add a page or
        // resize one. It is set first so that it is right when the setup is shown.
        m_newPageSetup = id == u"addPage";
        setShowPageSetup(true);
    } else if (id == u"pasteImage") {
        if (features)
            features->importImage(*this, false, false, false);
    } else if (id == u"selectAll") {
        selectAll();
    }
}

// Sets or clears "locked" or "hidden" on the selected roots. Any other key is refused, so this
// cannot be used to write arbitrary node values.
void EditorModel::setSelectionFlag(const QString& key, bool value)
{
    if ((key != u"locked" && key != u"hidden") || readOnly())
        return;
    const IdSet& roots = designSelectionIDs();
    QStringList ids(roots.begin(), roots.end());
    ids.sort();
    QJsonArray changes;
    for (const QString& id : std::as_const(ids)) {
        const auto it = m_document.constFind(id);
        if (it == m_document.constEnd())
            continue;
        const QJsonObject node = it->toObject();
        if (flag(node, kDeleted))
            continue;
        const QJsonValue current = node.value(key);
        // Writes only real differences. A value that is neither a number nor a boolean counts as
        // false: locking A (already locked) and B (no key) changes only B, while unlocking them
        // changes only A.
        if (current.isDouble() || current.isBool()) {
            if (flag(node, key) == value)
                continue;
        } else if (!value) {
            continue;
        }
        changes.append(change(id, key, value));
    }
    if (!changes.isEmpty())
        submitChanges(QStringLiteral("Change selection ") + key, changes);
}

} // namespace brevant
