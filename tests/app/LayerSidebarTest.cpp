#include "app/LayerSidebar.h"

#include "AppTestSupport.h"
#include "app/EditorSheets.h"
#include "app/EditorSplit.h"
#include "app/PageList.h"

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

QStringList titles(QMenu* menu)
{
    QStringList out;
    for (QAction* action : menu->actions())
        out.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

QWidget* panel(EditorModel*, QWidget* parent) { return new QWidget(parent); }

} // namespace

TEST(LayerSidebar, ShowsTheRasterPanelTheComponentsOrThePagesOverTheLayers)
{
    LayerSidebar::setRasterLayersPanel(panel);
    const auto clean = qScopeGuard([] { LayerSidebar::setRasterLayersPanel({}); });
    EditorModel model(documentFile(kTwoPages));
    LayerSidebar sidebar(&model);
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::pagesAndLayers);
    EXPECT_EQ(sidebar.shownWidget(), sidebar.split());

    model.setShowComponentLibrary(true);
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::components);
    auto raster = std::make_shared<FakeRaster>();
    raster->nodeID = QStringLiteral("a");
    model.setPixelEditorValue(raster);
    // Painting wins over the component library.
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::raster);
    EXPECT_EQ(sidebar.shownWidget()->findChildren<QWidget*>().size(), 1);
    model.setPixelEditorValue(nullptr);
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::components);

    sidebar.backButton()->click();
    EXPECT_FALSE(model.showComponentLibrary());
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::pagesAndLayers);
    EXPECT_EQ(sidebar.backButton()->accessibleName(), QStringLiteral("Back to Pages and Layers"));
}

TEST(LayerSidebar, TheAddMenusOfferWhatIsBuiltAndActOnTheCurrentPage)
{
    EditorModel model(documentFile(kTwoPages));
    {
        LayerSidebar sidebar(&model);
        EXPECT_EQ(titles(sidebar.layers()->addMenu()),
                  (QStringList{QStringLiteral("Draw Frame"), QStringLiteral("Draw Text Frame"),
                               QStringLiteral("Draw Rectangle"), QStringLiteral("Draw Oval"),
                               QStringLiteral("Adjustment layer")}));
        sidebar.layers()->addMenu()->actions().at(3)->trigger();
        EXPECT_EQ(model.tool(), EditorTool::ellipse);

        model.choosePage(QStringLiteral("p2"), false);
        const qsizetype before = model.pages().size();
        ASSERT_EQ(titles(sidebar.pages()->addMenu()), QStringList{QStringLiteral("Add reverse side (duplex)")});
        sidebar.pages()->addMenu()->actions().first()->trigger();
        ASSERT_EQ(model.pages().size(), before + 1);
        EXPECT_EQ(model.page().value(QLatin1StringView("pageSide")).toString(), QStringLiteral("back"));
    }
    EditorSheets::registerPanel(SheetKind::newImage, panel);
    const auto clean = qScopeGuard([] { EditorSheets::unregisterPanel(SheetKind::newImage); });
    LayerSidebar sidebar(&model);
    QMenu* menu = sidebar.layers()->addMenu();
    ASSERT_EQ(menu->actions().last()->text(), QStringLiteral("New Image…"));
    menu->actions().last()->trigger();
    EXPECT_TRUE(model.showNewImage());
}

TEST(PageList, DragsTheExactPageTextOfAnyRow)
{
    EditorModel model(documentFile(kTwoPages));
    PageList list(&model, [](const QJsonObject&, const QString&, QSize) { return QImage(); });
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.currentItem(), list.item(0));
    for (int row : {0, 1}) {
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
    PageList list(&model, [&](const QJsonObject& document, const QString& page, QSize size) {
        ++renders;
        {
            std::lock_guard lock(mutex);
            rendered.append(page);
        }
        if (QThread::currentThread() == main)
            onMain = true;
        EXPECT_TRUE(document.contains(page));
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        return image;
    });
    // Both pages' pictures, each rendered once, however the worker orders them.
    ASSERT_TRUE(spinUntil([&] {
        return !list.thumbnails().image(QStringLiteral("p1")).isNull()
               && !list.thumbnails().image(QStringLiteral("p2")).isNull() && list.thumbnails().pending() == 0;
    }));
    EXPECT_FALSE(onMain);
    EXPECT_EQ(renders, 2);
    const QImage image = list.thumbnails().image(QStringLiteral("p1"));
    EXPECT_LE(image.width() / image.devicePixelRatio(), 56);
    EXPECT_LE(image.height() / image.devicePixelRatio(), 64);

    list.reload(); // the same revision: kept
    turn();
    EXPECT_EQ(renders, 2);
    model.patch(json(R"({"name": "Flyer"})"), QStringLiteral("p1"), QStringLiteral("Rename"));
    ASSERT_TRUE(spinUntil([&] { return renders == 3 && list.thumbnails().pending() == 0; }));
    turn();
    EXPECT_EQ(renders, 3) << "the other page's thumbnail is kept";
    EXPECT_EQ(rendered.last(), QStringLiteral("p1"));
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("Flyer"));

    // Held (until the canvas shows its first frame), a page's newest request waits.
    list.thumbnails().hold();
    model.patch(json(R"({"name": "Leaflet"})"), QStringLiteral("p2"), QStringLiteral("Rename"));
    model.patch(json(R"({"name": "Card"})"), QStringLiteral("p2"), QStringLiteral("Rename"));
    spinUntil([&] { return list.item(1)->text() == QStringLiteral("Card"); });
    turn();
    EXPECT_EQ(renders, 3);
    list.thumbnails().release();
    ASSERT_TRUE(spinUntil([&] { return renders == 4 && list.thumbnails().pending() == 0; }));
    turn();
    EXPECT_EQ(renders, 4);
    EXPECT_EQ(rendered.last(), QStringLiteral("p2"));
}

TEST(PageList, TheRealRendererDrawsThePageAtMostAtTheThumbnailSize)
{
    EditorModel model(documentFile(kTwoPages));
    const QImage image = PageThumbnails::pageRenderer()(model.renderDocument(), QStringLiteral("p1"), QSize(56, 64));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(56, 28));
    // The red box at (10, 10) of a 200-wide page.
    EXPECT_EQ(QColor(image.pixel(8, 8)).red(), 255);
    EXPECT_LT(QColor(image.pixel(8, 8)).green(), 40);
    EXPECT_EQ(QColor(image.pixel(50, 25)), QColor(Qt::white));
}

TEST(PageList, TheContextMenuActsOnItsRowsPage)
{
    EditorModel single(documentFile(R"({"p1": {"kind": "page", "width": 10, "height": 10, "order": 0}})"));
    PageList alone(&single, [](const QJsonObject&, const QString&, QSize) { return QImage(); });
    std::unique_ptr<QMenu> only(alone.contextMenu(QStringLiteral("p1"), nullptr));
    EXPECT_FALSE(only->actions().last()->isEnabled());

    EditorModel model(documentFile(kTwoPages));
    PageList list(&model, [](const QJsonObject&, const QString&, QSize) { return QImage(); });
    std::unique_ptr<QMenu> menu(list.contextMenu(QStringLiteral("p2"), nullptr));
    // Page setup is offered only once its sheet is built.
    EXPECT_EQ(titles(menu.get()), (QStringList{QStringLiteral("Duplicate Page"), QStringLiteral("Add Reverse Side"),
                                               QStringLiteral("-"), QStringLiteral("Delete Page")}));
    EXPECT_TRUE(menu->actions().last()->isEnabled());
    menu->actions().first()->trigger();
    EXPECT_EQ(model.pages().size(), 3);
    EXPECT_NE(model.pageID(), QStringLiteral("p1"));
    EXPECT_NE(model.pageID(), QStringLiteral("p2"));
    EXPECT_EQ(model.page().value(QLatin1StringView("width")).toDouble(), 300);
    turn();
    EXPECT_EQ(list.currentItem()->text(), model.page().value(QLatin1StringView("name")).toString());

    EditorSheets::registerPanel(SheetKind::pageSetup, panel);
    const auto clean = qScopeGuard([] { EditorSheets::unregisterPanel(SheetKind::pageSetup); });
    model.setNewPageSetup(true);
    std::unique_ptr<QMenu> setup(list.contextMenu(QStringLiteral("p2"), nullptr));
    ASSERT_EQ(setup->actions().first()->text(), QStringLiteral("Page Setup…"));
    setup->actions().first()->trigger();
    EXPECT_EQ(model.pageID(), QStringLiteral("p2"));
    EXPECT_FALSE(model.newPageSetup());
    EXPECT_TRUE(model.showPageSetup());
}
