// The grid sheet as start-up registers it and an editor window presents it.
#include "app/BrevantHelp.h"
#include "app/EditorSheets.h"
#include "app/Services.h"
#include "canvas/GridPlacement.h"
#include "inspector/AlignmentControls.h"
#include "inspector/GridPlacementPanel.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"
#include "model/ModelFixtures.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Five rectangles of equal size in one row, with distinct x and order values. Selecting two or all
// five of them gives requests that can be told apart by their item count.
const char* const kFive = R"({
  "p1": {"kind": "page", "width": 1000, "height": 600, "order": 0},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1},
  "b": {"kind": "rect", "page": "p1", "x": 200, "y": 10, "width": 50, "height": 40, "order": 2},
  "c": {"kind": "rect", "page": "p1", "x": 400, "y": 10, "width": 50, "height": 40, "order": 3},
  "d": {"kind": "rect", "page": "p1", "x": 600, "y": 10, "width": 50, "height": 40, "order": 4},
  "e": {"kind": "rect", "page": "p1", "x": 800, "y": 10, "width": 50, "height": 40, "order": 5}
})";

// Passes a null sheet through as a null panel, so the wait conditions below can call it while no
// sheet is up.
GridPlacementPanel* panelOf(QDialog* sheet) { return sheet ? sheet->findChild<GridPlacementPanel*>() : nullptr; }

} // namespace

TEST(GridSheet, StartUpOffersArrangeInGridAndTheSheetWithItsHelp)
{
    // Registration is static state shared by the tests of this process, so it is cleared first;
    // otherwise a test that had already called registerServices() would make the hidden button
    // check fail.
    GridPlacement::setSheetAvailable(false);
    EditorSheets::unregisterPanel(SheetKind::gridPlacement);
    EditorModel model(documentFile(kFive));
    model.choosePage(QStringLiteral("p1"), false);
    model.select(ids({"a", "b", "c", "d", "e"}));
    AlignmentControlsView controls(&model);
    controls.refresh();
    // The controls are never shown, so isVisible() would be false either way; isHidden() tells
    // whether the button itself was hidden.
    EXPECT_TRUE(controls.arrangeInGrid()->isHidden()) << "no sheet to open yet";

    registerServices();
    EXPECT_TRUE(EditorSheets::has(SheetKind::gridPlacement));
    controls.refresh();
    ASSERT_FALSE(controls.arrangeInGrid()->isHidden());

    QWidget window;
    SheetHost host(&model, &window);
    controls.arrangeInGrid()->click();
    // The wait runs the event loop, so the sheet need not exist as soon as click() returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.sheet(SheetKind::gridPlacement) != nullptr; }, 5000));
    QDialog* sheet = host.sheet(SheetKind::gridPlacement);
    GridPlacementPanel* panel = panelOf(sheet);
    ASSERT_NE(panel, nullptr);
    // Equal ids tie the panel to the request the model holds now, not just to some grid request.
    EXPECT_EQ(panel->request().id, featureState<GridPlacementState>(model).gridRequest()->id);
    EXPECT_EQ(panel->columns(), 3);
    const auto* help = panel->findChild<BrevantHelpButton*>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->topic(), BrevantHelp::Topic::grids);
    EXPECT_EQ(help->accessibleName(), QStringLiteral("Help arranging a grid"));
    EXPECT_EQ(help->size(), QSize(22, 22));

    sheet->reject();
    // No events are processed after reject(), so the request has to be cleared within that call.
    EXPECT_EQ(featureState<GridPlacementState>(model).gridRequest(), nullptr);
}

TEST(GridSheet, ANewRequestReplacesTheSheetShown)
{
    registerServices();
    EditorModel model(documentFile(kFive));
    model.choosePage(QStringLiteral("p1"), false);
    QWidget window;
    SheetHost host(&model, &window);
    GridPlacementState& state = featureState<GridPlacementState>(model);

    model.select(ids({"a", "b"}));
    openGridArrangement(model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.sheet(SheetKind::gridPlacement) != nullptr; }, 5000));
    // A QPointer becomes null when the dialog is destroyed, which makes the deletion observable
    // without a dangling pointer.
    const QPointer<QDialog> first = host.sheet(SheetKind::gridPlacement);
    EXPECT_EQ(panelOf(first)->request().items.size(), 2);

    model.select(ids({"a", "b", "c", "d", "e"}));
    openGridArrangement(model);
    const auto second = state.gridRequest();
    // A wait for a non-null sheet could end at once on the first one, so the condition compares
    // request ids.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            GridPlacementPanel* shown = panelOf(host.sheet(SheetKind::gridPlacement));
            return shown && shown->request().id == second->id;
        },
        5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000)) << "the old sheet goes away";
    // Checked only once the first dialog is destroyed, so whatever its closing does to the state
    // has already happened.
    EXPECT_EQ(state.gridRequest(), second) << "closing the old sheet keeps the new request";
    EXPECT_EQ(panelOf(host.sheet(SheetKind::gridPlacement))->request().items.size(), 5);

    panelOf(host.sheet(SheetKind::gridPlacement))->cancelButton()->click();
    // Cancel clears the request during the click, while the sheet may take some turns of the event
    // loop to go.
    EXPECT_EQ(state.gridRequest(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.sheet(SheetKind::gridPlacement) == nullptr; }, 5000));
}
