/*
 * Drives a CanvasView over an EditorModel through its context menu, its edit commands and its page
 * drops. A test builds a Canvas, acts on the view at points given in page coordinates, then reads
 * the outcome back from the model: the selection, the document's entries, the page rectangles or
 * the undo label. Counts and rectangles are taken before an edit and compared afterwards, so those
 * checks do not depend on the fixture's exact contents.
 */
#include "canvas/CanvasView.h"

#include "CanvasTestSupport.h"
#include "model/ModelFixtures.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <gtest/gtest.h>

#include <memory>

using namespace brevant;
using namespace brevant::test;

namespace {

// The model is declared before the view, so the view, which holds a pointer to it, is destroyed
// first.
struct Canvas {
    EditorModel model;
    CanvasView view{whitePictures()};

    explicit Canvas(const QByteArray& file = documentFile(kGestureDocument)) : model(file)
    {
        view.resize(900, 700);
        model.choosePage(QStringLiteral("p1"), false);
        view.setModel(&model);
        view.synchronise();
        // At zoom 1 a page unit equals a view unit, so distances in the tests can be read
        // directly.
        view.setZoom(1, QPointF(0, 0));
        framesSettled(view);
        QCoreApplication::processEvents();
        view.presentViewport();
    }
    // Origin and zoom are read on each call: at(30, 30) is 30 units from the page origin at zoom 1
    // and would be 60 at zoom 2.
    QPointF at(double x, double y) const { return view.pageOrigin() + QPointF(x, y) * view.zoom(); }
    int count(const char* kind)
    {
        int n = 0;
        // One local object supplies both begin() and end(), and outlives the loop. Deleted entries
        // can remain in the document with a flag, so the loop skips them.
        const QJsonObject document = model.document();
        for (auto it = document.begin(); it != document.end(); ++it)
            n += it->toObject().value(u"kind").toString() == QLatin1StringView(kind)
                 && !it->toObject().value(u"deleted").toBool();
        return n;
    }
};

// Keeps the menu's order, so an index in this list is also an index into menu.actions(). An action
// without data gives an empty string.
QStringList ids(QMenu& menu)
{
    QStringList out;
    for (QAction* action : menu.actions())
        out << action->data().toString();
    return out;
}

} // namespace

TEST(CanvasContextMenu, SelectsTheUnitUnderThePointAndPerformsItsEntries)
{
    Canvas canvas;
    canvas.model.select(IdSet{QStringLiteral("a"), QStringLiteral("b")});
    std::unique_ptr<QMenu> menu(canvas.view.contextMenu(canvas.at(30, 30)));
    ASSERT_TRUE(menu);
    EXPECT_EQ(canvas.model.selectionIDs(), (IdSet{QStringLiteral("a"), QStringLiteral("b")}))
        << "a selected node keeps the selection";

    // With only b selected, opening the menu over a must replace the selection instead of adding
    // to it.
    canvas.model.select(QStringLiteral("b"));
    menu.reset(canvas.view.contextMenu(canvas.at(30, 30)));
    EXPECT_EQ(canvas.model.selectionIDs(), IdSet{QStringLiteral("a")});
    QStringList entries = ids(*menu);
    for (const ContextAction& action : canvas.model.contextActions())
        EXPECT_TRUE(entries.contains(action.id));
    // indexOf gives -1 for a missing entry, and the assertion stops the test before that reaches
    // at().
    const int index = int(entries.indexOf(QStringLiteral("delete")));
    ASSERT_GE(index, 0);
    menu->actions().at(index)->trigger();
    // Deletion may flag the entry or drop its key. A dropped key reads as false in the first half,
    // hence the second.
    EXPECT_TRUE(canvas.model.document().value(u"a").toObject().value(u"deleted").toBool()
                || !canvas.model.document().contains(u"a"));

    menu.reset(canvas.view.contextMenu(canvas.at(150, 100)));
    EXPECT_TRUE(ids(*menu).contains(QStringLiteral("selectAll"))) << "the empty canvas's entries";
}

TEST(CanvasContextMenu, AReadOnlyDocumentOffersOnlySelectAll)
{
    Canvas canvas;
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    canvas.model.setLive(viewer);
    ASSERT_TRUE(canvas.model.readOnly());
    std::unique_ptr<QMenu> menu(canvas.view.contextMenu(canvas.at(150, 100)));
    ASSERT_TRUE(menu);
    // Comparing for equality checks both directions: selectAll must be enabled and the other
    // entries disabled.
    for (QAction* action : menu->actions())
        EXPECT_EQ(action->isEnabled(), action->data().toString() == u"selectAll") << action->text().toStdString();
}

TEST(CanvasClipboard, CopyAndPasteGoThroughTheClipboardAndAreValidated)
{
    Canvas canvas;
    EXPECT_FALSE(canvas.view.canPerform(CanvasView::EditCommand::copy)) << "nothing selected";
    EXPECT_TRUE(canvas.view.canPerform(CanvasView::EditCommand::selectAll));
    canvas.model.select(QStringLiteral("a"));
    ASSERT_TRUE(canvas.view.canPerform(CanvasView::EditCommand::copy));
    canvas.view.perform(CanvasView::EditCommand::copy);
    EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());
    // Checked after the copy, which has just put text on the clipboard.
    ASSERT_TRUE(canvas.view.canPerform(CanvasView::EditCommand::paste));
    const int rects = canvas.count("rect");
    canvas.view.perform(CanvasView::EditCommand::paste);
    EXPECT_EQ(canvas.count("rect"), rects + 1);
    canvas.view.perform(CanvasView::EditCommand::selectAll);
    // Holds only if the selection has as many units as there are live rects, the pasted one
    // included.
    EXPECT_EQ(canvas.model.selectionIDs().size(), rects + 1);
}

TEST(CanvasDrop, APageFromThisDocumentsPageListMovesAndOneFromElsewhereIsRefused)
{
    Canvas canvas;
    // Plain QObjects are enough, because the source is told apart by its identity.
    QObject pageList, otherList;
    canvas.view.setPageList(&pageList);
    QMimeData data;
    data.setText(QStringLiteral("brevant-page:p2"));
    const QRectF before = canvas.model.canvasPages().value(QStringLiteral("p2"));
    const QRectF current = canvas.model.canvasPages().value(QStringLiteral("p1"));

    // The payload is valid here, so the refusal comes from the source alone, whether foreign or
    // null.
    EXPECT_EQ(canvas.view.dropAction(data, &otherList, false), std::nullopt);
    EXPECT_EQ(canvas.view.dropAction(data, nullptr, false), std::nullopt);
    EXPECT_FALSE(canvas.view.drop(data, &otherList, canvas.at(0, 400), false));
    EXPECT_EQ(canvas.model.canvasPages().value(QStringLiteral("p2")), before);

    EXPECT_EQ(canvas.view.dropAction(data, &pageList, false), Qt::MoveAction);
    EXPECT_EQ(canvas.view.dropAction(data, &pageList, true), Qt::CopyAction);
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    // The reverse case: the right source, but text that names no page.
    EXPECT_EQ(canvas.view.dropAction(text, &pageList, false), std::nullopt);

    // The drop point becomes the page's top left corner: 600 below p1's origin at zoom 1 gives
    // current.top() + 600.
    ASSERT_TRUE(canvas.view.drop(data, &pageList, canvas.at(0, 600), false));
    const QRectF moved = canvas.model.canvasPages().value(QStringLiteral("p2"));
    EXPECT_NEAR(moved.left(), current.left(), 1e-6);
    EXPECT_NEAR(moved.top(), current.top() + 600, 1e-6);
    EXPECT_EQ(canvas.model.undoLabel(), QStringLiteral("Move page"));

    const int pages = canvas.count("page");
    ASSERT_TRUE(canvas.view.drop(data, &pageList, canvas.at(500, 600), true));
    EXPECT_EQ(canvas.count("page"), pages + 1);
    EXPECT_EQ(canvas.model.undoLabel(), QStringLiteral("Duplicate page"));
}
