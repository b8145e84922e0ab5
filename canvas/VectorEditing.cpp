/*
 * Turns path commands on the one selected node into requests to the session's vector engine and
 * patches the returned values onto that node under an undo title. editedVectorNode decides whether
 * there is a node to edit, and inspected gives its parsed subpaths, which decide what can be
 * selected, closed or rounded. Checks come first, then the engine, then the patch, so a
 * BrevantError ends an edit before the document is touched. New paths enter through insertVector
 * as an add command. The two adapter classes forward calls to free functions once
 * registerVectorEditing has installed them.
 */
#include "canvas/VectorEditing.h"

#include "canvas/ConstructionEditing.h"
#include "canvas/GradientEditing.h"
#include "canvas/ImagePlacement.h"
#include "core/BrevantError.h"
#include "core/ChangeList.h"
#include "core/NodeAccess.h"
#include "model/EditingOperations.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"

#include <algorithm>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

const QString& anchorMessage()
{
    static const QString text = QStringLiteral("Select an anchor with Direct Selection (A).");
    return text;
}

// One inspection per node value: menus and inspectors ask again on every refresh.
std::optional<QList<VectorSubpath>> inspected(EditorModel& model, const QJsonObject& node)
{
    struct Last {
        QJsonObject node;
        std::optional<QList<VectorSubpath>> parts;
    };
    // One entry serves all models, matched by the node's whole JSON value, so any changed key is a
    // miss. It has no lock and relies on the main-thread rule.
    static Last last;
    // Testing parts first keeps the initial entry, whose node is an empty object, from matching an
    // empty node.
    if (last.parts && last.node == node)
        return last.parts;
    try {
        last.parts = VectorSubpath::read(model.session().vector(VectorRequest::inspect(node)));
    } catch (const BrevantError&) {
        // Drops the old entry as well, so a failure is not remembered: the same node asks the
        // engine again next time.
        last.parts.reset();
        return std::nullopt;
    }
    // Stored only after a successful read, so that the key and the parts belong together.
    last.node = node;
    return last.parts;
}

// Sends one edit of the edited node and patches its values with the title.
bool commitEdit(EditorModel& model, const EditedVectorNode& edited, const QJsonObject& request, const QString& title)
{
    // True means the engine returned values and they were handed to patch. vectorEdit relies on
    // false to leave the anchor selection alone after a failure.
    QJsonObject values;
    try {
        values = model.session().vector(request);
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return false;
    }
    model.patch(values, edited.id, title);
    return true;
}

// The members share their names with free functions, so the brevant:: qualifier is needed: without
// it vectoriseTitle would find itself and not the function.
class VectorContextMenu final : public ContextMenuFeatures {
public:
    std::optional<QString> vectoriseTitle(EditorModel& model, const QSet<QString>& ids) override
    {
        return brevant::vectoriseTitle(model, ids);
    }
    void vectoriseSelection(EditorModel& model) override { brevant::vectoriseSelection(model); }
    bool canSetPathClosed(EditorModel& model, bool closed) override { return brevant::canSetPathClosed(model, closed); }
    void vectorEdit(EditorModel& model, const QString& operation) override { brevant::vectorEdit(model, operation); }
    void importImage(EditorModel& model, bool asMask, bool replace, bool forTrace) override
    {
        ImagePlacements::importImage(model, asMask, replace, forTrace);
    }
    // Offered once the application lets the user choose files.
    bool importsImages() const override { return ImagePlacements::hasFileChooser(); }
};

class VectorShapeEditing final : public ShapeEditing {
public:
    std::optional<QStringList> constructionSources(const EditorModel& model) const override
    {
        return brevant::constructionSources(model);
    }
    // The editable selection is worked out on first use and kept: reading it changes nothing.
    bool canCombineShapes(const EditorModel& model) const override
    {
        return brevant::canCombineShapes(const_cast<EditorModel&>(model));
    }
    bool selectAllVectorAnchors(EditorModel& model) override { return brevant::selectAllVectorAnchors(model); }
    bool editOperands(EditorModel& model, std::optional<QPointF> point, std::optional<QString> source) override
    {
        return brevant::editOperands(model, point, source);
    }
    // The model asks from const members; the answer only fills the selection's caches.
    std::optional<QString> activeGradientID(const EditorModel& model) const override
    {
        return brevant::activeGradientID(const_cast<EditorModel&>(model));
    }
    void nudgeOperand(EditorModel& model, double dx, double dy) override { brevant::nudgeOperand(model, dx, dy); }
};

} // namespace

// The subpath index is checked before it is used to reach the nodes. With one subpath of four
// nodes, {0, 3} is held, while {0, 4} and {1, 0} are not.
bool hasAnchor(const QList<VectorSubpath>& parts, VectorAnchorSelection anchor)
{
    return anchor.subpath >= 0 && anchor.subpath < parts.size() && anchor.index >= 0
           && anchor.index < parts[anchor.subpath].nodes.size();
}

// Works on its own copy, so the caller's node stays as it was. The merge is one level deep: a
// nested object in values replaces the old one whole.
QJsonObject withValues(QJsonObject node, const QJsonObject& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        node.insert(it.key(), it.value());
    return node;
}

// The result is a snapshot that does not follow later patches. Neither the node's kind nor the
// document's read-only state is checked here; callers that care test them.
std::optional<EditedVectorNode> editedVectorNode(const EditorModel& model)
{
    const std::optional<QString> id = model.selection();
    if (!id || model.selectionIDs().size() != 1)
        return std::nullopt;
    const std::optional<QJsonObject> node = model.selected();
    if (!node || flag(*node, L1("locked")) || !text(*node, L1("componentOwner")).isEmpty())
        return std::nullopt;
    return EditedVectorNode{*id, *node};
}

bool selectAllVectorAnchors(EditorModel& model)
{
    const std::optional<EditedVectorNode> edited = editedVectorNode(model);
    if (!edited)
        return false;
    const std::optional<QList<VectorSubpath>> parts = inspected(model, edited->node);
    if (!parts || parts->isEmpty())
        return false;
    model.setVectorPointMode(QStringLiteral("move"));
    QSet<VectorAnchorSelection> anchors;
    // Anchors are positions, not identities: subpaths of two and one nodes give {0, 0}, {0, 1} and
    // {1, 0}. An edit that renumbers nodes therefore makes a kept selection point elsewhere.
    for (int s = 0; s < parts->size(); ++s)
        for (int i = 0; i < (*parts)[s].nodes.size(); ++i)
            anchors.insert({s, i});
    model.setVectorAnchors(anchors);
    return true;
}

// Convert, close and open are handled before the anchor check because they work without selected
// anchors. Any other name goes to VectorEdit::command as it is.
void vectorEdit(EditorModel& model, const QString& operation)
{
    if (model.readOnly())
        return;
    const std::optional<EditedVectorNode> edited = editedVectorNode(model);
    if (!edited)
        return;
    if (operation == u"convert") {
        commitEdit(model, *edited, VectorRequest::convert(edited->node), QStringLiteral("Convert to path"));
        return;
    }
    // A copy, because the set is read again after the patch, when the model's own selection may
    // have changed.
    const QSet<VectorAnchorSelection> anchors = model.vectorAnchors();
    if (operation == u"close" || operation == u"open") {
        const bool close = operation == u"close";
        // Keeps a request that would change nothing from becoming an undo step, and rejects nodes
        // that are not paths.
        if (!canSetPathClosed(model, close))
            return;
        // Anchors limit the edit only under Direct Selection; with another tool a leftover
        // selection is ignored. canSetPathClosed uses the same condition, and the two must agree
        // or the check would cover other subpaths than the edit.
        const bool named = model.tool() == EditorTool::direct && !anchors.isEmpty();
        commitEdit(
            model, *edited,
            VectorRequest::edit(edited->node, VectorEdit::closed(close, named ? std::optional(anchors) : std::nullopt)),
            close ? QStringLiteral("Close path") : QStringLiteral("Open path"));
        return;
    }
    if (anchors.isEmpty()) {
        model.setErrorMessage(anchorMessage());
        return;
    }
    const QString title = anchors.size() < 2 ? QStringLiteral("Edit path anchor") : QStringLiteral("Edit path points");
    if (!commitEdit(model, *edited, VectorRequest::edit(edited->node, VectorEdit::command(operation, anchors)), title))
        return;
    // These operations can remove or renumber anchors, so the old positions are dropped rather
    // than left to name different ones.
    if (operation == u"delete" || operation == u"break" || operation == u"join" || operation == u"reverse") {
        model.setVectorAnchors({});
    } else if (operation == u"split" && anchors.size() == 1) {
        const VectorAnchorSelection anchor = *anchors.begin();
        // The selection moves on to the next position in the same subpath: splitting at {0, 2}
        // selects {0, 3}.
        model.setVectorAnchors({{anchor.subpath, anchor.index + 1}});
    }
}

bool canSetPathClosed(EditorModel& model, bool closed)
{
    if (model.readOnly())
        return false;
    const std::optional<EditedVectorNode> edited = editedVectorNode(model);
    if (!edited || text(edited->node, L1("kind")) != u"path")
        return false;
    const std::optional<QList<VectorSubpath>> parts = inspected(model, edited->node);
    if (!parts)
        return false;
    // A subpath counts if it exists, has at least two nodes and is in the other state. With a
    // closed one of four nodes and an open one of a single node, closing changes nothing but
    // opening does.
    const auto changes = [&](int s) {
        return s >= 0 && s < parts->size() && (*parts)[s].nodes.size() > 1 && (*parts)[s].closed != closed;
    };
    const QSet<VectorAnchorSelection>& anchors = model.vectorAnchors();
    // Only the subpaths of the selected anchors are asked, with no fallback: an anchor in a closed
    // subpath gives false for closing even if another subpath is open.
    if (model.tool() == EditorTool::direct && !anchors.isEmpty())
        return std::any_of(anchors.begin(), anchors.end(),
                           [&](const VectorAnchorSelection& a) { return changes(a.subpath); });
    for (int s = 0; s < parts->size(); ++s)
        if (changes(s))
            return true;
    return false;
}

QList<double> selectedPointRadii(EditorModel& model, const QJsonObject& overlay)
{
    // Reads the primary node directly and not through editedVectorNode, so locked nodes and
    // multiple selections report radii too.
    const QSet<VectorAnchorSelection>& anchors = model.vectorAnchors();
    const std::optional<QJsonObject> selected = model.selected();
    if (model.tool() != EditorTool::direct || anchors.isEmpty() || !selected)
        return {};
    // The overlay is part of the cache key, so alternating between a node with and without it
    // replaces the single entry each time.
    const std::optional<QList<VectorSubpath>> parts = inspected(model, withValues(*selected, overlay));
    if (!parts)
        return {};
    // In the order the engine gets them, so that equal selections read the same.
    QList<VectorAnchorSelection> sorted(anchors.begin(), anchors.end());
    std::sort(sorted.begin(), sorted.end());
    QList<double> radii;
    for (const VectorAnchorSelection& a : sorted) {
        // The selection may hold positions that the overlaid path no longer has; they are skipped.
        if (!hasAnchor(*parts, a))
            continue;
        const VectorAnchor& anchor = (*parts)[a.subpath].nodes[a.index];
        // An anchor without a corner still counts when it already has a radius. Equal radii are
        // not merged: two anchors at 8 give two entries.
        if (anchor.corner || anchor.radius > 0)
            radii.append(anchor.radius);
    }
    return radii;
}

void setPointRadius(EditorModel& model, double radius)
{
    if (model.readOnly() || model.tool() != EditorTool::direct || model.vectorAnchors().isEmpty())
        return;
    const std::optional<EditedVectorNode> edited = editedVectorNode(model);
    if (!edited)
        return;
    QJsonObject values;
    try {
        // Passing no targets means the model's selected anchors. The call throws on an engine
        // failure, hence the catch here in place of commitEdit.
        values = pointRadiusValues(model, radius, edited->node, std::nullopt);
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return;
    }
    model.patch(values, edited->id, QStringLiteral("Round path points"));
}

QJsonObject pointRadiusValues(EditorModel& model, double radius, const QJsonObject& node,
                              const std::optional<QSet<VectorAnchorSelection>>& targets)
{
    // Only computes values; patching is left to the caller. An empty target set is used as given,
    // and just an absent one falls back to the selection.
    return model.session().vector(
        VectorRequest::edit(node, VectorEdit::round(targets.value_or(model.vectorAnchors()), radius)));
}

void nudgeVectorAnchor(EditorModel& model, double dx, double dy)
{
    const QSet<VectorAnchorSelection> anchors = model.vectorAnchors();
    if (model.readOnly() || anchors.isEmpty())
        return;
    const std::optional<EditedVectorNode> edited = editedVectorNode(model);
    if (!edited)
        return;
    // Every call is a patch of its own. The anchor selection is left in place, so repeated nudges
    // move the same points.
    commitEdit(model, *edited, VectorRequest::edit(edited->node, VectorEdit::translate(anchors, QPointF(dx, dy))),
               anchors.size() == 1 ? QStringLiteral("Nudge path anchor") : QStringLiteral("Nudge path points"));
}

void insertVector(EditorModel& model, const QList<VectorSubpath>& parts, const QString& name, bool filled,
                  std::optional<EditorTool> shape, double rotation)
{
    if (model.readOnly())
        return;
    QJsonObject values;
    try {
        values = model.session().vector(VectorRequest::build(shape ? EditorTools::rawValue(*shape) : QString(),
                                                             model.shapeSides(), model.shapeInnerRatio(), parts));
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return;
    }
    // Starting from 0 gives the first layer order 1, also when the existing orders are all
    // negative. Orders 3 and 7 give 8.
    double highest = 0;
    for (const LayerItem& layer : model.layers())
        highest = std::max(highest, number(layer.values, L1("order"), 0));
    // Inserted after the engine's values, so these win where both have a key.
    values.insert(QStringLiteral("page"), model.pageID());
    values.insert(QStringLiteral("name"), name);
    values.insert(QStringLiteral("fill"), QStringLiteral("#F17D51"));
    values.insert(QStringLiteral("fillEnabled"), filled);
    values.insert(QStringLiteral("stroke"), QStringLiteral("#203B30"));
    values.insert(QStringLiteral("strokeWidth"), 2);
    values.insert(QStringLiteral("strokeCap"), QStringLiteral("round"));
    values.insert(QStringLiteral("strokeJoin"), QStringLiteral("round"));
    values.insert(QStringLiteral("opacity"), 1);
    values.insert(QStringLiteral("order"), highest + 1);
    if (rotation != 0)
        values.insert(QStringLiteral("rotation"), rotation);
    // Made here so that the add command and the selection after it name the same node.
    const QString id = ChangeList::newID();
    model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("add")},
                              {QStringLiteral("id"), id},
                              {QStringLiteral("values"), values},
                              {QStringLiteral("label"), QStringLiteral("Draw ") + name.toLower()}});
    model.select(model.selectionUnit(id, false));
    // The add may not have produced a node, so the document is asked first; without one the shape
    // tool stays active. Pen paths have no shape and keep their tool.
    if (shape && model.document().contains(id))
        model.setTool(EditorTool::select);
}

std::optional<QString> vectoriseTitle(EditorModel& model, const QSet<QString>& ids)
{
    return model.vectoriseTitle(ids);
}

void vectoriseSelection(EditorModel& model)
{
    // In-place editing ends before the title and the node are read, so both reflect the finished
    // state. Text is finished, while an image interaction is cancelled.
    if (const std::shared_ptr<TextInput> input = model.activeTextInput())
        input->finish();
    if (model.editingImageID()) {
        model.cancelInteraction();
        model.setEditingImageID(std::nullopt);
    }
    if (!vectoriseTitle(model, model.selectionIDs()))
        return;
    const std::optional<QJsonObject> node = model.selected();
    if (node && text(*node, L1("kind")) == u"image") {
        // The sheet traces the selected image, not a drawing chosen before.
        model.setTraceImport(std::nullopt);
        model.setShowTrace(true);
        return;
    }
    // Text becomes curves.
    construct(model, Construction::type, 4, false, std::nullopt);
}

void registerVectorEditing()
{
    // Static because the services are given their addresses, which must stay valid after this
    // function returns. Calling it again registers the same two objects.
    static VectorContextMenu menu;
    static VectorShapeEditing shapes;
    EditingServices::setContextMenuFeatures(&menu);
    EditorServices::setShapeEditing(&shapes);
}

} // namespace brevant
