/*
 * Turns page drags and file drops on the canvas into model changes, and also builds the context
 * menu and routes the edit commands. A drag is classified first by its text prefix: a page id from
 * the view's own page list goes through placeCanvasPage(), while local files go to the image
 * import. dropAction() makes that decision without changing anything, so the hover events can call
 * it repeatedly before drop() acts. The remaining drop code converts view points to page or canvas
 * points with m_origin and m_zoom, which follow the current page, so a change of page has to be
 * synchronised before a point is converted.
 */
#include "canvas/CanvasView.h"

#include "canvas/InPlaceTextEditor.h"
#include "canvas/PageDrag.h"
#include "canvas/ShapeDrops.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMenu>
#include <QMimeData>
#include <QUuid>

#include <algorithm>

namespace brevant {

namespace {

// Dragged text that starts with this prefix names a page; what follows the prefix is the page's
// id.
const QLatin1StringView kPagePrefix("brevant-page:");

// Gives the page id carried by a drag, or nothing when the text is absent or lacks the prefix. A
// bare prefix still counts as a page drag, with an empty id, so callers must test the optional and
// not the string.
std::optional<QString> draggedPage(const QMimeData& data)
{
    if (!data.hasText())
        return std::nullopt;
    const QString text = data.text();
    if (!text.startsWith(kPagePrefix))
        return std::nullopt;
    return text.mid(kPagePrefix.size());
}

// The dropped files on this machine; remote addresses are never fetched.
QList<QUrl> localFiles(const QMimeData& data)
{
    QList<QUrl> files;
    if (!data.hasUrls())
        return files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            files.append(url);
    return files;
}

} // namespace

// Returns the id to treat as the placed page, or nothing when the view mode, a read-only model, a
// locked or missing page, or a session error prevents it. The point is the wanted position in
// canvas coordinates, not in those of a page.
std::optional<QString> placeCanvasPage(EditorModel& model, const QString& id, QPointF point, bool duplicate)
{
    if (model.documentViewMode() != DocumentViewMode::canvas || model.readOnly())
        return std::nullopt;
    const QJsonValue page = model.document().value(id);
    if (!page.isObject() || flag(page.toObject(), QLatin1StringView("locked")))
        return std::nullopt;
    // A move keeps the id, so the presence check and the page choice at the end serve both cases
    // with the same variable.
    const QString newID = duplicate ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : id;
    QJsonObject reply;
    try {
        reply = model.session().pasteboard(
            QJsonObject{{QStringLiteral("operation"), duplicate ? QStringLiteral("copy") : QStringLiteral("move")},
                        {QStringLiteral("document"), model.document()},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("newID"), newID},
                        {QStringLiteral("x"), point.x()},
                        {QStringLiteral("y"), point.y()}});
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return std::nullopt;
    }
    const QJsonArray changes = reply.value(QLatin1StringView("changes")).toArray();
    // An empty list, or one holding anything but objects, sends no command. The original id is
    // still returned, so the caller counts the drop as handled.
    if (changes.isEmpty()
        || !std::all_of(changes.begin(), changes.end(), [](const QJsonValue& c) { return c.isObject(); }))
        return id;
    model.command(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("transaction")},
        {QStringLiteral("label"), duplicate ? QStringLiteral("Duplicate page") : QStringLiteral("Move page")},
        {QStringLiteral("changes"), changes}});
    // The outcome of the command is read from the document itself: if the new id did not arrive
    // there, there is no page to choose.
    if (!model.document().contains(newID))
        return std::nullopt;
    model.choosePage(newID, false);
    return newID;
}

// Context menu ---------------------------------------------------------------------------

QMenu* CanvasView::contextMenu(QPointF point)
{
    EditorModel* model = m_model.data();
    if (!model || model->pixelEditor())
        return nullptr;
    // A page title wins over a node at the same point. A node that is already selected leaves the
    // selection alone, so the menu acts on all of it; an unselected one replaces the selection
    // with its unit first.
    if (const std::optional<QString> page = pageAt(point, true)) {
        if (*page != model->pageID()) {
            model->choosePage(*page, false);
            synchronise();
        }
        model->select(IdSet{});
        model->setSelectedPageID(*page);
    } else if (const std::optional<QString> hit = hitTestNode(point); hit && !model->selectionIDs().contains(*hit)) {
        model->select(model->selectionUnit(*hit, false));
    }
    auto* menu = new QMenu(this);
    const bool readOnly = model->readOnly();
    for (const ContextAction& entry : model->contextActions()) {
        QAction* action = menu->addAction(entry.title);
        action->setData(entry.id);
        action->setEnabled(!readOnly || entry.id == u"selectAll");
        // The id is captured by value because the entry is gone once the loop moves on, and the
        // model is tested again because it may have gone away while the menu was open.
        connect(action, &QAction::triggered, this, [this, id = entry.id] {
            if (m_model)
                m_model->contextAction(id);
            synchronise();
        });
    }
    return menu;
}

void CanvasView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = contextMenu(event->pos());
    if (!menu)
        return;
    // The menu is a child of the view, so without this attribute every closed menu would stay
    // alive until the view is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// Edit commands --------------------------------------------------------------------------

bool CanvasView::canPerform(EditCommand command)
{
    EditorModel* model = m_model.data();
    // An active text editor answers for every command, so the artwork selection is not consulted
    // while text is being edited; perform() branches on the same condition.
    if (m_textEditor && m_textEditor->active()) {
        switch (command) {
        case EditCommand::copy:
        case EditCommand::cut: return m_textEditor->canCopy();
        case EditCommand::paste: return m_textEditor->canPaste();
        case EditCommand::selectAll: return true;
        }
    }
    switch (command) {
    case EditCommand::copy: return model && model->canCopyArtwork();
    case EditCommand::cut: return model && model->canCutArtwork();
    case EditCommand::paste: return model && model->canPasteArtwork();
    case EditCommand::selectAll: return true;
    }
    return false;
}

void CanvasView::perform(EditCommand command)
{
    EditorModel* model = m_model.data();
    if (m_textEditor && m_textEditor->active()) {
        switch (command) {
        case EditCommand::copy: m_textEditor->copy(); return;
        case EditCommand::cut: m_textEditor->cut(); return;
        case EditCommand::paste: m_textEditor->paste(); return;
        case EditCommand::selectAll: m_textEditor->selectAll(); return;
        }
    }
    switch (command) {
    case EditCommand::copy:
    case EditCommand::cut:
        if (model)
            model->copyArtworkSelection(command == EditCommand::cut);
        break;
    case EditCommand::paste:
        if (model)
            model->pasteArtworkSelection(std::nullopt, false);
        break;
    case EditCommand::selectAll:
        if (model)
            model->selectAll();
        scheduleFrame();
        break;
    }
}

// Drops ----------------------------------------------------------------------------------

std::optional<Qt::DropAction> CanvasView::dropAction(const QMimeData& data, const QObject* source, bool option)
{
    EditorModel* model = m_model.data();
    if (!model || model->readOnly() || model->isImageDocument() || model->pixelEditor())
        return std::nullopt;
    // Page ids are only meaningful within one document: the drag must come from its page list.
    if (draggedPage(data) && source && source == m_pageList.data()) {
        if (model->documentViewMode() != DocumentViewMode::canvas)
            return std::nullopt;
        return option ? Qt::CopyAction : Qt::MoveAction;
    }
    // A page drag from any other source also arrives here, and is accepted only if it carries
    // local files as well.
    if (!localFiles(data).isEmpty())
        return Qt::CopyAction;
    return std::nullopt;
}

// Keeps the highlighted target shape in step with the pointer. Only a single file can go into a
// shape; anything else clears the highlight, and the repaint runs in both cases so that an old
// highlight disappears.
std::optional<ShapeDropTarget> CanvasView::updateShapeDrop(const QMimeData* data, QPointF point)
{
    EditorModel* model = m_model.data();
    std::optional<ShapeDropTarget> target;
    if (model && data && !draggedPage(*data) && localFiles(*data).size() == 1)
        target = m_shapeDrop.update(*model, point, pageAt(point, false), m_origin, m_zoom);
    else
        m_shapeDrop.clear();
    update();
    return target;
}

bool CanvasView::drop(const QMimeData& data, const QObject* source, QPointF point, bool option)
{
    EditorModel* model = m_model.data();
    const std::optional<QString> page = draggedPage(data);
    if (model && !page && dropAction(data, source, option)) {
        const QList<QUrl> files = localFiles(data);
        m_shapeDrop.clear();
        // The page under the point becomes current before the target is looked up, because the
        // conversion below relies on m_origin belonging to that page.
        if (const std::optional<QString> under = pageAt(point, false); under && *under != model->pageID()) {
            model->choosePage(*under, false);
            synchronise();
        }
        std::optional<ShapeDropTarget> target;
        if (files.size() == 1)
            if (const std::optional<QString> under = pageAt(point, false))
                target = imageDropTarget(*model, (point - m_origin) / m_zoom, *under);
        // A failed import is reported through the model, yet the drop still returns true, since
        // the files were recognised and dealt with here.
        try {
            dropImages(*model, files, target);
        } catch (const BrevantError& error) {
            model->setErrorMessage(error.message());
        }
        synchronise();
        return true;
    }
    if (!model || !page || !source || source != m_pageList.data())
        return false;
    const QHash<QString, QRectF> pages = model->canvasPages();
    const auto current = pages.constFind(model->pageID());
    if (current == pages.constEnd())
        return false;
    // From view to canvas: with origin (100, 50), zoom 2 and the current page at (1000, 0), the
    // view point (300, 250) is (100, 100) on the page and (1100, 100) on the canvas.
    const QPointF at = (point - m_origin) / m_zoom + current->topLeft();
    const bool placed = placeCanvasPage(*model, *page, at, option).has_value();
    if (placed)
        synchronise();
    return placed;
}

void CanvasView::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void CanvasView::dragMoveEvent(QDragMoveEvent* event)
{
    // The modifier is read on each event, so pressing or releasing Alt during a page drag switches
    // between copying and moving.
    const bool option = QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
    if (const std::optional<Qt::DropAction> action = dropAction(*event->mimeData(), event->source(), option)) {
        event->setDropAction(*action);
        event->accept();
        updateShapeDrop(event->mimeData(), event->position());
    } else {
        m_shapeDrop.clear();
        event->ignore();
    }
}

void CanvasView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_shapeDrop.clear();
    update();
    event->accept();
}

void CanvasView::dropEvent(QDropEvent* event)
{
    const bool option = QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
    const bool files = !draggedPage(*event->mimeData());
    if (drop(*event->mimeData(), event->source(), event->position(), option)) {
        // Files are reported as copied whatever the modifier; only a page dropped without Alt is
        // reported as moved.
        event->setDropAction(files || option ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace brevant
