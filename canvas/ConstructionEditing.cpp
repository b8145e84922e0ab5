/*
 * Builds, rebuilds and dissolves shapes made from other nodes, and lets one source be edited
 * inside its combined shape. The sources stay in the document as hidden nodes naming their shape
 * in constructionOwner, while the shape lists them in constructionSources; constructionSources()
 * accepts the link only if both ends agree. construct turns the selection into one transaction.
 * Operand editing is a drag: beginOperandDrag takes a snapshot, updateOperand queues points,
 * rebuildOperand writes a preview and commitOperand submits it if the snapshot still matches. Drag
 * state is kept per model in a static map.
 */
#include "canvas/ConstructionEditing.h"

#include "core/BrevantError.h"
#include "core/ChangeList.h"
#include "core/NodeAccess.h"
#include "model/EditingOperations.h"
#include "model/EditorModel.h"
#include "model/MarqueeSelection.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"
#include "vector/DesignGeometry.h"
#include "vector/StrokeGeometry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

const QString kSources = QStringLiteral("constructionSources");
const QString kOwner = QStringLiteral("constructionOwner");

// Returns a copy, so callers can change it, for instance to unhide a source, without touching the
// table. A missing id and an entry that is no object both give none.
std::optional<QJsonObject> nodeOf(const QJsonObject& table, const QString& id)
{
    const auto it = table.constFind(id);
    if (it == table.constEnd() || !it->isObject())
        return std::nullopt;
    return it->toObject();
}

// The ids a node's "constructionSources" text lists; none unless it is a non-empty JSON
// array of texts.
std::optional<QStringList> listedSources(const QJsonObject& node)
{
    // Empty or malformed text parses to a null document, which is no array, so a node without
    // sources ends here as well.
    const QJsonDocument parsed = QJsonDocument::fromJson(text(node, L1("constructionSources")).toUtf8());
    if (!parsed.isArray())
        return std::nullopt;
    std::optional<QStringList> ids = ChangeList::strings(parsed.array());
    if (!ids || ids->isEmpty())
        return std::nullopt;
    return ids;
}

// Writes the form listedSources reads, such as ["a","b"]. The order of the ids is kept because the
// operation depends on it.
QString idListText(const QStringList& ids)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
}

bool isShapeKind(const QString& kind) { return kind == u"rect" || kind == u"ellipse" || kind == u"path"; }

void submit(EditorModel& model, const QString& label, const QJsonArray& changes)
{
    // All changes travel in one command, so a new shape and the hiding of its sources belong to
    // the same transaction.
    model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                              {QStringLiteral("label"), label},
                              {QStringLiteral("changes"), changes}});
}

// Selects the ids that the transaction left in the document.
void selectMade(EditorModel& model, const QStringList& ids)
{
    IdSet made;
    for (const QString& id : ids)
        if (model.document().contains(id))
            made.insert(id);
    // If none of the ids is in the document, as after a transaction that made nothing, the present
    // selection is left alone.
    if (!made.isEmpty())
        model.select(made);
}

void restoreSources(EditorModel& model, const QStringList& ids)
{
    // Restoring works on exactly one shape; with more ids or none, owner stays empty and the
    // request is refused.
    const std::optional<QJsonObject> owner = ids.size() == 1 ? nodeOf(model.document(), ids.first()) : std::nullopt;
    const std::optional<QStringList> sources = owner ? listedSources(*owner) : std::nullopt;
    const auto refuse = [&] {
        model.setErrorMessage(QStringLiteral("Select an original constructed shape with its sources."));
    };
    if (!sources)
        return refuse();
    // Each source is checked before a change is written, so a refusal leaves the document as it
    // was. A source must exist, name this shape as its owner and be unlocked.
    for (const QString& id : *sources) {
        const std::optional<QJsonObject> source = nodeOf(model.document(), id);
        if (!source || text(*source, L1("constructionOwner")) != ids.first() || flag(*source, L1("locked")))
            return refuse();
    }
    QJsonArray changes;
    for (const QString& id : *sources) {
        changes.append(ChangeList::change(id, QStringLiteral("hidden"), false));
        changes.append(ChangeList::change(id, kOwner, QString()));
    }
    // The shape is marked as deleted and not taken out of the table. Its sources have been shown
    // and freed of their owner in the same transaction.
    changes.append(ChangeList::change(ids.first(), QStringLiteral("deleted"), true));
    submit(model, Constructions::rawValue(Construction::restore), changes);
    selectMade(model, *sources);
}

void appendValues(QJsonArray& changes, const QString& id, const QJsonObject& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        changes.append(ChangeList::change(id, it.key(), it.value()));
}

void textToCurves(EditorModel& model)
{
    const QJsonObject prepared = TextFlow::prepared(model.renderDocument());
    QStringList texts(model.selectionIDs().begin(), model.selectionIDs().end());
    // Sorting by id makes the order of the changes independent of the order in which the selection
    // set yields its ids.
    std::sort(texts.begin(), texts.end());
    QJsonArray changes;
    QStringList made;
    for (const QString& id : texts) {
        const std::optional<QJsonObject> source = nodeOf(prepared, id);
        // One text that fails stops the whole conversion: the changes are submitted only after the
        // loop, so no text is converted alone.
        if (!source) {
            model.setErrorMessage(QStringLiteral("Select editable text."));
            return;
        }
        QJsonObject result;
        try {
            result = Constructions::geometry(Construction::type, {*source}, 4, std::nullopt,
                                             [](const QJsonObject& n) { return Typography::outlineElements(n); });
        } catch (const BrevantError& error) {
            model.setErrorMessage(error.message());
            return;
        }
        result.insert(QStringLiteral("name"),
                      text(*source, L1("name"), QStringLiteral("Text")) + QStringLiteral(" · Curves"));
        result.insert(QStringLiteral("order"), number(*source, L1("order"), 0));
        result.insert(QStringLiteral("parentFrame"), text(*source, L1("parentFrame")));
        // Keeps the position the geometry gave in a second pair of keys, since x and y can change
        // later when the shape is moved.
        result.insert(QStringLiteral("constructionX"), result.value(L1("x")));
        result.insert(QStringLiteral("constructionY"), result.value(L1("y")));
        result.insert(QStringLiteral("constructionOperation"), Constructions::rawValue(Construction::type));
        result.insert(kSources, idListText({id}));
        // Gradient settings are copied by key prefix, so the curves take over whichever of them
        // the text has.
        for (auto it = source->begin(); it != source->end(); ++it)
            if (it.key().startsWith(u"gradient"))
                result.insert(it.key(), it.value());
        const QString newID = ChangeList::newID();
        // Each text gets a curve node of its own and is linked to it like the source of a combined
        // shape, so restoreSources can bring the text back.
        changes.append(ChangeList::change(id, QStringLiteral("hidden"), true));
        changes.append(ChangeList::change(id, kOwner, newID));
        appendValues(changes, newID, result);
        made.append(newID);
    }
    submit(model, Constructions::rawValue(Construction::type), changes);
    selectMade(model, made);
}

// Names the system gives a constructed shape by itself: a rebuild replaces them.
bool automaticName(const QString& name, const QJsonObject& owner)
{
    if (const std::optional<Construction> stored = Constructions::stored(owner)) {
        if (name == Constructions::rawValue(*stored))
            return true;
        if (*stored == Construction::subtract && name == u"Subtract")
            return true;
    }
    // These names count as automatic whatever operation is stored. A name that matches none of the
    // tests is taken as chosen by hand and survives a rebuild.
    return name == text(owner, L1("constructionOperation")) || name == u"Shape Builder" || name == u"Subtract front";
}

// A new constructed shape of the ids, or the selected one rebuilt from its sources.
void buildShape(EditorModel& model, Construction construction, double distance, bool reversed,
                std::optional<qint64> regions, const QStringList& ids)
{
    // A selected shape with valid sources is rebuilt under its own id and the ids argument is
    // ignored; otherwise a new id is made. Reading *model.selection() is allowed in the first case
    // because constructionSources gives none without a selection.
    const std::optional<QStringList> rebuilt = constructionSources(model);
    const QString owner = rebuilt ? *model.selection() : ChangeList::newID();
    const QStringList sourceIDs = rebuilt ? *rebuilt : ids;

    QList<QJsonObject> sources;
    for (const QString& id : sourceIDs) {
        std::optional<QJsonObject> source = nodeOf(model.document(), id);
        if (!source)
            continue;
        // Sources were hidden when the shape was first made. Only this copy is shown again for the
        // geometry step; in the document they stay hidden.
        if (rebuilt)
            source->insert(QStringLiteral("hidden"), false);
        sources.append(*source);
    }
    // Only the working list is turned round; sourceIDs keeps its order. For A and B reversed, the
    // geometry sees B, A while ["A","B"] and the reversed flag are stored, so a rebuild does not
    // turn them twice.
    if (reversed)
        std::reverse(sources.begin(), sources.end());

    QJsonObject result;
    try {
        result = Constructions::geometry(construction, sources, distance, regions,
                                         [](const QJsonObject& n) { return Typography::outlineElements(n); });
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return;
    }
    if (regions)
        result.insert(QStringLiteral("name"), QStringLiteral("Shape Builder"));
    const QString parent = text(sources.first(), L1("parentFrame"));
    if (!parent.isEmpty())
        result.insert(QStringLiteral("parentFrame"), parent);
    // Read before place below can move the result: constructionX and constructionY must hold the
    // position in the space of the sources, not the one on the page.
    const QJsonValue madeX = result.value(L1("x"));
    const QJsonValue madeY = result.value(L1("y"));

    // A rebuild keeps what was done to the shape since it was made: its placement, some of its
    // look and a name given by hand.
    if (const std::optional<QJsonObject> existing = rebuilt ? nodeOf(model.document(), owner) : std::nullopt) {
        ConstructionPlacement(*existing).place(result);
        // A key the existing shape lacks is removed from the result too, or the rebuild would
        // bring in a value derived from the sources.
        for (const char* key : {"fill", "opacity", "order"}) {
            const QString name = QString::fromLatin1(key);
            if (existing->contains(name))
                result.insert(name, existing->value(name));
            else
                result.remove(name);
        }
        const QJsonValue name = existing->value(L1("name"));
        if (name.isString() && !automaticName(name.toString(), *existing))
            result.insert(QStringLiteral("name"), name);
    }

    result.insert(QStringLiteral("constructionX"), madeX);
    result.insert(QStringLiteral("constructionY"), madeY);
    result.insert(QStringLiteral("constructionOperation"),
                  regions ? QStringLiteral("builder") : Constructions::rawValue(construction));
    // 7 equals allConstructionPieces(2), all three pieces of two sources, and is stored when no
    // regions were chosen.
    result.insert(QStringLiteral("constructionRegions"), regions ? double(*regions) : 7.0);
    result.insert(QStringLiteral("constructionOffset"), distance);
    result.insert(QStringLiteral("constructionReversed"), reversed);
    result.insert(kSources, idListText(sourceIDs));

    QJsonArray changes;
    // Written on a rebuild as well, which renews the links in the same transaction as the shape's
    // new values.
    for (const QString& id : sourceIDs) {
        changes.append(ChangeList::change(id, QStringLiteral("hidden"), true));
        changes.append(ChangeList::change(id, kOwner, owner));
    }
    appendValues(changes, owner, result);
    submit(model, Constructions::rawValue(construction), changes);
    selectMade(model, {owner});
}

} // namespace

std::optional<QStringList> constructionSources(const EditorModel& model)
{
    const std::optional<QString>& selected = model.selection();
    if (!selected || model.selectionIDs().size() != 1)
        return std::nullopt;
    const QJsonObject& document = model.document();
    const std::optional<QJsonObject> owner = nodeOf(document, *selected);
    if (!owner)
        return std::nullopt;
    std::optional<QStringList> ids = listedSources(*owner);
    if (!ids)
        return std::nullopt;
    // One source that is missing, deleted or owned by another shape voids the whole list, because
    // a shape rebuilt from the rest would differ. Locked sources are accepted here and turned away
    // by canCombineShapes.
    for (const QString& id : *ids) {
        const std::optional<QJsonObject> source = nodeOf(document, id);
        if (!source || text(*source, L1("constructionOwner")) != *selected || flag(*source, L1("deleted")))
            return std::nullopt;
    }
    return ids;
}

QStringList constructionIDs(const EditorModel& model)
{
    // A constructed shape keeps its stored source order, even if the "order" values of the hidden
    // sources differ from it.
    if (std::optional<QStringList> sources = constructionSources(model))
        return *sources;
    const QJsonObject& document = model.document();
    QList<std::pair<double, QString>> ordered;
    for (const QString& id : model.selectionIDs())
        ordered.append({number(nodeOf(document, id).value_or(QJsonObject()), L1("order"), 0), id});
    // Pairs compare by order first and by id second, so nodes with equal order still come out the
    // same way each time. A missing order counts as 0.
    std::stable_sort(ordered.begin(), ordered.end());
    QStringList ids;
    ids.reserve(ordered.size());
    for (const auto& entry : ordered)
        ids.append(entry.second);
    return ids;
}

QString constructionTitle(const EditorModel& model)
{
    const std::optional<QStringList> sources = constructionSources(model);
    if (model.selectionIDs().size() > 1 || (sources && sources->size() > 1))
        return QStringLiteral("Combine Shapes");
    // For a constructed shape the first source decides the title, since the shape itself no longer
    // has the kind "text" once it is curves.
    std::optional<QJsonObject> shown = sources ? nodeOf(model.document(), sources->first()) : std::nullopt;
    if (!shown)
        shown = model.selected();
    if (shown && text(*shown, L1("kind")) == u"text")
        return QStringLiteral("Text to Curves");
    return QStringLiteral("Path Operations");
}

bool canCombineShapes(EditorModel& model)
{
    if (model.readOnly() || model.isImageDocument())
        return false;
    const qsizetype selected = model.selectionIDs().size();
    const std::optional<QStringList> sources = constructionSources(model);
    if (selected <= 1 && !sources)
        return false;
    const QJsonObject& document = model.document();
    const QStringList ids = constructionIDs(model);
    if (ids.size() < 2 || !document.contains(ids.first()))
        return false;
    // Equal counts mean that each selected node is editable; a single one that is not disables
    // combining.
    if (model.editableSelection().size() != selected)
        return false;
    // For a single constructed shape the loop below looks at its sources, so the shape's own
    // component and mask state has to be tested here.
    if (selected == 1) {
        const std::optional<QJsonObject> node = model.selected();
        if (!node || !text(*node, L1("componentOwner")).isEmpty() || flag(*node, L1("isMask")))
            return false;
    }
    const QString parent = text(nodeOf(document, ids.first()).value_or(QJsonObject()), L1("parentFrame"));
    for (const QString& id : ids) {
        const std::optional<QJsonObject> node = nodeOf(document, id);
        // Sources must be plain shapes on the current page with one common parent frame. Hidden
        // nodes are refused only in a multiple selection, because the sources of a selected
        // constructed shape are hidden by design.
        if (!node || !isShapeKind(text(*node, L1("kind"))) || flag(*node, L1("locked")) || flag(*node, L1("deleted"))
            || flag(*node, L1("isFrame")) || flag(*node, L1("isMask")) || !text(*node, L1("componentOwner")).isEmpty()
            || text(*node, L1("page")) != model.pageID() || text(*node, L1("parentFrame")) != parent
            || (selected != 1 && flag(*node, L1("hidden"))))
            return false;
    }
    return true;
}

void construct(EditorModel& model, Construction construction, double distance, bool reversed,
               std::optional<qint64> regions)
{
    // With one node selected its own id is used, because constructionIDs would return the sources
    // of a constructed shape, while restoreSources needs the shape itself. The lock test below
    // then also looks at the shape.
    const QStringList ids = model.selectionIDs().size() == 1 ? QStringList(*model.selectionIDs().begin())
                                                             : constructionIDs(model);
    const bool locked = std::any_of(ids.begin(), ids.end(), [&](const QString& id) {
        const std::optional<QJsonObject> node = nodeOf(model.document(), id);
        return node && flag(*node, L1("locked"));
    });
    if (model.readOnly() || locked) {
        model.setErrorMessage(QStringLiteral("Select editable shapes."));
        return;
    }
    if (construction == Construction::restore)
        return restoreSources(model, ids);
    if (construction == Construction::type) {
        ContextMenuFeatures* features = EditingServices::contextMenuFeatures();
        const std::optional<QJsonObject> selected = model.selected();
        // Text takes the separate path only if the menu service exists and agrees. In all other
        // cases the type operation goes on to buildShape, which also handles rebuilding curves
        // made earlier.
        if (features && features->vectoriseTitle(model, model.selectionIDs()) && selected
            && text(*selected, L1("kind")) == u"text")
            return textToCurves(model);
    }
    buildShape(model, construction, distance, reversed, regions, ids);
}

qint64 allConstructionPieces(qsizetype sources)
{
    const qsizetype m = std::min<qsizetype>(sources, Constructions::maximumPieceSources);
    if (m <= 0)
        return 0;
    // Each non-empty subset of the sources is one possible piece and has one bit in the mask. Two
    // sources give 3 pieces and the mask 7, three give 7 pieces and the mask 127. Six would give
    // 63 pieces and overflow the signed 64 bit result, so the maximum has to stay below that.
    const qint64 pieces = (qint64(1) << m) - 1;
    return (qint64(1) << pieces) - 1;
}

qint64 storedRegions(const QJsonValue& value, qsizetype sources, qint64 fallback)
{
    const qint64 all = allConstructionPieces(sources);
    // A value that is missing, not a number or not finite is replaced by the fallback, which then
    // passes the same limits. With two sources 5 stays 5, 100 becomes 7 and -1 becomes 0.
    const double stored = value.isDouble() && std::isfinite(value.toDouble()) ? value.toDouble() : double(fallback);
    // Compared as doubles first: a value beyond 64 bits has no integer to convert to.
    if (stored <= 0)
        return 0;
    if (stored >= double(all))
        return all;
    return qint64(stored);
}

namespace {

// The drag in progress, the latest pointer position not yet built, and whether a rebuild is
// already waiting in the event loop.
struct OperandState {
    std::optional<OperandDrag> drag;
    struct Pending {
        QPointF point;
        bool constrain = false;
        bool center = false;
    };
    std::optional<Pending> pending;
    bool scheduled = false;
};

// Elements of an unordered_map stay where they are when others are added, so a reference from
// stateOf holds until that model's entry is erased.
std::unordered_map<const EditorModel*, OperandState>& operandStates()
{
    static std::unordered_map<const EditorModel*, OperandState> states;
    return states;
}

OperandState& stateOf(EditorModel& model)
{
    auto& states = operandStates();
    auto [it, added] = states.try_emplace(&model);
    // Connected once, when the entry is made. Without the erase, a later model at the same address
    // would inherit an old drag. The lambda uses the pointer only as a key, as the model is being
    // destroyed by then.
    if (added)
        QObject::connect(&model, &QObject::destroyed, [key = &model] { operandStates().erase(key); });
    return it->second;
}

// The scheduled flag is left alone: a waiting timer still fires and clears it, and rebuildOperand
// then finds no drag and returns.
void dropDrag(EditorModel& model)
{
    OperandState& state = stateOf(model);
    state.drag.reset();
    state.pending.reset();
}

void endOperandEditing(EditorModel& model)
{
    model.cancelInteraction();
    dropDrag(model);
    model.setEditingOperand(std::nullopt);
}

std::optional<ConstructionPlacement> ownerPlacement(const EditorModel& model)
{
    const std::optional<QString>& owner = model.selection();
    if (!owner)
        return std::nullopt;
    const std::optional<QJsonObject> node = nodeOf(model.document(), *owner);
    if (!node)
        return std::nullopt;
    return ConstructionPlacement(*node);
}

// The rebuild of the dragged operand at the pending point into the preview overlay.
void rebuildOperand(EditorModel& model)
{
    OperandState& state = stateOf(model);
    if (!state.drag || !state.pending)
        return;
    const OperandDrag& drag = *state.drag;
    // Copied and cleared before building, so one position is built only once. A second call
    // without a new move returns early and leaves the preview as it is.
    const OperandState::Pending at = *state.pending;
    state.pending.reset();
    // Both nodes come from the snapshot taken at the start, so each move is worked out from the
    // original values and rounding errors do not add up.
    const std::optional<QJsonObject> operand = nodeOf(drag.baseline, drag.source);
    const std::optional<QJsonObject> owner = nodeOf(drag.baseline, drag.owner);
    if (!operand || !owner)
        return;

    // The pointer moves in page space but the operand's values are in source space. Mapping both
    // points and subtracting cancels the shift of the placement: if it doubles the size, a move of
    // 20 on the page is 10 here.
    const QTransform toSource = drag.placement.transform.inverted();
    const QPointF d = toSource.map(at.point) - toSource.map(drag.start);
    QJsonObject values;
    if (!drag.handle) {
        double dx = d.x();
        double dy = d.y();
        // Keeps the larger of the two movements: (30, -12) becomes (30, 0). When both are equal
        // the vertical one stays.
        if (at.constrain) {
            if (std::abs(dx) > std::abs(dy))
                dy = 0;
            else
                dx = 0;
        }
        values.insert(QStringLiteral("x"), number(*operand, L1("x"), 0) + dx);
        values.insert(QStringLiteral("y"), number(*operand, L1("y"), 0) + dy);
    } else {
        values = SelectionResize::values(*operand, *drag.handle, d.x(), d.y(), at.constrain, at.center);
    }

    // A drag or nudge far beyond any page writes nothing rather than infinities.
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it->isDouble() && !std::isfinite(it->toDouble()))
            return;
    QList<QJsonObject> sources;
    for (const QString& id : drag.ids) {
        std::optional<QJsonObject> source = nodeOf(drag.baseline, id);
        if (!source)
            continue;
        // Snapshot copies are shown for the geometry step, as in buildShape. Only the dragged
        // source receives the new values, the others keep theirs.
        source->insert(QStringLiteral("hidden"), false);
        if (id == drag.source)
            for (auto it = values.begin(); it != values.end(); ++it)
                source->insert(it.key(), it.value());
        sources.append(*source);
    }
    if (flag(*owner, L1("constructionReversed")))
        std::reverse(sources.begin(), sources.end());

    // An operation that cannot be read from the shape is treated as unite, so the preview still
    // has something to build.
    const Construction operation = Constructions::stored(*owner).value_or(Construction::unite);
    // Only a shape stored as "builder" has chosen regions. The mask is limited to the pieces the
    // present sources can form.
    const std::optional<qint64> regions =
        text(*owner, L1("constructionOperation")) == u"builder"
            ? std::optional<qint64>(storedRegions(owner->value(L1("constructionRegions")), sources.size(), 7))
            : std::nullopt;
    const double distance = std::abs(number(*owner, L1("constructionOffset"), 4));

    NodeValues preview;
    preview.insert(drag.source, values);
    try {
        // No text outliner is passed, unlike in buildShape: a drag begins only after
        // canCombineShapes, which admits rectangles, ellipses and paths alone.
        QJsonObject result = Constructions::geometry(operation, sources, distance, regions);
        // Copies the position before place changes it, the same order buildShape keeps, so a
        // committed drag stores the position in source space.
        for (const auto& [key, made] : {std::pair{"x", "constructionX"}, std::pair{"y", "constructionY"}}) {
            if (result.contains(QLatin1StringView(key)))
                result.insert(QString::fromLatin1(made), result.value(QLatin1StringView(key)));
            else
                result.remove(QString::fromLatin1(made));
        }
        drag.placement.place(result);
        // Only geometry enters the preview. As commitOperand submits the preview as it stands,
        // other keys of the result, such as a name, would overwrite those of the shape.
        QJsonObject kept;
        for (const char* key :
             {"x", "y", "width", "height", "path", "pathWidth", "pathHeight", "constructionX", "constructionY"})
            if (result.contains(QLatin1StringView(key)))
                kept.insert(QString::fromLatin1(key), result.value(QLatin1StringView(key)));
        preview.insert(drag.owner, kept);
        model.setPreviewValues(preview);
        model.sendPresence(std::nullopt);
    } catch (const BrevantError&) {
        // The combined shape disappears while the operand still follows the pointer.
        preview.insert(drag.owner, QJsonObject{{QStringLiteral("opacity"), 0}});
        // This preview has no path for the shape, and that is how commitOperand recognises a
        // failed combination and submits nothing.
        model.setPreviewValues(preview);
    }
}

} // namespace

bool OperandDrag::matches(EditorModel& model) const
{
    if (model.readOnly() || model.selection() != owner || model.editingOperand() != source)
        return false;
    // Compares the shape and its sources as whole nodes with the snapshot, so a change to any of
    // their values, or the loss of one, ends the match. Edits to other nodes do not matter.
    const QJsonObject& document = model.document();
    QStringList checked = ids;
    checked.append(owner);
    return std::all_of(checked.begin(), checked.end(), [&](const QString& id) {
        const std::optional<QJsonObject> now = nodeOf(document, id);
        return now && baseline.value(id) == QJsonValue(*now);
    });
}

bool selectOperand(EditorModel& model, const QString& owner, const QString& source)
{
    const QJsonObject& document = model.document();
    const std::optional<QJsonObject> operand = nodeOf(document, source);
    const std::optional<QJsonObject> ownerNode = nodeOf(document, owner);
    if (model.readOnly() || !operand || text(*operand, L1("constructionOwner")) != owner || !ownerNode
        || flag(*ownerNode, L1("locked")) || flag(*ownerNode, L1("hidden"))
        || text(*ownerNode, L1("page")) != model.pageID())
        return false;
    // constructionSources reads the model's selection, so the shape has to be selected before its
    // sources are asked for. If the check below fails, the shape stays selected.
    if (model.selectionIDs() != IdSet{owner})
        model.select(IdSet{owner});
    const std::optional<QStringList> sources = constructionSources(model);
    if (!sources || !sources->contains(source))
        return false;
    return editOperands(model, std::nullopt, source);
}

bool editOperands(EditorModel& model, std::optional<QPointF> point, std::optional<QString> source)
{
    const std::optional<QStringList> sources = constructionSources(model);
    if (!sources || !canCombineShapes(model))
        return false;
    // An earlier drag and its preview end before another operand is chosen, or its waiting point
    // could be applied to the new one.
    model.cancelInteraction();
    dropDrag(model);
    model.setEditingGradientID(std::nullopt);
    model.setTool(EditorTool::select);
    model.setShowSidebar(true);
    if (model.showComponentLibrary())
        model.setShowComponentLibrary(false);

    // The given source wins, then the one under the point, then the last of the list, which is
    // also the first of the sources operandAt looks at.
    std::optional<QString> chosen = source;
    if (!chosen && point)
        chosen = operandAt(model, *point);
    if (!chosen && !sources->isEmpty())
        chosen = sources->last();
    model.setEditingOperand(chosen);
    return true;
}

std::optional<QString> operandAt(EditorModel& model, QPointF point)
{
    const std::optional<QStringList> sources = constructionSources(model);
    const std::optional<ConstructionPlacement> placement = ownerPlacement(model);
    if (!sources || !placement)
        return std::nullopt;
    const QPointF inSource = placement->transform.inverted().map(point);
    QStringList candidates;
    // The operand being edited is tried first, so pressing where several overlap does not switch
    // away from it. The rest follow from last to first. It appears again among them, which merely
    // repeats a test that failed.
    if (const std::optional<QString>& edited = model.editingOperand())
        candidates.append(*edited);
    for (auto it = sources->rbegin(); it != sources->rend(); ++it)
        candidates.append(*it);
    for (const QString& id : std::as_const(candidates)) {
        const std::optional<QJsonObject> node = nodeOf(model.document(), id);
        if (!node)
            continue;
        QPainterPath outline = StrokeGeometry::path(*node);
        // The node's own fill rule decides what is inside, so a point in a hole can fall through
        // to an operand beneath.
        outline.setFillRule(StrokeGeometry::qtFillRule(*node));
        if (outline.contains(DesignGeometry::localPoint(inSource, *node)))
            return id;
    }
    return std::nullopt;
}

// Lays the preview's values over a copy of the stored node. Without a preview the node comes back
// as it is, and a preview for an unknown id gives none.
std::optional<QJsonObject> previewedNode(const EditorModel& model, const QString& id)
{
    std::optional<QJsonObject> node = nodeOf(model.document(), id);
    const auto preview = model.previewValues().constFind(id);
    if (node && preview != model.previewValues().constEnd())
        for (auto it = preview->begin(); it != preview->end(); ++it)
            node->insert(it.key(), it.value());
    return node;
}

QList<QPointF> operandCorners(EditorModel& model)
{
    const std::optional<QString>& edited = model.editingOperand();
    const std::optional<QJsonObject> node = edited ? previewedNode(model, *edited) : std::nullopt;
    const std::optional<ConstructionPlacement> placement = ownerPlacement(model);
    if (!node || !placement)
        return {};
    QList<QPointF> corners;
    // Corners are taken from the previewed node and mapped from source space to the page, so
    // handles follow the operand during a drag.
    for (const QPointF& corner : MarqueeSelection::corners(*node))
        corners.append(placement->transform.map(corner));
    return corners;
}

std::optional<FrameHandle> operandHandle(EditorModel& model, QPointF point, double tolerance)
{
    const QList<QPointF> corners = operandCorners(model);
    if (corners.size() != 4)
        return std::nullopt;
    // Corners are tried before edges, because a point near a corner is near two edges as well and
    // would otherwise never resize both ways.
    for (int i = 0; i < 4; ++i)
        if (std::hypot(corners[i].x() - point.x(), corners[i].y() - point.y()) <= tolerance)
            return FrameHandles::corner(i);
    return SelectionResize::edge(point, corners, tolerance);
}

void beginOperandDrag(EditorModel& model, QPointF point, double tolerance)
{
    const std::optional<QString> owner = model.selection();
    const std::optional<QJsonObject> ownerNode = owner ? nodeOf(model.document(), *owner) : std::nullopt;
    const std::optional<QStringList> sources = constructionSources(model);
    if (!ownerNode || !sources || !canCombineShapes(model))
        return endOperandEditing(model);
    // Handles go first, since the tolerance lets them be caught slightly outside the outline,
    // where operandAt finds nothing. Without a handle the press picks the operand under it for a
    // move, and a press on none ends the editing.
    const std::optional<FrameHandle> handle = operandHandle(model, point, tolerance);
    if (!handle) {
        const std::optional<QString> under = operandAt(model, point);
        if (!under)
            return endOperandEditing(model);
        model.setEditingOperand(under);
    }
    OperandState& state = stateOf(model);
    // A point left over from an earlier drag would otherwise be built with the new start.
    state.pending.reset();
    // The edited operand is set on both ways here: a handle is found only for an operand in
    // editing, and without a handle it was chosen just above. The document is stored by value as
    // the baseline that matches compares with.
    state.drag.emplace(OperandDrag{*owner, *model.editingOperand(), *sources, model.document(), point, handle,
                                   ConstructionPlacement(*ownerNode)});
}

void updateOperand(EditorModel& model, QPointF point, bool constrain, bool center)
{
    OperandState& state = stateOf(model);
    // A drag that Escape or another edit ended takes no more moves.
    if (!state.drag || model.editingOperand() != state.drag->source || model.selection() != state.drag->owner)
        return;
    // A newer point replaces a waiting one, so several moves in one turn of the event loop cost a
    // single rebuild at the last position.
    state.pending = OperandState::Pending{point, constrain, center};
    if (state.scheduled)
        return;
    state.scheduled = true;
    // The model is the timer's context, so the call is dropped if the model is destroyed first.
    // The flag is cleared before the rebuild so that the next move can schedule again.
    QTimer::singleShot(0, &model, [model = &model] {
        OperandState& later = stateOf(*model);
        later.scheduled = false;
        rebuildOperand(*model);
    });
}

void commitOperand(EditorModel& model)
{
    // Builds a point still waiting for the timer, so the submitted shape matches the place where
    // the pointer was released.
    rebuildOperand(model);
    OperandState& state = stateOf(model);
    // Taken out before the state is cleared, because the checks below still need it. Moving from
    // an optional does not empty it; dropDrag does that.
    const std::optional<OperandDrag> drag = std::move(state.drag);
    dropDrag(model);
    // A copy, so the values and the iterators into it remain valid after cancelInteraction.
    const NodeValues preview = model.previewValues();
    const auto owner = drag ? preview.constFind(drag->owner) : preview.constEnd();
    // Nothing is submitted if the nodes or the selection changed during the drag, if the
    // combination failed, or if a press without a move left no preview for the shape.
    if (!drag || !drag->matches(model) || owner == preview.constEnd() || !owner->contains(L1("path"))) {
        model.cancelInteraction();
        return;
    }
    QJsonArray changes;
    // The preview holds the dragged source and the combined shape, so both are changed in one
    // transaction and cannot drift apart.
    for (auto entry = preview.constBegin(); entry != preview.constEnd(); ++entry)
        appendValues(changes, entry.key(), *entry);
    model.cancelInteraction();
    submit(model, QStringLiteral("Edit combined shape"), changes);
}

void nudgeOperand(EditorModel& model, double dx, double dy)
{
    const std::optional<QString>& edited = model.editingOperand();
    const std::optional<QStringList> sources = constructionSources(model);
    const std::optional<QString> owner = model.selection();
    const std::optional<QJsonObject> ownerNode = owner ? nodeOf(model.document(), *owner) : std::nullopt;
    if (!edited || !sources || !ownerNode || !canCombineShapes(model))
        return;
    OperandState& state = stateOf(model);
    // A nudge is a drag from the origin to (dx, dy) without a handle, committed at once. The step
    // is therefore in page units and passes the same conversion, checks and transaction as a
    // pointer drag.
    state.drag.emplace(OperandDrag{*owner, *edited, *sources, model.document(), QPointF(0, 0), std::nullopt,
                                   ConstructionPlacement(*ownerNode)});
    state.pending = OperandState::Pending{QPointF(dx, dy), false, false};
    commitOperand(model);
}

const OperandDrag* operandDrag(const EditorModel& model)
{
    // Uses find and not stateOf, so that asking about a model adds no entry for it. The returned
    // pointer is valid only until the drag ends or is replaced.
    const auto& states = operandStates();
    const auto it = states.find(&model);
    return it != states.end() && it->second.drag ? &*it->second.drag : nullptr;
}

} // namespace brevant
