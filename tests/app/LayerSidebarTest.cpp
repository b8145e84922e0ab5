/*
 * Drives the layer sidebar, its add menus, the components menu and the page list against an
 * EditorModel built from small JSON documents, then checks both what the widgets show and what the
 * model records. What a menu offers depends on panels registered through static functions, so
 * tests set that shared state before building a widget and use scope guards to put it back. The
 * thumbnail tests pass in their own drawing function to count renders. It runs on another thread,
 * so they wait with spinUntil before checking results, and guard what the function writes with
 * atomics and a mutex.
 */
#include "app/LayerSidebar.h"

#include "app/ComponentBrowser.h"

#include "AppTestSupport.h"
#include "app/EditorSheets.h"
#include "app/EditorSplit.h"
#include "app/PageList.h"
#include "app/PageSetupSheet.h"
#include "canvas/ImagePlacement.h"
#include "model/FeatureState.h"
#include "render/PageRenderer.h"

#include <QAction>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

#include <mutex>

#include <atomic>

using namespace brevant;
using namespace brevant::test;

namespace {

// Flattens a menu to one list, with "-" for a separator, so a single comparison covers the
// wording, the order and the grouping. The text is the raw action text, with any "&&" escapes
// still in it.
QStringList titles(QMenu* menu)
{
    QStringList out;
    for (QAction* action : menu->actions())
        out.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// A bare widget is enough wherever a test needs a panel factory but not its contents. The parent
// owns the widget.
QWidget* panel(EditorModel*, QWidget* parent) { return new QWidget(parent); }

// Thumbnails that are never drawn.
PageThumbnailRenderer& noThumbnails()
{
    // A function-local static: one renderer is shared by all callers and lives until the program
    // ends, so it outlasts the lists that are given it.
    static PageThumbnailRenderer renderer(
        [](const QJsonObject&, const QString&, double) { return PageThumbnailStore::Picture{}; });
    return renderer;
}

// Whether the page setup sheet is registered while the test runs; as before afterwards.
class SheetBuilt {
public:
    // The initializer reads the registration before the body changes it; the destructor depends on
    // that order.
    explicit SheetBuilt(bool built) : m_was(EditorSheets::has(SheetKind::pageSetup))
    {
        if (built)
            PageSetupPanel::install();
        else
            EditorSheets::unregisterPanel(SheetKind::pageSetup);
    }
    ~SheetBuilt()
    {
        // Only presence is remembered, not which factory was there: a sheet that was registered
        // comes back as PageSetupPanel, whatever a test registered in between.
        if (m_was)
            PageSetupPanel::install();
        else
            EditorSheets::unregisterPanel(SheetKind::pageSetup);
    }

private:
    bool m_was;
};

} // namespace

TEST(LayerSidebar, ShowsTheRasterPanelTheComponentsOrThePagesOverTheLayers)
{
    LayerSidebar::setRasterLayersPanel(panel);
    // Declared before the model and the sidebar, so it runs after both are destroyed and the
    // factory stays set for the sidebar's whole life.
    const auto clean = qScopeGuard([] { LayerSidebar::setRasterLayersPanel({}); });
    EditorModel model(documentFile(kTwoPages));
    LayerSidebar sidebar(&model);
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::pagesAndLayers);
    EXPECT_EQ(sidebar.shownWidget(), sidebar.split());

    model.setShowComponentLibrary(true);
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::components);
    auto raster = std::make_shared<FakeRaster>();
    raster->nodeID = QStringLiteral("a");
    // The component library flag stays true here, so two modes compete. That is also why clearing
    // the pixel editor below leads back to components and not to the pages.
    model.setPixelEditorValue(raster);
    // Painting wins over the component library.
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::raster);
    // findChildren searches recursively, so a count of 1 means the shown container holds just the
    // one bare widget made by panel().
    EXPECT_EQ(sidebar.shownWidget()->findChildren<QWidget*>().size(), 1);
    model.setPixelEditorValue(nullptr);
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::components);

    // The button has to clear the model's flag, not merely switch the view; the mode then follows
    // from the model.
    sidebar.backButton()->click();
    EXPECT_FALSE(model.showComponentLibrary());
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::pagesAndLayers);
    EXPECT_EQ(sidebar.backButton()->accessibleName(), QStringLiteral("Back to Pages and Layers"));
}

// Each change to the registered sheets is followed by a new LayerSidebar on the same model, so the
// expectations do not depend on an existing sidebar noticing the change.
TEST(LayerSidebar, TheAddMenusOfferWhatIsBuiltAndActOnTheCurrentPage)
{
    const SheetBuilt pageSetup(false);
    // Not offered until the New Image sheet is built (the application's services build it).
    EditorSheets::unregisterPanel(SheetKind::newImage);
    // Without the application's file dialog nothing offers to place images.
    ImagePlacements::setFileChooser({});
    EditorModel model(documentFile(kTwoPages));
    {
        LayerSidebar sidebar(&model);
        // The comparison is exact, so it also proves that neither New Image nor an entry for
        // placing images is present.
        EXPECT_EQ(titles(sidebar.layers()->addMenu()),
                  (QStringList{QStringLiteral("Draw Frame"), QStringLiteral("Draw Text Frame"),
                               QStringLiteral("Draw Rectangle"), QStringLiteral("Draw Oval"),
                               QStringLiteral("Adjustment layer")}));
        // Index 3 is "Draw Oval" in the list above; triggering it selects the ellipse tool.
        sidebar.layers()->addMenu()->actions().at(3)->trigger();
        EXPECT_EQ(model.tool(), EditorTool::ellipse);

        model.choosePage(QStringLiteral("p2"), false);
        const qsizetype before = model.pages().size();
        // The add-page items come first; the custom artboard only once the sheet is built.
        const QStringList pages = titles(sidebar.pages()->addMenu());
        // One add-page entry, a separator, three artboards, a separator and the duplex entry make
        // 7. This is an assertion because the lines below index into the list.
        ASSERT_EQ(pages.size(), 7);
        // Only the prefix is compared; what follows the dot is left open.
        EXPECT_TRUE(pages.first().startsWith(QStringLiteral("Add Page · "))) << qPrintable(pages.first());
        EXPECT_EQ(pages.mid(1), (QStringList{QStringLiteral("-"), QStringLiteral("Print Artboard"),
                                             QStringLiteral("SoMe Artboard"), QStringLiteral("Screen Artboard"),
                                             QStringLiteral("-"), QStringLiteral("Add reverse side (duplex)")}));
        sidebar.pages()->addMenu()->actions().last()->trigger();
        // The new page also becomes the current one, which is why the next line can read its side
        // through model.page().
        ASSERT_EQ(model.pages().size(), before + 1);
        EXPECT_EQ(model.page().value(QLatin1StringView("pageSide")).toString(), QStringLiteral("back"));
    }
    {
        PageSetupPanel::install();
        LayerSidebar sidebar(&model);
        const QStringList pages = titles(sidebar.pages()->addMenu());
        // The custom artboard joins the other three at index 5, before the second separator, and
        // takes the count from 7 to 8.
        ASSERT_EQ(pages.size(), 8);
        EXPECT_EQ(pages.at(5), QStringLiteral("Custom Artboard…"));
        sidebar.pages()->addMenu()->actions().at(5)->trigger();
        // newPageSetup tells setup for a page yet to be made from setup for an existing page; the
        // page list's context menu must leave it false.
        EXPECT_TRUE(model.newPageSetup());
        EXPECT_TRUE(model.showPageSetup());
        // The model outlives this block, so the sheet is closed and its panel unregistered before
        // the next sidebar is built on it.
        model.setShowPageSetup(false);
        EditorSheets::unregisterPanel(SheetKind::pageSetup);
    }
    // A bare panel will do, since only the menu entry and the recorded request are checked.
    EditorSheets::registerPanel(SheetKind::newImage, panel);
    const auto clean = qScopeGuard([] { EditorSheets::unregisterPanel(SheetKind::newImage); });
    LayerSidebar sidebar(&model);
    QMenu* menu = sidebar.layers()->addMenu();
    ASSERT_EQ(menu->actions().last()->text(), QStringLiteral("New Image…"));
    menu->actions().last()->trigger();
    EXPECT_TRUE(featureState<SheetRequests>(model).showNewImage());
}

TEST(LayerSidebar, TheComponentsMenuInsertsInstancesAndOpensTheLibraryOnceItExists)
{
    EditorModel model(documentFile(kTwoPages));
    // Without a library panel there is nothing to browse.
    LayerSidebar::setComponentBrowser({});
    // Runs on every exit from the test, including a failed assertion, so the component browser is
    // installed again afterwards.
    const auto restore = qScopeGuard([] { ComponentBrowser::install(); });
    {
        ComponentLibraryMenu menu(&model);
        menu.rebuild();
        // With no component and no browser the menu still holds one entry, a disabled hint, rather
        // than being empty.
        EXPECT_EQ(titles(menu.menu()), QStringList{QStringLiteral("Create a component from a selection")});
        EXPECT_FALSE(menu.menu()->actions().at(0)->isEnabled());
    }
    // One main component with a single child. Its name contains an ampersand to exercise the
    // escaping of menu text.
    EditorModel withMain(documentFile(R"({
      "p1": {"kind": "page", "width": 500, "height": 400, "order": 0},
      "main": {"kind": "rect", "page": "p1", "isFrame": true, "isGroup": true, "componentRole": "main",
               "name": "Salt & Pepper", "width": 50, "height": 50, "order": 1},
      "face": {"kind": "rect", "page": "p1", "parentFrame": "main", "width": 50, "height": 50, "order": 2}
    })"));
    ComponentBrowser::install();
    ComponentLibraryMenu menu(&withMain);
    menu.rebuild();
    // Qt reads a single "&" in action text as a mnemonic marker, so a literal one must be doubled:
    // "Salt & Pepper" becomes "Salt && Pepper".
    EXPECT_EQ(titles(menu.menu()), (QStringList{QStringLiteral("Browse Components\u2026"), QStringLiteral("-"),
                                                QStringLiteral("Salt && Pepper")}));
    menu.menu()->actions().at(2)->trigger();
    // The undo label shows that the insertion was recorded as a step the user can undo.
    EXPECT_EQ(withMain.undoLabel(), QStringLiteral("Insert component instance"));
    menu.menu()->actions().at(0)->trigger();
    // Browsing must show the sidebar as well as choose the library, or the library would be
    // selected inside a hidden sidebar.
    EXPECT_TRUE(withMain.showSidebar());
    EXPECT_TRUE(withMain.showComponentLibrary());
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    withMain.setLive(viewer);
    // Runs pending events so that an update that was queued rather than applied at once has
    // arrived before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu.isEnabled());
}

TEST(PageList, DragsTheExactPageTextOfAnyRow)
{
    EditorModel model(documentFile(kTwoPages));
    PageList list(&model, noThumbnails());
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.currentItem(), list.item(0));
    for (int row : {0, 1}) {
        // mimeData returns a new object that the caller owns. Row 1 is dragged while row 0 is
        // current, so the text must come from the item passed in.
        std::unique_ptr<QMimeData> data(list.mimeData({list.item(row)}));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->text(), row == 0 ? QStringLiteral("brevant-page:p1") : QStringLiteral("brevant-page:p2"));
        EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
    }
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("Poster"));
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("Untitled"));
    EXPECT_FALSE(list.acceptDrops());

    list.setCurrentItem(list.item(1));
    EXPECT_EQ(model.pageID(), QStringLiteral("p2"));
    // Clearing the selection must not stick: the row of the current page stays selected.
    list.clearSelection();
    EXPECT_EQ(list.selectedItems(), QList<QListWidgetItem*>{list.item(1)});
}

TEST(PageList, ThumbnailsRenderOffTheMainThreadAndAgainWhenTheirPageChanges)
{
    EditorModel model(documentFile(kTwoPages));
    std::atomic<int> renders = 0;
    std::atomic<bool> onMain = false;
    QThread* main = QThread::currentThread();
    std::mutex mutex;
    QStringList rendered;
    // Locals are destroyed in reverse order: the list, then this renderer, then the counters,
    // mutex and strings that the function captures by reference.
    PageThumbnailRenderer renderer([&](const QJsonObject& document, const QString& page, double scale) {
        ++renders;
        {
            std::lock_guard lock(mutex);
            rendered.append(page);
        }
        if (QThread::currentThread() == main)
            onMain = true;
        EXPECT_TRUE(document.contains(page));
        const QJsonObject node = document.value(page).toObject();
        // The scale comes from the caller. Page p1 is 200 by 100, so a scale of 0.96 gives the 192
        // by 96 picture expected below.
        QImage image(int(node.value(u"width").toDouble() * scale), int(node.value(u"height").toDouble() * scale),
                     QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::white);
        return PageThumbnailStore::Picture{image, true};
    });
    PageList list(&model, renderer);
    list.resize(240, 400);
    list.show();
    // Both pages' pictures, each rendered once, however the worker orders them.
    ASSERT_TRUE(spinUntil([&] {
        return !list.thumbnail(QStringLiteral("p1")).isNull() && !list.thumbnail(QStringLiteral("p2")).isNull()
               && list.thumbnailsPending() == 0;
    }));
    EXPECT_FALSE(onMain);
    EXPECT_EQ(renders, 2);
    // 192 pixels on the longer side, shown as a sheet within the row's box.
    EXPECT_EQ(list.thumbnail(QStringLiteral("p1")).size(), QSize(192, 96));
    // The sheet keeps the page's 2:1 shape: 200 by 100 scaled by 0.28 is 56 by 28.
    const QRectF sheet = PageThumbnailSheet::frame(QSizeF(200, 100), QRectF(QPointF(), PageList::kThumbnailBox));
    EXPECT_DOUBLE_EQ(sheet.width(), 56);
    EXPECT_DOUBLE_EQ(sheet.height(), 28);

    list.reload(); // the same revision: kept
    turn();
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(list.thumbnailsPending(), 0);
    model.patch(json(R"({"name": "Flyer"})"), QStringLiteral("p1"), QStringLiteral("Rename"));
    // A new name alone counts as a change to p1, so the count goes from 2 to 3.
    ASSERT_TRUE(spinUntil([&] { return renders == 3 && list.thumbnailsPending() == 0; }));
    turn();
    EXPECT_EQ(renders, 3) << "the other page's thumbnail is kept";
    EXPECT_EQ(rendered.last(), QStringLiteral("p1"));
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("Flyer"));
    EXPECT_FALSE(list.thumbnail(QStringLiteral("p2")).isNull());

    // Held (until the canvas shows its first frame), rows ask for nothing; released, they
    // ask for the newest revision.
    list.holdThumbnails();
    model.patch(json(R"({"name": "Leaflet"})"), QStringLiteral("p2"), QStringLiteral("Rename"));
    model.patch(json(R"({"name": "Card"})"), QStringLiteral("p2"), QStringLiteral("Rename"));
    // Row titles keep following the model while pictures are held; this waits for the second name
    // before the counts are checked.
    spinUntil([&] { return list.item(1)->text() == QStringLiteral("Card"); });
    turn();
    EXPECT_EQ(renders, 3);
    EXPECT_EQ(list.thumbnailsPending(), 0);
    list.releaseThumbnails();
    // Two edits were made while held, but the count rises only from 3 to 4: the revision in
    // between is never drawn.
    ASSERT_TRUE(spinUntil([&] { return renders == 4 && list.thumbnailsPending() == 0; }));
    turn();
    EXPECT_EQ(renders, 4);
    EXPECT_EQ(rendered.last(), QStringLiteral("p2"));
}

TEST(PageList, OnlyRowsInViewAskForTheirPicture)
{
    QJsonObject document;
    // Numbers are padded to two digits, giving p00 to p39, and order follows the same sequence, so
    // row i shows the page with number i.
    for (int i = 0; i < 40; ++i)
        document.insert(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')),
                        QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                    {QStringLiteral("width"), 100},
                                    {QStringLiteral("height"), 100},
                                    {QStringLiteral("order"), i}});
    EditorModel model(documentFile(document));
    std::atomic<int> renders = 0;
    PageThumbnailRenderer renderer([&](const QJsonObject&, const QString&, double) {
        ++renders;
        QImage image(2, 2, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::white);
        return PageThumbnailStore::Picture{image, true};
    });
    PageList list(&model, renderer);
    // The height is 214. At 68 a row, three rows take 204 and the last 10 show a strip of the
    // fourth, so p03 is drawn and p04 is not.
    list.resize(240, 3 * 68 + 10); // three rows and a part of the fourth
    ASSERT_EQ(list.count(), 40);
    turn();
    EXPECT_EQ(renders, 0) << "hidden, no row is in view";
    list.show();
    ASSERT_TRUE(spinUntil([&] { return renders == 4 && list.thumbnailsPending() == 0; }));
    EXPECT_FALSE(list.thumbnail(QStringLiteral("p03")).isNull());
    EXPECT_TRUE(list.thumbnail(QStringLiteral("p04")).isNull());

    list.scrollToBottom();
    ASSERT_TRUE(spinUntil([&] { return !list.thumbnail(QStringLiteral("p39")).isNull(); }));
    ASSERT_TRUE(spinUntil([&] { return list.thumbnailsPending() == 0; }));
    // Four renders at the top plus at most four at the bottom. A higher count would mean that rows
    // merely scrolled past were drawn too.
    EXPECT_LE(renders, 8);
    EXPECT_TRUE(list.thumbnail(QStringLiteral("p00")).isNull()) << "rows out of view let their picture go";
    // Back in view, the picture comes from the cache.
    const int before = renders;
    list.scrollToTop();
    ASSERT_TRUE(spinUntil([&] { return !list.thumbnail(QStringLiteral("p00")).isNull(); }));
    EXPECT_EQ(renders, before);
}

TEST(PageList, RowsShowThePageRenderersPicture)
{
    EditorModel model(documentFile(kTwoPages));
    // No drawing function is passed in, so the pixels checked below come from the renderer's own
    // default.
    PageThumbnailRenderer renderer;
    PageList list(&model, renderer);
    list.resize(240, 400);
    list.show();
    ASSERT_TRUE(spinUntil([&] { return !list.thumbnail(QStringLiteral("p1")).isNull(); }));
    const QImage image = list.thumbnail(QStringLiteral("p1"));
    EXPECT_EQ(image.size(), QSize(192, 96));
    // The red box at (10, 10) of a 200-wide page.
    EXPECT_EQ(image.pixelColor(15, 15).red(), 255);
    EXPECT_LT(image.pixelColor(15, 15).green(), 40);
    EXPECT_EQ(image.pixelColor(170, 85), QColor(Qt::white));
}

// The page as the renderer draws it at a scale, as the canvas's frame is.
QImage drawnPage(const QJsonObject& document, const QString& page, double scale)
{
    PageRenderer renderer;
    const std::optional<RenderImage> composed = renderer.composition(document, page, scale, false);
    // A page that cannot be composed yields a null image.
    return composed ? composed->toImage(composed->extent()) : QImage();
}

TEST(PageList, APictureDrawnElsewhereStandsInUntilTheNextRevision)
{
    EditorModel model(documentFile(kTwoPages));
    std::atomic<int> renders = 0;
    std::mutex mutex;
    QStringList rendered;
    PageThumbnailRenderer renderer([&](const QJsonObject& document, const QString& page, double scale) {
        ++renders;
        {
            std::lock_guard lock(mutex);
            rendered.append(page);
        }
        QImage image = drawnPage(document, page, scale).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        image.setDevicePixelRatio(2);
        return PageThumbnailStore::Picture{image, true};
    });
    PageList list(&model, renderer);
    list.resize(240, 400);
    // Must come before show(): otherwise the visible rows could ask for their pictures first, and
    // p1 would be drawn before the taken picture arrives.
    list.holdThumbnails();
    list.show();
    const QJsonObject document = model.renderDocument();
    const QString p1 = QStringLiteral("p1");
    // Pictures that are not the page at a thumbnail's size or more are refused.
    const struct {
        const char* what;
        QString page;
        QImage image;
    } refused[] = {
        {"null", p1, QImage()},
        {"smaller than a thumbnail", p1, drawnPage(document, p1, 0.5)},
        {"of another shape", p1, QImage(400, 400, QImage::Format_ARGB32_Premultiplied)},
        {"of no page", QStringLiteral("nowhere"), drawnPage(document, p1, 2)},
    };
    // For the 200 by 100 page, scale 0.5 gives 100 by 50, below the 192 by 96 thumbnail. The 400
    // by 400 image is large enough but square. The last image has the right size and shape, but
    // its page does not exist.
    for (const auto& picture : refused) {
        EXPECT_FALSE(list.takeThumbnail(picture.page, picture.image)) << picture.what;
        EXPECT_TRUE(list.thumbnail(picture.page).isNull()) << picture.what;
    }

    // Scale 2.5 gives 500 by 250, larger than a thumbnail, so it is accepted and reduced to 192 by
    // 96.
    ASSERT_TRUE(list.takeThumbnail(p1, drawnPage(document, p1, 2.5)));
    list.releaseThumbnails();
    ASSERT_TRUE(spinUntil([&] { return renders == 1 && list.thumbnailsPending() == 0; }));
    turn();
    EXPECT_EQ(renders, 1) << "only the page without a picture is drawn";
    EXPECT_EQ(rendered, QStringList{QStringLiteral("p2")});
    // Fetches the thumbnail anew on each call, so the same helper sees the picture after every
    // later edit.
    const auto colourAt = [&](int x, int y) { return list.thumbnail(p1).pixelColor(x, y); };
    ASSERT_EQ(list.thumbnail(p1).size(), QSize(192, 96));
    // The taken picture must have the same ratio as the pictures this test's renderer returns, so
    // one can replace the other at the same displayed size.
    EXPECT_EQ(list.thumbnail(p1).devicePixelRatio(), 2);
    // The red box at (10, 10) to (60, 50) of the 200-wide page, scaled down.
    EXPECT_EQ(colourAt(30, 30), QColor(Qt::red));
    EXPECT_EQ(colourAt(170, 85), QColor(Qt::white));

    // An edit draws the page again; until its picture comes the taken one shows, and
    // undoing the edit draws it once more.
    model.patch(json(R"({"fill": "#0000FF"})"), QStringLiteral("a"), QStringLiteral("Fill"));
    // Checked before waiting for the new render: the edit alone must not blank the row.
    EXPECT_FALSE(list.thumbnail(p1).isNull());
    ASSERT_TRUE(spinUntil([&] { return renders == 2 && list.thumbnailsPending() == 0; }));
    EXPECT_EQ(rendered.last(), p1);
    EXPECT_EQ(colourAt(30, 30), QColor(Qt::blue));
    model.undo();
    // Undo restores the old content, yet the count goes from 2 to 3: the taken picture is not
    // brought back.
    ASSERT_TRUE(spinUntil([&] { return renders == 3 && list.thumbnailsPending() == 0; }));
    EXPECT_EQ(colourAt(30, 30), QColor(Qt::red));
    EXPECT_EQ(colourAt(170, 85), QColor(Qt::white));
}

TEST(PageList, TheContextMenuActsOnItsRowsPage)
{
    const SheetBuilt pageSetup(false);
    EditorModel single(documentFile(R"({"p1": {"kind": "page", "width": 10, "height": 10, "order": 0}})"));
    PageList alone(&single, noThumbnails());
    // The menu has no parent, so the unique_ptr owns it.
    std::unique_ptr<QMenu> only(alone.contextMenu(QStringLiteral("p1"), nullptr));
    // The last entry is Delete Page; it is disabled because this is the document's only page.
    EXPECT_FALSE(only->actions().last()->isEnabled());

    EditorModel model(documentFile(kTwoPages));
    PageList list(&model, noThumbnails());
    // The menu is asked for p2 while p1 is current, so its actions must use the page they were
    // given and not the current one.
    std::unique_ptr<QMenu> menu(list.contextMenu(QStringLiteral("p2"), nullptr));
    // Page setup is offered only once its sheet is built.
    EXPECT_EQ(titles(menu.get()), (QStringList{QStringLiteral("Duplicate Page"), QStringLiteral("Add Reverse Side"),
                                               QStringLiteral("-"), QStringLiteral("Delete Page")}));
    EXPECT_TRUE(menu->actions().last()->isEnabled());
    menu->actions().first()->trigger();
    EXPECT_EQ(model.pages().size(), 3);
    // The copy gets an id of its own and becomes the current page. Its width of 300 shows that it
    // was made from p2, since p1 is 200 wide.
    EXPECT_NE(model.pageID(), QStringLiteral("p1"));
    EXPECT_NE(model.pageID(), QStringLiteral("p2"));
    EXPECT_EQ(model.page().value(QLatin1StringView("width")).toDouble(), 300);
    turn();
    EXPECT_EQ(list.currentItem()->text(), model.page().value(QLatin1StringView("name")).toString());

    EditorSheets::registerPanel(SheetKind::pageSetup, panel);
    // Destroyed before pageSetup, so the bare panel is removed first and the earlier registration
    // is restored last.
    const auto clean = qScopeGuard([] { EditorSheets::unregisterPanel(SheetKind::pageSetup); });
    // Set beforehand so that the false expected below proves the action clears it. The current
    // page is still the copy, so the action must also switch to p2.
    model.setNewPageSetup(true);
    std::unique_ptr<QMenu> setup(list.contextMenu(QStringLiteral("p2"), nullptr));
    ASSERT_EQ(setup->actions().first()->text(), QStringLiteral("Page Setup…"));
    setup->actions().first()->trigger();
    EXPECT_EQ(model.pageID(), QStringLiteral("p2"));
    EXPECT_FALSE(model.newPageSetup());
    EXPECT_TRUE(model.showPageSetup());
}
