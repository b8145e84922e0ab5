// Vectorising: which selections can be vectorised, and inserting a finished image trace
// as a new page or over the placed image.
#include "model/EditorModel.h"

#include "core/BrevantError.h"
#include "core/ChangeList.h"
#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "vector/DesignGeometry.h"
#include "vector/ImageTracer.h"

#include <algorithm>

namespace brevant {

namespace {

using namespace NodeKeys;
using L1 = QLatin1StringView;

const QString kTraceLabel = QStringLiteral("Vectorise image");

// The page box a new trace page fits into, filled by width first.
constexpr double kPageWidth = 594;
constexpr double kPageHeight = 840;

// What a copy of the image on its own page must not carry over: links into its old page
// and anything that would keep it from being edited there.
const char* const kDetachedKeys[] = {"parentFrame",     "groupID", "groupName", "componentOwner",
                                     "componentSource", "isMask",  "locked"};

// The image keys the engine places the artwork by.
const char* const kPlacementKeys[] = {"page",   "name",     "x",     "y",           "width",
                                      "height", "rotation", "order", "parentFrame", "opacity"};

// Keeps the order of the traced shapes, so the engine receives them in the sequence in which
// insertTrace stacks them.
QJsonArray shapeList(const TraceResult& result)
{
    QJsonArray shapes;
    for (const TracedShape& shape : result.shapes)
        shapes.append(QJsonObject{{QStringLiteral("path"), shape.path},
                                  {QStringLiteral("fill"), shape.fill},
                                  {QStringLiteral("centerline"), shape.centerline}});
    return shapes;
}

} // namespace

// The result is both the command's title and the permission to run it: insertPlacedTrace calls
// this again before it writes. One image, or any number of text nodes, gives a title. An image
// together with a text, or two images, gives none.
std::optional<QString> EditorModel::vectoriseTitle(const IdSet& ids) const
{
    if (readOnly() || isImageDocument() || ids.isEmpty())
        return std::nullopt;
    if (flag(m_document.value(m_pageID).toObject(), kLocked))
        return std::nullopt;
    bool single = ids.size() == 1;
    bool allText = true;
    for (const QString& id : ids) {
        const auto it = m_document.constFind(id);
        // One id without a node refuses the whole selection; it isn't skipped.
        if (it == m_document.constEnd() || !it->isObject())
            return std::nullopt;
        const QJsonObject node = it->toObject();
        if (text(node, kPage) != m_pageID || flag(node, kLocked) || flag(node, kHidden) || flag(node, kDeleted)
            || flag(node, kIsMask) || !text(node, kComponentOwner).isEmpty())
            return std::nullopt;
        // A node doesn't carry the lock or hidden state of the frames around it, so each ancestor
        // is tested too: an unlocked text inside a locked frame is refused.
        for (const LayerItem& frame : DesignGeometry::ancestors(node, m_document))
            if (flag(frame.values, kLocked) || flag(frame.values, kHidden))
                return std::nullopt;
        const QString kind = text(node, kKind);
        // Returning from inside the loop is complete here, because a single selection has no
        // further node to test.
        if (single && kind == u"image")
            return tr("Vectorise Image…");
        allText = allText && kind == u"text";
    }
    if (!allText)
        return std::nullopt;
    return tr("Vectorise Text");
}

// Flattens each entity into one change per key and sends them all as one transaction, so a page
// and its contents arrive together. "Deleted" is written as false whatever the entity held: the
// trace page with its 7 keys becomes 8 changes.
void EditorModel::insertEntities(const NodeTable& entities, const QString& label)
{
    QJsonArray changes;
    for (auto entity = entities.constBegin(); entity != entities.constEnd(); ++entity) {
        QJsonObject values = entity->toObject();
        values.insert(kDeleted, false);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            changes.append(ChangeList::change(entity.key(), it.key(), *it));
    }
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                        {QStringLiteral("label"), label},
                        {QStringLiteral("changes"), changes}});
}

// Builds a new page with a hidden copy of the image beneath one path node per traced shape, then
// shows the page and selects the first shape. Unsuitable input returns silently, where
// insertPlacedTrace throws.
void EditorModel::insertTrace(const TraceResult& result)
{
    // A trace without a size would give a page and stroke widths divided by zero.
    if (readOnly() || isImageDocument() || result.shapes.isEmpty() || result.width < 1 || result.height < 1)
        return;
    // An image held in m_traceImport wins over the selection. Either way the code works on a copy
    // of the node.
    const std::optional<QJsonObject> source = m_traceImport ? m_traceImport : selected();
    if (!source || text(*source, kKind) != u"image")
        return;
    const QString name = text(*source, L1("name"), QStringLiteral("Image"));
    const QString pageID = ChangeList::newID();

    const double aspect = double(result.width) / double(result.height);
    // Fits the trace into the page box. A 2000 × 1000 trace has aspect 2, so 1680 is cut to 594
    // and the height becomes 297; a 500 × 1000 trace gives 420 × 840. The lower bound of 1 matters
    // for extreme shapes: 1 × 2000 would be 0.42 wide and becomes 1 × 840, giving up the exact
    // proportions.
    const double width = std::clamp(aspect * kPageHeight, 1.0, kPageWidth);
    const double height = std::clamp(width / aspect, 1.0, kPageHeight);

    NodeTable entities;
    entities.insert(pageID, QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                        {QStringLiteral("name"), name + QStringLiteral(" · Vector")},
                                        {QStringLiteral("format"), QStringLiteral("Custom")},
                                        {QStringLiteral("width"), width},
                                        {QStringLiteral("height"), height},
                                        {QStringLiteral("fill"), QStringLiteral("#FFFFFF")},
                                        {QStringLiteral("order"), double(pages().size())}});

    QJsonObject original = *source;
    for (const char* key : kDetachedKeys)
        original.remove(L1(key));
    // These replace the values copied from the image. Crop and rotation are reset and the box is
    // the same one the paths get, so the hidden original lies under its trace. Order 0 puts it
    // below the shapes, which start at 1.
    const QJsonObject overrides{
        {QStringLiteral("fit"), QStringLiteral("cover")},
        {QStringLiteral("cropX"), 50},
        {QStringLiteral("cropY"), 50},
        {QStringLiteral("cropScale"), 1},
        {QStringLiteral("cropOffsetX"), 0},
        {QStringLiteral("cropOffsetY"), 0},
        {QStringLiteral("page"), pageID},
        {QStringLiteral("hidden"), true},
        {QStringLiteral("name"), QStringLiteral("Original · ") + name},
        {QStringLiteral("x"), 0},
        {QStringLiteral("y"), 0},
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
        {QStringLiteral("rotation"), 0},
        {QStringLiteral("order"), 0},
    };
    for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it)
        original.insert(it.key(), *it);
    // The ids of the page's contents derive from the page id, which keeps them unique to this
    // trace and lets the first shape be found again for the selection.
    entities.insert(pageID + QStringLiteral("-original"), original);

    for (qsizetype i = 0; i < result.shapes.size(); ++i) {
        const TracedShape& shape = result.shapes.at(i);
        // The path stays in traced pixels: pathWidth and pathHeight give its coordinate space,
        // width and height the box it fills on the page. A centre line is stroked and not filled,
        // the other shapes the reverse. For a trace 2000 pixels wide on a page of 594, the stroke
        // is 594 / 2000 = 0.297.
        entities.insert(pageID + QStringLiteral("-colour-") + QString::number(i),
                        QJsonObject{
                            {QStringLiteral("kind"), QStringLiteral("path")},
                            {QStringLiteral("page"), pageID},
                            {QStringLiteral("name"), QStringLiteral("Vector %1 · %2").arg(i + 1).arg(shape.fill)},
                            {QStringLiteral("x"), 0},
                            {QStringLiteral("y"), 0},
                            {QStringLiteral("width"), width},
                            {QStringLiteral("height"), height},
                            {QStringLiteral("pathWidth"), result.width},
                            {QStringLiteral("pathHeight"), result.height},
                            {QStringLiteral("path"), shape.path},
                            {QStringLiteral("fill"), shape.fill},
                            {QStringLiteral("fillRule"), QStringLiteral("evenodd")},
                            {QStringLiteral("opacity"), 1},
                            {QStringLiteral("rotation"), 0},
                            {QStringLiteral("order"), double(i + 1)},
                            {QStringLiteral("fillEnabled"), !shape.centerline},
                            {QStringLiteral("stroke"), shape.fill},
                            // One traced pixel on the page.
                            {QStringLiteral("strokeWidth"), shape.centerline ? width / result.width : 0.0},
                            {QStringLiteral("strokeCap"), QStringLiteral("round")},
                        });
    }
    insertEntities(entities, kTraceLabel);
    // The command's outcome is read from the document: without the new page the transaction wasn't
    // taken, and the current page and selection stay as they are.
    if (!m_document.contains(pageID))
        return;
    choosePage(pageID, true);
    // Shape 0 exists, because a result without shapes was turned away at the start.
    select(selectionUnit(pageID + QStringLiteral("-colour-0"), false));
    setInspectorSection(QStringLiteral("Design"));
}

// Has the engine work out the changes that put the trace over the placed image, then applies them
// as one transaction. The source is the image node the trace belongs to, compared below with the
// document's current one. Throws BrevantError when the image differs or no paths come out.
void EditorModel::insertPlacedTrace(const TraceResult& result, const QString& id, const QJsonObject& source)
{
    const BrevantError changed(QStringLiteral("The image changed. Select it and vectorise again."));
    // The selection must still be exactly this image, and the title test is repeated because a
    // lock, a hidden frame or another page since then would forbid the edit. That test also
    // accepts a text node, hence the check of the kind below.
    if (m_selectionIDs != IdSet{id} || !vectoriseTitle(m_selectionIDs))
        throw changed;
    const auto it = m_document.constFind(id);
    // Compares the whole node, so any changed value counts: an image moved from x 10 to x 12 is
    // refused, as its trace would land by outdated values.
    if (it == m_document.constEnd() || text(it->toObject(), kKind) != u"image" || it->toObject() != source)
        throw changed;

    // A key the image lacks is left out and not sent as null.
    QJsonObject placement;
    for (const char* key : kPlacementKeys)
        if (const auto value = source.constFind(L1(key)); value != source.constEnd())
            placement.insert(value.key(), *value);
    // The id is chosen here and given to the engine, so that the new node can be looked up and
    // selected after the transaction.
    const QString output = ChangeList::newID();
    const QJsonObject reply = m_session->vector(QJsonObject{
        {QStringLiteral("operation"), QStringLiteral("placedTrace")},
        {QStringLiteral("source"), placement},
        {QStringLiteral("id"), id},
        {QStringLiteral("output"), output},
        {QStringLiteral("trace"), QJsonObject{{QStringLiteral("width"), result.width},
                                              {QStringLiteral("height"), result.height},
                                              {QStringLiteral("shapes"), shapeList(result)}}},
    });
    // Serves both failures: a reply without a usable change list, and a transaction that left no
    // output node.
    const BrevantError failed(QStringLiteral("Could not create paths."));
    const std::optional<QJsonArray> changes = ChangeList::objects(reply.value(L1("changes")));
    if (!changes)
        throw failed;
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                        {QStringLiteral("label"), kTraceLabel},
                        {QStringLiteral("changes"), *changes}});
    // A refused transaction changed nothing: the panel must not close as if it had.
    if (!m_document.contains(output))
        throw failed;
    select(selectionUnit(output, false));
    setInspectorSection(QStringLiteral("Design"));
}

} // namespace brevant
