/*
 * Fills the canvas menus from an editor model, triggers their items and checks both the items on
 * offer and the effect on the model. A menu is filled from the state at that moment, so the tests
 * change the model first and then fill a new or cleared menu. Zoom commands are observed as
 * requests emitted by the model, while other items are checked through model state, stored
 * settings or recorded feature calls. Some state is shared by the whole process, such as the
 * default locale, the toolbar setting and the switch for path operations.
 */
#include "canvas/CanvasInsertMenu.h"
#include "canvas/CanvasToolbarEdge.h"
#include "canvas/CanvasZoomMenu.h"
#include "canvas/PathPointControls.h"
#include "canvas/ToolbarCommand.h"

#include "CanvasControlsTestSupport.h"
#include "core/Icons.h"
#include "core/Settings.h"
#include "model/ModelFixtures.h"
#include "canvas/ConstructionEditing.h"
#include "model/FeatureState.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Holds a rectangle and an image, because some items depend on whether the selected layer is an
// image.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1},
  "img": {"kind": "image", "page": "p1", "x": 100, "y": 100, "width": 50, "height": 40, "order": 2}
})";

// Joins a model, its zoom control and a log of zoom requests. The constructor fixes the default
// locale, which applies to the whole process, so that number texts do not depend on the machine.
struct Zoom {
    Zoom() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    EditorModel model{documentFile(kDocument)};
    CanvasZoomMenu control{&model};
    QList<EditorModel::ZoomAction> requests;
    // The slot runs directly inside the emit, so a request is in the list as soon as trigger()
    // returns. It captures this, so the object must stay where it was built.
    QMetaObject::Connection connection =
        QObject::connect(&model, &EditorModel::zoomRequested,
                         [this](const EditorModel::ZoomAction& action) { requests.append(action); });
    // Gives the caller a new menu filled from the current state. Pointers to its items are valid
    // only as long as that menu lives.
    std::unique_ptr<QMenu> menu()
    {
        auto menu = std::make_unique<QMenu>();
        control.fill(menu.get());
        return menu;
    }
};

} // namespace

TEST(CanvasZoomMenu, LabelsHaveOneFractionDigitBelowTenPercent)
{
    // The label calls below come before any Zoom exists, so the locale has to be set here as well.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const struct {
        double zoom;
        // The switch lies at exactly 10%: 0.05 gives "5.0%" but 0.1 gives "10%". From there on the
        // label is rounded to whole percent, so 0.123 gives "12%".
        const char* label;
    } rows[] = {{0.05, "5.0%"}, {0.1, "10%"}, {1, "100%"}, {0.123, "12%"}, {64, "6400%"}, {0.005, "0.5%"}};
    for (const auto& row : rows)
        EXPECT_EQ(CanvasZoom::label(row.zoom), QString::fromLatin1(row.label)) << row.zoom;
    // The spoken value keeps one fraction digit when there is one, at large zooms too: 1.23456
    // gives 123.5%, while 2 gives 200% without a trailing zero.
    EXPECT_EQ(CanvasZoom::accessibleValue(1.23456), QStringLiteral("123.5%"));
    EXPECT_EQ(CanvasZoom::accessibleValue(2), QStringLiteral("200%"));

    Zoom z;
    z.model.setZoom(0.05);
    EXPECT_EQ(z.control.text(), QStringLiteral("5.0%")) << "the label follows the model";
}

// The limits are 0.005 and 256, and a step is disabled only at the limit itself. At 255.9 Zoom In
// stays enabled although 255.9 × 1.2 would be about 307, so the current zoom decides and not the
// result of the step.
TEST(CanvasZoomMenu, StepsStopAtTheLimits)
{
    const struct {
        double zoom;
        bool in, out;
    } rows[] = {{256, false, true}, {255.9, true, true}, {0.005, true, false}, {0.0051, true, true}};
    for (const auto& row : rows) {
        Zoom z;
        z.model.setZoom(row.zoom);
        auto menu = z.menu();
        EXPECT_EQ(item(*menu, QStringLiteral("Zoom In"))->isEnabled(), row.in) << row.zoom;
        EXPECT_EQ(item(*menu, QStringLiteral("Zoom Out"))->isEnabled(), row.out) << row.zoom;
    }
    Zoom z;
    z.model.setFollowingID(QStringLiteral("peer"));
    auto menu = z.menu();
    item(*menu, QStringLiteral("Fit Page"))->trigger();
    EXPECT_TRUE(z.model.followingID()) << "fitting keeps following";
    // Fitting goes through its own counter and not through a zoom request, which is why only three
    // requests are expected below.
    EXPECT_EQ(z.model.fitRequest(), 1);
    item(*menu, QStringLiteral("Zoom In"))->trigger();
    EXPECT_FALSE(z.model.followingID()) << "zooming ends following";
    item(*menu, QStringLiteral("Zoom Out"))->trigger();
    item(*menu, QStringLiteral("1600%"))->trigger();
    ASSERT_EQ(z.requests.size(), 3);
    EXPECT_EQ(z.requests.at(0).kind, EditorModel::ZoomAction::Kind::scale);
    EXPECT_DOUBLE_EQ(z.requests.at(0).value, 1.2);
    // This is 1 / 1.2, so zooming in and then out returns to the same zoom. Both steps are factors
    // on the current zoom, while the 1600% item asks for the fixed value 16.
    EXPECT_DOUBLE_EQ(z.requests.at(1).value, 0.8333333333333334);
    EXPECT_EQ(z.requests.at(2).kind, EditorModel::ZoomAction::Kind::absolute);
    EXPECT_DOUBLE_EQ(z.requests.at(2).value, 16);
}

TEST(CanvasZoomMenu, CustomZoomKeepsWithinItsBounds)
{
    Zoom z;
    z.model.setZoom(1.23456);
    z.control.openCustom();
    ASSERT_TRUE(z.control.customOpen());
    // The field shows the percentage rounded to one digit, while percent() keeps the unrounded
    // 123.456.
    EXPECT_EQ(z.control.percentField()->text(), QStringLiteral("123.5"));
    EXPECT_DOUBLE_EQ(z.control.percent(), 123.456);

    // Typed percentages from 0.5 to 25600 are accepted, ends included, and become factors from
    // 0.005 to 256. A row without a factor must be refused, whether the number is out of range or
    // the text is no number.
    const struct {
        const char* typed;
        std::optional<double> factor;
    } rows[] = {{"0.5", 0.005},          {"25600", 256.0},      {"0.49", std::nullopt},
                {"25601", std::nullopt}, {"abc", std::nullopt}, {"150", 1.5}};
    for (const auto& row : rows) {
        z.requests.clear();
        // A refused row leaves the field open and an accepted one closes it, so each row opens it
        // again. Selecting everything makes the typed text replace the old.
        z.control.openCustom();
        z.control.percentField()->selectAll();
        QTest::keyClicks(z.control.percentField(), QString::fromLatin1(row.typed));
        EXPECT_EQ(z.control.applyButton()->isEnabled(), row.factor.has_value()) << row.typed;
        // Return follows the same rule as the button: a valid entry sends one request and closes
        // the field, an invalid one sends nothing and stays open.
        QTest::keyClick(z.control.percentField(), Qt::Key_Return);
        EXPECT_EQ(z.control.customOpen(), !row.factor.has_value()) << row.typed;
        if (row.factor) {
            ASSERT_EQ(z.requests.size(), 1) << row.typed;
            EXPECT_DOUBLE_EQ(z.requests.at(0).value, *row.factor);
        } else {
            EXPECT_TRUE(z.requests.isEmpty()) << row.typed;
        }
    }
}

// Items that do not apply are left out of the menu, not just disabled, so the checks here look for
// a missing item.
TEST(CanvasZoomMenu, AStandaloneImageOnlyFitsTheImage)
{
    Zoom z;
    auto menu = z.menu();
    EXPECT_TRUE(item(*menu, QStringLiteral("Fit All Pages")));
    EXPECT_FALSE(item(*menu, QStringLiteral("Fit Image")));

    // A raster editor on the image node that reports itself as image only puts the model in the
    // state where there are no pages to fit.
    auto raster = std::make_shared<FakeRaster>();
    raster->nodeID = QStringLiteral("img");
    raster->onlyImage = true;
    z.model.setPixelEditor(raster);
    ASSERT_TRUE(z.model.imageOnly());
    menu = z.menu();
    EXPECT_TRUE(item(*menu, QStringLiteral("Fit Image")));
    for (const char* gone : {"Fit All Pages", "Fit Page", "Zoom to Selection"})
        EXPECT_FALSE(item(*menu, QString::fromLatin1(gone))) << gone;
}

TEST(CanvasZoomMenu, ViewSwitchesFollowTheModel)
{
    Zoom z;
    z.model.select(IdSet{});
    auto menu = z.menu();
    EXPECT_FALSE(item(*menu, QStringLiteral("Zoom to Selection"))->isEnabled()) << "nothing selected";
    item(*menu, QStringLiteral("Hide UI"))->trigger();
    EXPECT_TRUE(z.model.interfaceHidden());
    // Filled again because the title depends on the state: the item that was Hide UI is now Show
    // UI. The old menu is deleted here, so no item from it may be used afterwards.
    menu = z.menu();
    ASSERT_TRUE(item(*menu, QStringLiteral("Show UI")));
    QAction* snapping = item(*menu, QStringLiteral("Enable Snapping"));
    ASSERT_TRUE(snapping && snapping->isChecked());
    // The item is checked at first, so triggering it turns snapping off.
    snapping->trigger();
    EXPECT_FALSE(z.model.snapToObjects());
    item(*menu, QStringLiteral("Show Layers"))->trigger();
    EXPECT_FALSE(z.model.showSidebar());

    Settings::remove(QString::fromLatin1(ToolbarPlacement::kMainKey));
    QAction* position = item(*menu, QStringLiteral("Toolbar Position"));
    ASSERT_TRUE(position && position->menu());
    QAction* left = item(*position->menu(), QStringLiteral("Left"));
    ASSERT_TRUE(left);
    EXPECT_TRUE(item(*position->menu(), QStringLiteral("Bottom"))->isChecked()) << "bottom when unset";
    left->trigger();
    EXPECT_EQ(Settings::value(QString::fromLatin1(ToolbarPlacement::kMainKey)).toString(), QStringLiteral("left"));
    // The stored edge does not belong to this model and would outlive it, so it is removed again
    // before other tests read it.
    Settings::remove(QString::fromLatin1(ToolbarPlacement::kMainKey));
}

TEST(CanvasZoomMenu, TheDocumentViewSubmenuAndThePageItemsFollowTheViewMode)
{
    EditorModel model{documentFile(R"({
      "p1": {"kind": "page", "name": "One", "width": 400, "height": 300, "order": 0},
      "p2": {"kind": "page", "name": "Two", "width": 400, "height": 300, "order": 1}
    })")};
    model.choosePage(QStringLiteral("p1"), false);
    CanvasZoomMenu control{&model};
    QMenu bare;
    control.fill(&bare);
    EXPECT_FALSE(item(bare, QStringLiteral("Document View"))) << "no choices installed";
    EXPECT_FALSE(item(bare, QStringLiteral("Next Page"))) << "no page items in the canvas view";

    // The control only provides the submenu; its choices come from this callback, which receives
    // the submenu and the model to change. Without a callback the submenu is absent, as the first
    // menu shows.
    control.setDocumentViewItems([](QMenu* menu, EditorModel* target) {
        menu->addAction(QStringLiteral("Single Page"), [target] { target->setDocumentView(DocumentViewMode::single); });
        menu->addAction(QStringLiteral("Facing Pages"),
                        [target] { target->setDocumentView(DocumentViewMode::facing); });
    });
    QMenu menu;
    control.fill(&menu);
    QAction* views = item(menu, QStringLiteral("Document View"));
    ASSERT_TRUE(views && views->menu());
    item(*views->menu(), QStringLiteral("Single Page"))->trigger();
    ASSERT_EQ(model.documentViewMode(), DocumentViewMode::single);

    // Page items appear only once the mode is no longer the canvas view. p1 is the current page
    // and the first, so only Next Page is enabled, and it leads to p2.
    QMenu single;
    control.fill(&single);
    QAction* previous = item(single, QStringLiteral("Previous Page"));
    QAction* next = item(single, QStringLiteral("Next Page"));
    ASSERT_TRUE(previous && next);
    EXPECT_FALSE(previous->isEnabled()) << "the first page has none before it";
    ASSERT_TRUE(next->isEnabled());
    next->trigger();
    EXPECT_EQ(model.pageID(), QStringLiteral("p2"));

    // With facing pages the items move by spread, and their titles replace the page titles instead
    // of standing beside them.
    model.setDocumentView(DocumentViewMode::facing);
    QMenu facing;
    control.fill(&facing);
    EXPECT_TRUE(item(facing, QStringLiteral("Previous Spread")));
    EXPECT_TRUE(item(facing, QStringLiteral("Next Spread")));
    EXPECT_FALSE(item(facing, QStringLiteral("Next Page")));
}

TEST(CanvasInsertMenu, OffersWhatIsBuiltAndFollowsTheSelection)
{
    EditorModel model{documentFile(kDocument)};
    QMenu menu;
    CanvasInsertMenu::fill(&menu, &model);
    EXPECT_EQ(titles(menu),
              (QStringList{QStringLiteral("Mask Background"), QStringLiteral("—"), QStringLiteral("Adjustment Layer")}))
        << "no image import registered: no Place Image";

    // While this object exists an image import is available, so Place Image comes first in the
    // menu. It also records the calls made to it.
    RecordingFeatures features;
    model.select(std::optional<QString>(QStringLiteral("a")));
    // Filling appends to the menu, so it is cleared first. Otherwise the old items would stay in
    // front of the new ones.
    menu.clear();
    CanvasInsertMenu::fill(&menu, &model);
    ASSERT_EQ(titles(menu).first(), QStringLiteral("Place Image\u2026"));
    EXPECT_FALSE(item(menu, QStringLiteral("Mask Background"))->isEnabled()) << "a rectangle is no image";
    item(menu, QStringLiteral("Place Image\u2026"))->trigger();
    EXPECT_EQ(features.calls, QStringList{QStringLiteral("import 000")});

    model.select(IdSet{QStringLiteral("a"), QStringLiteral("img")});
    model.select(std::optional<QString>(QStringLiteral("img")));
    menu.clear();
    CanvasInsertMenu::fill(&menu, &model);
    EXPECT_TRUE(item(menu, QStringLiteral("Mask Background"))->isEnabled());

    // Counts the document's nodes before the trigger, since the adjustment layer must add exactly
    // one.
    const int before = int(model.document().size());
    item(menu, QStringLiteral("Adjustment Layer"))->trigger();
    EXPECT_EQ(int(model.document().size()), before + 1);
}

// Tools are taken from their full lists, so a new tool is checked without a change here. The
// toolbar edges are written out by hand, and a new edge has to be added to this list.
TEST(CanvasSymbols, EverySymbolThePaletteNamesHasAnIconInTheTable)
{
    QStringList symbols;
    for (const EditorTool tool : EditorTools::allCases)
        symbols.append(EditorTools::symbol(tool));
    for (const PaintTool tool : PaintTools::allCases)
        symbols.append(PaintTools::symbol(tool));
    for (const CanvasToolbarEdge edge :
         {CanvasToolbarEdge::bottom, CanvasToolbarEdge::top, CanvasToolbarEdge::left, CanvasToolbarEdge::right})
        symbols.append(ToolbarEdges::symbol(edge));
    for (const PathPointControls::Mode& mode : PathPointControls::kModes)
        symbols.append(QString::fromLatin1(mode.symbol));
    for (const QString& symbol : std::as_const(symbols))
        EXPECT_TRUE(Icons::path(symbol)) << "no icon for " << qPrintable(symbol);

    // Menu items have no letter to fall back on: a name the table lacks shows no picture.
    EditorModel model{documentFile(kDocument)};
    // Makes Place Image part of the menu, so that its icon is checked as well.
    RecordingFeatures features;
    model.select(std::optional<QString>(QStringLiteral("img")));
    QMenu insert;
    CanvasInsertMenu::fill(&insert, &model);
    QMenu positions;
    addToolbarPositionChoices(&positions);
    for (QMenu* menu : {&insert, &positions}) {
        // An empty menu would pass the loop without checking anything.
        ASSERT_FALSE(menu->actions().isEmpty());
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            EXPECT_FALSE(action->icon().isNull()) << qPrintable(action->text());
        }
    }
}

TEST(CanvasInsertMenu, AReadOnlyDocumentDisablesThePlusButton)
{
    EditorModel model{documentFile(kDocument)};
    CanvasInsertMenu button(&model);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Insert"));
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    model.setLive(viewer);
    // Lets pending events run before the button is read, as it already existed when the role
    // changed. The menu below is filled afterwards and reads the role at that time.
    QCoreApplication::processEvents();
    EXPECT_FALSE(button.isEnabled());
    QMenu menu;
    CanvasInsertMenu::fill(&menu, &model);
    // A separator is an action too and is enabled by default, so it is excluded from the check.
    for (QAction* action : menu.actions())
        EXPECT_FALSE(action->isEnabled() && !action->isSeparator()) << action->text().toStdString();
}

TEST(CanvasInsertMenu, OpensThePathOperationsPanelForTheSelection)
{
    EditorModel model{documentFile(kDocument)};
    model.choosePage(QStringLiteral("p1"), false);
    QMenu without;
    CanvasInsertMenu::fill(&without, &model);
    EXPECT_FALSE(item(without, QStringLiteral("Path Operations\u2026"))) << "no panel is built";

    CanvasInsertMenu::setOffersConstruction(true);
    // The switch is static and would affect later tests. The guard turns it off on leaving, also
    // when a failed ASSERT returns early.
    const AtExit clean{[] { CanvasInsertMenu::setOffersConstruction(false); }};
    QMenu empty;
    CanvasInsertMenu::fill(&empty, &model);
    ASSERT_TRUE(item(empty, QStringLiteral("Path Operations\u2026")));
    EXPECT_FALSE(item(empty, QStringLiteral("Path Operations\u2026"))->isEnabled()) << "nothing is selected";

    model.select(IdSet{QStringLiteral("a"), QStringLiteral("img")});
    // Set to true beforehand, so that the false found after the trigger proves that Combine Shapes
    // resets it. With two layers selected, the item has this title in place of Path Operations.
    featureState<ConstructionPanelState>(model).setStartShapeBuilder(true);
    QMenu two;
    CanvasInsertMenu::fill(&two, &model);
    QAction* combine = item(two, QStringLiteral("Combine Shapes\u2026"));
    ASSERT_TRUE(combine && combine->isEnabled());
    combine->trigger();
    EXPECT_FALSE(featureState<ConstructionPanelState>(model).startShapeBuilder());
    EXPECT_TRUE(featureState<ConstructionPanelState>(model).showConstruction());

    // Closes the panel again, so that the last check would notice if the disabled item opened it.
    featureState<ConstructionPanelState>(model).setShowConstruction(false);
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    model.setLive(viewer);
    QMenu readOnly;
    CanvasInsertMenu::fill(&readOnly, &model);
    QAction* refused = item(readOnly, QStringLiteral("Combine Shapes\u2026"));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->isEnabled());
    // Triggering a disabled QAction does nothing, so a viewer cannot open the panel this way
    // either.
    refused->trigger();
    EXPECT_FALSE(featureState<ConstructionPanelState>(model).showConstruction());
}
