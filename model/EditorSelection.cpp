// Tools and selection of the editor model, and the structure of the selection.
#include "vector/DesignGeometry.h"
#include "model/EditorModel.h"
#include "model/NodeIndex.h"
#include "core/NodeKeys.h"

namespace brevant {

namespace {

using namespace NodeKeys;

} // namespace

// Tools --------------------------------------------------------------------------------

bool EditorModel::canUseTool(EditorTool tool) const
{
    switch (tool) {
    case EditorTool::comment: return m_comments && m_comments->canComment();
    case EditorTool::select:
    case EditorTool::hand: return true;
    default: return !readOnly();
    }
}

void EditorModel::setTool(const EditorTool& value)
{
    const EditorTool previous = m_tool;
    if (previous != value) {
        Q_EMIT willChange();
        m_tool = value;
        Q_EMIT toolChanged();
    }
    // Choosing the current tool again still ends a pending placement.
    runToolObserver(previous);
}

// Ends whatever the new tool cannot go on with. It runs after m_tool has changed, so previous is
// the only trace of the old tool; when the current tool was chosen again, the two are equal.
void EditorModel::runToolObserver(EditorTool previous)
{
    const EditorTool now = m_tool;
    setVectorLibraryRequested(now == EditorTool::pencil);
    if (m_placement)
        setPlacement(nullptr);
    // Selected anchors belong to the direct tool. Leaving it drops them and puts the point mode
    // back to "move", so the next use starts afresh.
    if (previous == EditorTool::direct && now != EditorTool::direct) {
        if (!m_vectorAnchors.isEmpty())
            setVectorAnchors({});
        setVectorPointMode(QStringLiteral("move"));
    }
    if (now == EditorTool::comment && !(m_comments && m_comments->canComment())) {
        setTool(previous);
        return;
    }
    // Operand, image and text editing go on only under the select tool. Pending text is finished
    // before the id of the edited text is cleared.
    if (now != EditorTool::select) {
        if (m_editingOperand) {
            cancelInteraction();
            setEditingOperand(std::nullopt);
        }
        setEditingImageID(std::nullopt);
        finishTextInput();
        setEditingTextID(std::nullopt);
    }
    // Both branches ask for a real change of tool, so choosing the comment tool again neither
    // starts nor stops the comments.
    if (now == EditorTool::comment && previous != EditorTool::comment) {
        cancelInteraction();
        setEditingGradientID(std::nullopt);
        setEditingMaskID(std::nullopt);
        if (m_comments)
            m_comments->start();
    } else if (previous == EditorTool::comment && now != EditorTool::comment) {
        if (m_comments)
            m_comments->stopPlacing();
    }
}

// Selection ----------------------------------------------------------------------------

void EditorModel::select(const IdSet& ids)
{
    // Operand editing survives only when exactly the same set is selected again.
    if (m_editingOperand && ids != m_selectionIDs) {
        cancelInteraction();
        setEditingOperand(std::nullopt);
    }
    // A numeric scrub ends on any call, even with an unchanged set: its baseline and preview
    // values are dropped, and presence is sent without waiting for the end of this method.
    if (m_numericScrubbing) {
        m_numericScrubbing = false;
        m_scrubBaseline = {};
        setPreviewValues({});
        sendPresence(std::nullopt);
    }
    if (m_editingGradientID && !ids.contains(*m_editingGradientID))
        setEditingGradientID(std::nullopt);
    if (m_selectedPageID)
        setSelectedPageID(std::nullopt);
    // Gradient, mask and text editing last as long as their node is among the ids. Image editing
    // is stricter and needs its node to be the only one, so going from {A} to {A, B} ends it for
    // A.
    if (m_editingImageID && ids != IdSet{*m_editingImageID})
        setEditingImageID(std::nullopt);
    if (m_editingMaskID && !ids.contains(*m_editingMaskID))
        setEditingMaskID(std::nullopt);
    if (m_editingTextID && !ids.contains(*m_editingTextID)) {
        finishTextInput();
        setEditingTextID(std::nullopt);
    }

    // Ids that are unknown, deleted or on another page are dropped silently, so the selection can
    // end up smaller than asked for, or empty.
    IdSet next;
    for (const QString& id : ids) {
        const auto it = m_document.constFind(id);
        if (it == m_document.constEnd())
            continue;
        const QJsonObject node = it->toObject();
        if (!flag(node, kDeleted) && text(node, kPage) == m_pageID)
            next.insert(id);
    }

    clearInteractionState();

    // While this is set, selectionSet() leaves the set alone. Otherwise setting the primary A of
    // {A, B} would shrink the selection to {A}.
    m_changingSelection = true;
    if (m_selectionIDs != next) {
        setSelectionIDs(next);
        // Has to happen before designSelectionIDs() below, which would otherwise return the roots
        // of the old selection.
        clearSelectionCache();
    }

    // A single root becomes the primary: with a frame and its child selected, that is the frame,
    // even if the child was primary before. With several roots the old primary stays if it is
    // still selected; failing that, the first selected node in layer order is taken. An empty
    // selection has none.
    std::optional<QString> primary;
    const IdSet& roots = designSelectionIDs();
    if (roots.size() == 1) {
        primary = *roots.begin();
    } else if (m_selection && next.contains(*m_selection)) {
        primary = m_selection;
    } else {
        for (const LayerItem& layer : layers())
            if (next.contains(layer.id)) {
                primary = layer.id;
                break;
            }
    }
    if (primary != m_selection)
        setSelection(primary);

    m_changingSelection = false;
    // Emitted on each call, also when the set and the primary stayed the same.
    Q_EMIT selectionChanged();
    sendPresence(std::nullopt);
}

// One id stands for its whole unit, so picking a node also picks its group and the contents of its
// frames. No id clears the selection.
void EditorModel::select(const std::optional<QString>& id) { select(id ? selectionUnit(*id, false) : IdSet{}); }

void EditorModel::setSelection(const std::optional<QString>& value)
{
    const std::optional<QString> previous = m_selection;
    if (previous != value) {
        Q_EMIT willChange();
        m_selection = value;
        Q_EMIT primarySelectionChanged();
    }
    // The primary selection set again still becomes the whole selection.
    selectionSet(previous);
}

// Follows up a change of the primary selection. Anchors are points of the former primary, so they
// go when it changes. Outside select(), the primary then becomes the entire selection.
void EditorModel::selectionSet(const std::optional<QString>& previous)
{
    if (previous != m_selection && !m_vectorAnchors.isEmpty())
        setVectorAnchors({});
    if (m_editingImageID && m_editingImageID != m_selection)
        setEditingImageID(std::nullopt);
    if (m_changingSelection)
        return;
    setSelectionIDs(m_selection ? IdSet{*m_selection} : IdSet{});
    clearSelectionCache();
}

// Returns a copy of the primary node, or nothing when its id is no longer in the document. The
// deleted flag is not looked at here.
std::optional<QJsonObject> EditorModel::selected() const
{
    if (!m_selection)
        return std::nullopt;
    const auto it = m_document.constFind(*m_selection);
    if (it == m_document.constEnd())
        return std::nullopt;
    return it->toObject();
}

// The selected nodes that a command may change, with their values. The result is kept until the
// selection cache is cleared, so the reference must not be held beyond that.
const NodeTable& EditorModel::editableSelection()
{
    if (m_selectionCache.editable)
        return *m_selectionCache.editable;
    NodeTable result;
    for (const QString& id : std::as_const(m_selectionIDs)) {
        const auto it = m_document.constFind(id);
        if (it == m_document.constEnd())
            continue;
        const QJsonObject node = it->toObject();
        const QList<LayerItem> frames = DesignGeometry::ancestors(node, m_document);
        // A locked frame protects everything inside it, however the contents came to be selected.
        if (std::any_of(frames.begin(), frames.end(), [](const LayerItem& f) { return flag(f.values, kLocked); }))
            continue;
        // A locked or hidden node still counts when a frame above it is selected too, so that it
        // goes along with its frame. Selected alone, the same node is left out. The walk up the
        // frames is made only for nodes that are locked or hidden.
        const bool reachedThroughFrame = (flag(node, kLocked) || flag(node, kHidden)) && hasSelectedFrameAncestor(id);
        if (flag(node, kLocked) && !reachedThroughFrame)
            continue;
        if (flag(node, kDeleted))
            continue;
        if (flag(node, kHidden) && !reachedThroughFrame)
            continue;
        if (text(node, kPage) != m_pageID)
            continue;
        result.insert(id, node);
    }
    m_selectionCache.editable = result;
    return *m_selectionCache.editable;
}

// Marks nodes as deleted instead of removing them, in one transaction, so that they go together
// under one label.
void EditorModel::deleteSelection()
{
    if (readOnly() || m_editingOperand)
        return;
    // The ids are copied out of the cached table, because they are needed again after command()
    // and the cache may be cleared by then.
    const QStringList ids = editableSelection().keys();
    if (ids.isEmpty())
        return;
    QJsonArray changes;
    for (const QString& id : ids)
        changes.append(QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("key"), QStringLiteral("deleted")},
                                   {QStringLiteral("value"), true}});
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                        {QStringLiteral("label"), QStringLiteral("Delete selection")},
                        {QStringLiteral("changes"), changes}});
    // Nodes that could not be deleted, such as locked ones, stay selected.
    IdSet remaining = m_selectionIDs;
    for (const QString& id : ids)
        remaining.remove(id);
    select(remaining);
}

void EditorModel::beginTextEditing(const std::optional<QString>& id, bool fonts)
{
    const std::optional<QString> target = id ? id : m_selection;
    if (!target)
        return;
    const auto it = m_document.constFind(*target);
    if (it == m_document.constEnd())
        return;
    const QJsonObject node = it->toObject();
    if (text(node, kKind) != u"text" || readOnly() || flag(node, kLocked) || flag(node, kDeleted))
        return;
    // The order matters. select() ends text editing on nodes outside the new selection and the
    // tool observer ends it for other tools, so the text id is set only after both have run.
    select(selectionUnit(*target, false));
    setTool(EditorTool::select);
    setEditingTextID(*target);
    if (fonts)
        setFontPanelRequest(m_fontPanelRequest + 1);
}

void EditorModel::selectAll()
{
    // With the direct tool this means all anchors. If the shape editor takes no part in it, the
    // layers are selected as with any other tool.
    if (m_tool == EditorTool::direct) {
        ShapeEditing* shapes = EditorServices::shapeEditing();
        if (shapes && shapes->selectAllVectorAnchors(*this))
            return;
    }
    IdSet ids;
    for (const LayerItem& layer : layers()) {
        // The page background, locked and hidden layers and adjustments are left out. Otherwise a
        // command on everything would reach them too.
        if (flag(layer.values, QLatin1StringView("isPageBackground")) || flag(layer.values, kLocked)
            || flag(layer.values, kHidden) || text(layer.values, kKind) == u"adjustment")
            continue;
        ids.insert(layer.id);
    }
    select(ids);
}

// Opens a path, rectangle or ellipse for point editing. All refusals come first, so returning
// false leaves selection and tool untouched.
bool EditorModel::editShapePoints(const QString& id)
{
    if (readOnly())
        return false;
    const auto it = m_document.constFind(id);
    if (it == m_document.constEnd())
        return false;
    const QJsonObject node = it->toObject();
    const QString kind = text(node, kKind);
    if (kind != u"path" && kind != u"rect" && kind != u"ellipse")
        return false;
    for (const char* key : {"isFrame", "isGroup", "isPageBackground", "hidden", "deleted", "locked"})
        if (flag(node, QLatin1StringView(key)))
            return false;
    if (!text(node, QLatin1StringView("componentOwner")).isEmpty())
        return false;
    const QList<LayerItem> frames = DesignGeometry::ancestors(node, m_document);
    if (std::any_of(frames.begin(), frames.end(), [](const LayerItem& f) { return flag(f.values, kLocked); }))
        return false;

    setEditingGradientID(std::nullopt);
    select(IdSet{id});
    // Needed although the mode is set next: select() keeps the anchors when the primary stays the
    // same, and so does a change from "multi" to "move".
    if (!m_vectorAnchors.isEmpty())
        setVectorAnchors({});
    setVectorPointMode(QStringLiteral("move"));
    setTool(EditorTool::direct);
    return true;
}

// Steps into the selected object or back out, trying one thing after another: leave operand
// editing, enter it, leave the direct tool, then edit the text or points of the single selected
// root. True means that one of these steps took the call.
bool EditorModel::editSelectedObject()
{
    if (m_editingOperand) {
        cancelInteraction();
        setEditingOperand(std::nullopt);
        return true;
    }
    if (ShapeEditing* shapes = EditorServices::shapeEditing())
        if (shapes->editOperands(*this, std::nullopt, std::nullopt))
            return true;
    if (m_tool == EditorTool::direct) {
        if (!m_vectorAnchors.isEmpty())
            setVectorAnchors({});
        setTool(EditorTool::select);
        return true;
    }
    if (!readOnly() && designSelectionIDs().size() == 1 && m_selection) {
        // Copied because the calls below change the selection, and a reference to m_selection
        // would change with it.
        const QString id = *m_selection;
        const NodeTable& targets = designTargets();
        const auto it = targets.constFind(id);
        if (it != targets.constEnd()) {
            const QJsonObject node = it->toObject();
            if (flag(node, kHidden) || flag(node, kDeleted))
                return false;
            if (text(node, kKind) == u"text") {
                beginTextEditing(id, false);
                return true;
            }
            return editShapePoints(id);
        }
    }
    return false;
}

bool EditorModel::movingPoints() const { return m_vectorPointMode == u"move" || m_vectorPointMode == u"multi"; }

// Anchors survive a change between "move" and "multi", which both work on selected points. Any
// other change of mode drops them.
void EditorModel::setVectorPointMode(const QString& value)
{
    const QString previous = m_vectorPointMode;
    if (previous == value)
        return;
    Q_EMIT willChange();
    m_vectorPointMode = value;
    Q_EMIT vectorPointModeChanged();
    const bool wasMoving = previous == u"move" || previous == u"multi";
    if (movingPoints() && wasMoving)
        return;
    if (!m_vectorAnchors.isEmpty())
        setVectorAnchors({});
}

// Replaces all selected anchors with the one given, or with none. An equal set is not set again.
void EditorModel::setVectorAnchor(const std::optional<VectorAnchorSelection>& anchor)
{
    const QSet<VectorAnchorSelection> next = anchor ? QSet<VectorAnchorSelection>{*anchor}
                                                    : QSet<VectorAnchorSelection>{};
    if (next != m_vectorAnchors)
        setVectorAnchors(next);
}

// Stars and polygons keep separate counts. Any tool but the star works with the polygon's.
int EditorModel::shapeSides() const { return m_tool == EditorTool::star ? m_starPoints : m_polygonSides; }

void EditorModel::setShapeSides(int sides)
{
    if (m_tool == EditorTool::star)
        setStarPoints(sides);
    else
        setPolygonSides(sides);
}

// Selection structure ------------------------------------------------------------------

const IdSet& EditorModel::designSelectionIDs()
{
    // The roots are the selected nodes with no selected frame anywhere above them. If T lies in G
    // and G in F, selecting F and T gives just F: the walk from T passes the unselected G and
    // finds F. This keeps a change from being applied to a frame and again to its contents.
    if (m_selectionCache.roots)
        return *m_selectionCache.roots;
    IdSet roots;
    for (const QString& id : std::as_const(m_selectionIDs)) {
        bool keep = true;
        IdSet visited;
        QString parent = text(m_document.value(id).toObject(), kParentFrame);
        while (!parent.isEmpty()) {
            // Stops the walk if the parent links run in a circle, which would otherwise never end.
            if (visited.contains(parent))
                break;
            visited.insert(parent);
            if (m_selectionIDs.contains(parent)) {
                keep = false;
                break;
            }
            const auto it = m_document.constFind(parent);
            // A parent that is missing from the document ends the chain, and the node counts as a
            // root.
            if (it == m_document.constEnd())
                break;
            parent = text(it->toObject(), kParentFrame);
        }
        if (keep)
            roots.insert(id);
    }
    m_selectionCache.roots = roots;
    return *m_selectionCache.roots;
}

const NodeTable& EditorModel::designTargets()
{
    // The roots that may also be edited. A locked root is missing here although
    // designSelectionIDs() lists it, so the two can differ in size.
    if (m_selectionCache.targets)
        return *m_selectionCache.targets;
    const IdSet roots = designSelectionIDs();
    NodeTable targets;
    const NodeTable& editable = editableSelection();
    for (auto it = editable.constBegin(); it != editable.constEnd(); ++it)
        if (roots.contains(it.key()))
            targets.insert(it.key(), *it);
    m_selectionCache.targets = targets;
    return *m_selectionCache.targets;
}

// The same walk up the frames as in designSelectionIDs(), but for one node and without the cache.
// editableSelection() relies on it for locked and hidden nodes.
bool EditorModel::hasSelectedFrameAncestor(const QString& id) const
{
    IdSet visited;
    QString parent = text(m_document.value(id).toObject(), kParentFrame);
    while (!parent.isEmpty()) {
        if (visited.contains(parent))
            return false;
        visited.insert(parent);
        if (m_selectionIDs.contains(parent))
            return true;
        const auto it = m_document.constFind(parent);
        if (it == m_document.constEnd())
            return false;
        parent = text(it->toObject(), kParentFrame);
    }
    return false;
}

IdSet EditorModel::descendants(const QString& frameID)
{
    return m_session->index().descendants(m_document, m_pageID, frameID);
}

// The nodes that are picked together with one node. A deep pick gives the node alone; otherwise
// the rest of its group joins, then the contents of each frame among them. An unknown id gives an
// empty set.
IdSet EditorModel::selectionUnit(const QString& id, bool deep)
{
    if (!m_document.contains(id))
        return {};
    if (deep)
        return {id};
    IdSet unit{id};
    const QString group = text(m_document.value(id).toObject(), QLatin1StringView("groupID"));
    if (!group.isEmpty())
        for (const LayerItem& layer : layers())
            if (text(layer.values, QLatin1StringView("groupID")) == group
                && text(layer.values, QLatin1StringView("constructionOwner")).isEmpty())
                unit.insert(layer.id);
    // A copy, since the loop adds to unit while it runs.
    const IdSet members = unit;
    for (const QString& member : members)
        if (flag(m_document.value(member).toObject(), QLatin1StringView("isFrame")))
            unit.unite(descendants(member));
    // Nodes with a construction owner are not selected in their own right. The frame contents may
    // bring some in, and the id itself can be one, in which case the result may be empty.
    IdSet result;
    for (const QString& member : std::as_const(unit)) {
        const auto it = m_document.constFind(member);
        if (it != m_document.constEnd() && text(it->toObject(), QLatin1StringView("constructionOwner")).isEmpty())
            result.insert(member);
    }
    return result;
}

// Widens each id to its unit. Overlaps do no harm in a set: two members of one group give that
// group once.
IdSet EditorModel::expandedSelection(const IdSet& ids)
{
    IdSet result;
    for (const QString& id : ids)
        result.unite(selectionUnit(id, false));
    return result;
}

} // namespace brevant
