/*
 * Turns a set of layout units or images into a grid in two stages joined by a request object. The
 * first stage measures each unit, has the session order the boxes and stores the request with a
 * copy of the document. The second stage takes the finished layout, refuses it if the page or
 * document has moved on, and turns its cells into a flat list of key changes. Both kinds of
 * placement go through the same commit step, which checks the limits before the model receives one
 * transaction. The request is cleared last, so a refused layout leaves it pending.
 */
#include "canvas/GridPlacement.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/FeatureState.h"
#include "model/MarqueeSelection.h"

#include <QJsonDocument>
#include <QRectF>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

namespace brevant {
namespace {

const QLatin1StringView kID("id");
const QLatin1StringView kKey("key");
const QLatin1StringView kValue("value");
const QLatin1StringView kX("x");
const QLatin1StringView kY("y");
const QLatin1StringView kWidth("width");
const QLatin1StringView kHeight("height");
const QLatin1StringView kOrder("order");
const QLatin1StringView kCells("cells");
const QLatin1StringView kParentFrame("parentFrame");

// Each corner counts as a tiny square, so a line of no height still has a box.
constexpr double kCornerSize = 0.00001;

const QString kTooLarge =
    QStringLiteral("This edit exceeds the shared document limit. The document may contain older embedded images.");

// Gives nothing when no id of the unit is in the document, which lets the caller drop the unit.
// Only the outermost layers are measured.
std::optional<QRectF> unitBox(const NodeTable& document, const IdSet& unit)
{
    std::optional<QRectF> box;
    for (const QString& id : unit) {
        const auto it = document.constFind(id);
        if (it == document.constEnd())
            continue;
        const QJsonObject node = it->toObject();
        // Layers nested in a frame of the same unit lie inside that frame's box.
        if (unit.contains(text(node, kParentFrame)))
            continue;
        // QRectF::united() ignores a rectangle whose width and height are both zero, so a bare
        // corner would be lost. With the tiny size, a horizontal line from (10, 20) to (110, 20)
        // gives a box about 100 wide and 0.00001 high.
        for (const QPointF& corner : MarqueeSelection::corners(node)) {
            const QRectF point(corner, QSizeF(kCornerSize, kCornerSize));
            box = box ? box->united(point) : point;
        }
    }
    return box;
}

// The cells of the layout when they answer the items one by one.
std::optional<QList<QJsonObject>> cellsOf(const QJsonObject& layout, qsizetype count)
{
    const QJsonValue value = layout.value(kCells);
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    // The caller pairs cell i with item i, so a list of another length is refused whole instead of
    // being applied in part.
    if (array.size() != count)
        return std::nullopt;
    QList<QJsonObject> cells;
    cells.reserve(array.size());
    for (const QJsonValue& cell : array) {
        if (!cell.isObject())
            return std::nullopt;
        cells.append(cell.toObject());
    }
    return cells;
}

QJsonObject change(const QString& id, const QString& key, const QJsonValue& value)
{
    return {{kID, id}, {kKey, key}, {kValue, value}};
}

[[noreturn]] void failGrid() { throw BrevantError(QStringLiteral("Could not create grid.")); }

// The compact JSON of a value inside a container, without the container's brackets.
qsizetype compactBytes(const QJsonValue& value)
{
    // QJsonDocument takes only an array or object at its top level, hence the wrapping array. The
    // string "ab" is written as ["ab"], 6 bytes, which leaves 4.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).size() - 2;
}

} // namespace

// The document is written once as it is; each touched node then adds the difference
// between its final and its first form, and a new node its key, colon, form and comma.
// No changed copy of the whole table is made.
qsizetype GridPlacement::changedDocumentBytes(const NodeTable& document, const QJsonArray& changes)
{
    // Keyed by node id, so several changes to one node build up in a single copy and its size
    // difference is counted once. A node that is not in the document starts as an empty object.
    QHash<QString, QJsonObject> touched;
    for (const QJsonValue& entry : changes) {
        const QJsonObject object = entry.toObject();
        const QString id = text(object, kID);
        auto it = touched.find(id);
        if (it == touched.end())
            it = touched.insert(id, document.value(id).toObject());
        const QString key = text(object, kKey);
        // An entry without a value removes the key, while an entry holding a JSON null stores that
        // null.
        const auto value = object.constFind(kValue);
        if (value != object.constEnd())
            it->insert(key, *value);
        else
            it->remove(key);
    }
    qsizetype bytes = QJsonDocument(document).toJson(QJsonDocument::Compact).size();
    const auto commas = [](qsizetype entries) { return std::max<qsizetype>(entries - 1, 0); };
    qsizetype added = 0;
    for (auto it = touched.constBegin(); it != touched.constEnd(); ++it) {
        const qsizetype now = compactBytes(it.value());
        const auto old = document.constFind(it.key());
        if (old != document.constEnd()) {
            bytes += now - compactBytes(*old);
        } else {
            bytes += compactBytes(it.key()) + 1 + now;
            ++added;
        }
    }
    // Commas depend on the number of nodes, so they are corrected once at the end. An empty table
    // is {} with 2 bytes; adding node "a" as {"x":1} adds 3 + 1 + 7 and no comma, giving the 13
    // bytes of {"a":{"x":1}}. A second new node would add one comma.
    return bytes + commas(document.size() + added) - commas(document.size());
}

void openGridArrangement(EditorModel& model)
{
    if (model.readOnly())
        return;
    const QList<IdSet> units = model.layoutUnits();
    if (units.size() < 2)
        return;
    const NodeTable& document = model.document();
    QHash<QString, IdSet> members;
    QJsonArray items;
    for (const IdSet& unit : units) {
        if (unit.isEmpty())
            continue;
        // The smallest id gives the same key whatever order the set is walked in. It travels as
        // the item's id and comes back as the cell's id, which is how applyGrid() finds the unit's
        // layers again.
        const QString key = *std::min_element(unit.begin(), unit.end());
        const std::optional<QRectF> box = unitBox(document, unit);
        // A unit without a box goes into neither list, so every item made here has its entry in
        // the members.
        if (!box)
            continue;
        members.insert(key, unit);
        items.append(QJsonObject{
            {kID, key}, {kX, box->left()}, {kY, box->top()}, {kWidth, box->width()}, {kHeight, box->height()}});
    }
    QJsonArray ordered;
    try {
        // The order returned here decides which item fills which cell, so the request must keep
        // this array and not the one built above.
        ordered = model.session().gridOrder(items);
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return;
    }
    auto request = std::make_shared<GridPlacementRequest>();
    request->id = QUuid::createUuid();
    request->pageID = model.pageID();
    request->items = ordered;
    request->units = std::move(members);
    request->images = false;
    request->baseline = document;
    // The state holds the request as a pointer to const, so it is filled completely before being
    // handed over.
    featureState<GridPlacementState>(model).setGridRequest(std::move(request));
}

void applyGrid(EditorModel& model, const GridPlacementRequest& request, const QJsonObject& layout, const QString& fit)
{
    if (model.readOnly() || request.pageID != model.pageID())
        throw BrevantError(QStringLiteral("The active page changed. Reopen the grid to continue."));
    // Numbers compare by value: an integer and the equal double are the same.
    if (model.document() != request.baseline)
        throw BrevantError(QStringLiteral("The document changed. Reopen the grid to use the latest layout."));
    // A layout that does not answer every item would otherwise close the sheet as if it
    // had been applied.
    const std::optional<QList<QJsonObject>> cells = cellsOf(layout, request.items.size());
    if (!cells)
        failGrid();

    // New images go above everything on the page: with layers at orders 3 and 7 the base is 8, and
    // the third image gets 10. An empty page starts at 1. The search begins at minus infinity so
    // that a page with only negative orders still finds its real highest one.
    double baseOrder = 1;
    const QList<LayerItem>& layers = model.layers();
    if (!layers.isEmpty()) {
        double highest = -std::numeric_limits<double>::infinity();
        for (const LayerItem& layer : layers)
            highest = std::max(highest, number(layer.values, kOrder, 0));
        baseOrder = highest + 1;
    }

    const NodeTable& document = model.document();
    const QString page = model.pageID();
    QJsonArray changes;
    IdSet result;
    for (qsizetype i = 0; i < cells->size(); ++i) {
        const QJsonObject& cell = (*cells)[i];
        const QJsonObject item = request.items.at(i).toObject();
        const QString cellID = text(cell, kID);
        if (request.images) {
            // A layer needs an id of its own.
            if (cellID.isEmpty())
                failGrid();
            // Later inserts win: the cell's position and size replace the item's, and the fixed
            // values below replace both. The id is taken out because it names the node in each
            // change and is not one of its fields.
            QJsonObject values = item;
            for (auto it = cell.constBegin(); it != cell.constEnd(); ++it)
                values.insert(it.key(), it.value());
            values.remove(kID);
            values.insert(QLatin1StringView("kind"), QStringLiteral("image"));
            values.insert(QLatin1StringView("page"), page);
            values.insert(QLatin1StringView("fit"), fit);
            values.insert(QLatin1StringView("cropX"), 50);
            values.insert(QLatin1StringView("cropY"), 50);
            values.insert(QLatin1StringView("cropScale"), 1);
            values.insert(QLatin1StringView("opacity"), 1);
            values.insert(QLatin1StringView("rotation"), 0);
            values.insert(kOrder, double(i) + baseOrder);
            // Each field is a change of its own, so the change limit counts fields and not images.
            for (auto it = values.constBegin(); it != values.constEnd(); ++it)
                changes.append(change(cellID, it.key(), it.value()));
            result.insert(cellID);
            continue;
        }
        // The unit moves by the difference between its cell and its old box, so its layers keep
        // their distances. An item at x 10 with a cell at x 100 shifts each of its layers by 90,
        // whatever their own x.
        const double dx = number(cell, kX, 0) - number(item, kX, 0);
        const double dy = number(cell, kY, 0) - number(item, kY, 0);
        for (const QString& id : request.units.value(cellID)) {
            const auto it = document.constFind(id);
            if (it == document.constEnd())
                continue;
            const QJsonObject node = it->toObject();
            const double x = number(node, kX, 0) + dx;
            const double y = number(node, kY, 0) + dy;
            // The document cannot hold what JSON cannot write.
            if (!std::isfinite(x) || !std::isfinite(y))
                failGrid();
            changes.append(change(id, kX, x));
            changes.append(change(id, kY, y));
            result.insert(id);
        }
    }

    // Everything that can refuse the layout beforehand has run by now, and this call may still
    // throw. Tool, selection and request are therefore changed only after it.
    commitPlacement(model, changes,
                    request.images ? QStringLiteral("Place image grid") : QStringLiteral("Arrange in grid"));

    if (request.images) {
        // Read afresh from the model, since the new ids can only be found in the table as it
        // stands after the command.
        const NodeTable& placed = model.document();
        for (const QString& id : result)
            if (!placed.contains(id))
                throw BrevantError(QStringLiteral("Could not place images."));
    }
    if (model.tool() != EditorTool::select)
        model.setTool(EditorTool::select);
    model.select(result);
    // The state's pointer may be what keeps `request` alive, so nothing may read `request` after
    // this line.
    featureState<GridPlacementState>(model).setGridRequest(nullptr);
}

void commitPlacement(EditorModel& model, const QJsonArray& changes, const QString& label)
{
    // Counted first, as it needs no serialising and holds for documents with and without a live
    // connection.
    if (changes.size() > GridPlacement::changeLimit)
        throw BrevantError(QStringLiteral("Place fewer objects in one operation."));
    if (model.live()) {
        if (QJsonDocument(changes).toJson(QJsonDocument::Compact).size() > GridPlacement::changeListBytes)
            throw BrevantError(kTooLarge);
        // Measures the document as it would become, so an edit that shrinks it is judged by the
        // smaller size.
        if (GridPlacement::changedDocumentBytes(model.document(), changes) > GridPlacement::documentBytes)
            throw BrevantError(kTooLarge);
    }
    model.command(QJsonObject{{QLatin1StringView("type"), QStringLiteral("transaction")},
                              {QLatin1StringView("label"), label},
                              {QLatin1StringView("changes"), changes}});
}

namespace {
// Atomic, so the flag can be read and set from different threads without a lock.
std::atomic<bool> g_sheetAvailable = false;
} // namespace

bool GridPlacement::sheetAvailable() { return g_sheetAvailable; }

void GridPlacement::setSheetAvailable(bool available) { g_sheetAvailable = available; }

} // namespace brevant
