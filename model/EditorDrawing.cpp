// Shapes, frames and text frames drawn on the canvas.
#include "model/EditorModel.h"
#include "core/ChangeList.h"

#include <QUuid>

namespace brevant {

namespace {

// Doubles as the list of tools that draw: insertDrawing() rejects a gesture whose tool has no
// title here.
std::optional<QString> toolTitle(EditorTool tool)
{
    switch (tool) {
    case EditorTool::frame: return QStringLiteral("Frame");
    case EditorTool::rect: return QStringLiteral("Rectangle");
    case EditorTool::ellipse: return QStringLiteral("Oval");
    case EditorTool::text: return QStringLiteral("Text");
    default: return std::nullopt;
    }
}

} // namespace

// Builds the values of one node without submitting anything. The rectangle is a parameter because
// a grid calls this once for each cell, not with the whole drag.
QJsonObject EditorModel::drawingNode(const DrawingGesture& gesture, const QRectF& rect, double order)
{
    const EditorTool tool = gesture.tool;
    QJsonObject node{{QStringLiteral("kind"), tool == EditorTool::ellipse ? QStringLiteral("ellipse")
                                              : tool == EditorTool::text  ? QStringLiteral("text")
                                                                          : QStringLiteral("rect")},
                     {QStringLiteral("page"), m_pageID},
                     {QStringLiteral("name"), toolTitle(tool).value_or(QString())},
                     {QStringLiteral("x"), rect.x()},
                     {QStringLiteral("y"), rect.y()},
                     {QStringLiteral("width"), rect.width()},
                     {QStringLiteral("height"), rect.height()},
                     {QStringLiteral("fill"), QStringLiteral("#F17D51")},
                     {QStringLiteral("opacity"), 1},
                     {QStringLiteral("rotation"), 0},
                     {QStringLiteral("order"), order}};
    // A frame is stored as a "rect" with a flag, and its white fill replaces the default set
    // above.
    if (tool == EditorTool::frame) {
        node.insert(QLatin1StringView("isFrame"), true);
        node.insert(QLatin1StringView("clipContents"), true);
        node.insert(QLatin1StringView("fill"), QStringLiteral("#FFFFFF"));
    }
    // The centre decides the parent, so cells of one grid can end up in different frames.
    if (const std::optional<QString> frame = frameAt(rect.center()))
        node.insert(QLatin1StringView("parentFrame"), *frame);
    if (tool == EditorTool::text) {
        const QJsonObject columns = gesture.textFrameSettings();
        for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
            node.insert(it.key(), *it);
        node.insert(QLatin1StringView("text"), QString());
        node.insert(QLatin1StringView("font"), QStringLiteral("DM Sans"));
        node.insert(QLatin1StringView("weight"), 400);
        // The font size follows the drawn height within limits: a height of 40 gives 24, a height
        // of 10 is raised to 12 and a height of 100 is held at 36.
        node.insert(QLatin1StringView("size"), std::clamp(rect.height() * 0.6, 12.0, 36.0));
        node.insert(QLatin1StringView("leading"), 1.2);
        node.insert(QLatin1StringView("spacing"), 0);
        node.insert(QLatin1StringView("fill"), QStringLiteral("#203B30"));
    }
    return node;
}

// Turns a finished drag into one node or a grid of nodes, selects the result and returns its id,
// the first cell's for a grid. Nothing is returned if the drag is too small, belongs to another
// page or does not reach the document.
std::optional<QString> EditorModel::insertDrawing(const DrawingGesture& gesture, double zoom)
{
    const std::optional<QString> title = toolTitle(gesture.tool);
    if (readOnly() || gesture.pageID != m_pageID || !title || !gesture.canCommit(zoom))
        return std::nullopt;
    const QRectF rect = gesture.rect();
    const QString id = ChangeList::newID();
    const double base = nextLayerOrder();

    // Text is excluded because the arrow keys set its column count instead of the grid, so it
    // makes a single node.
    if (gesture.tool != EditorTool::text && gesture.grid.columns * gesture.grid.rows >= 2) {
        const QList<QRectF> cells = gesture.grid.cells(rect);
        // The cells share one size test: if the first is under one page unit either way, the whole
        // grid is dropped.
        if (cells.isEmpty() || cells.first().width() < 1 || cells.first().height() < 1)
            return std::nullopt;
        QJsonArray changes;
        IdSet made;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            // The first cell takes the id made above, so one lookup after the command shows
            // whether the transaction was applied.
            const QString cellID = i == 0 ? id : ChangeList::newID();
            made.insert(cellID);
            // Orders continue upwards from the base: with a base of 7, three cells get 7, 8 and 9.
            const QJsonObject node = drawingNode(gesture, cells.at(i), base + double(i));
            for (auto it = node.constBegin(); it != node.constEnd(); ++it)
                changes.append(QJsonObject{
                    {QStringLiteral("id"), cellID}, {QStringLiteral("key"), it.key()}, {QStringLiteral("value"), *it}});
        }
        command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                            {QStringLiteral("label"), QStringLiteral("Draw grid")},
                            {QStringLiteral("changes"), changes}});
        if (!m_document.contains(id))
            return std::nullopt;
        select(made);
        setTool(EditorTool::select);
        return id;
    }

    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("add")},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("values"), drawingNode(gesture, rect, base)},
                        {QStringLiteral("label"), QStringLiteral("Draw ") + title->toLower()}});
    if (!m_document.contains(id))
        return std::nullopt;
    select(selectionUnit(id, false));
    // A text frame goes straight into typing, while other shapes return to the select tool.
    if (gesture.tool == EditorTool::text)
        beginTextEditing(id, false);
    else
        setTool(EditorTool::select);
    return id;
}

} // namespace brevant
