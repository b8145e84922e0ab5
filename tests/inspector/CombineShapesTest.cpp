/*
 * Tests the combining of shapes from the inspector, from button titles and icons to a working
 * section of controls on an EditorModel. Section sets the selection in the model and refreshes the
 * controls; clicks then act on the model, where the tests read the selection, undo label and
 * revision. The icon test renders the widget into a transparent image and judges it by the alpha
 * of sampled points. Whether a panel is offered is a static setting, so the test that turns it on
 * also turns it off again.
 */
#include "inspector/CombineShapeControls.h"

#include "model/EditorModel.h"
#include "model/ModelFixtures.h"
#include "canvas/ConstructionEditing.h"
#include "model/FeatureState.h"

#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace brevant;
using Operation = CombineShapes::Operation;

namespace {

// Whether the icon paints solid foreground at a point of its 22 by 22 units.
bool filledAt(const QImage& image, double x, double y) { return qAlpha(image.pixel(int(x * 4), int(y * 4))) > 200; }

// Renders the 22 by 22 unit icon at four pixels per unit, hence 88 by 88. filledAt uses the same
// factor, so unit (11, 11) is read from pixel (44, 44); the two must change together.
QImage icon(Operation operation)
{
    BooleanIcon widget(operation);
    QImage image(88, 88, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the tests read alpha, so it has to start out
    // transparent.
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(4);
    // Empty render flags leave out the window background, which could otherwise cover the
    // transparent areas being measured.
    widget.render(&image, {}, {}, QWidget::RenderFlags());
    return image;
}

} // namespace

TEST(CombineShapes, ButtonsTitlesAndPanel)
{
    QStringList titles;
    for (const CombineShapes::Button& button : CombineShapes::buttons())
        titles.append(button.title);
    EXPECT_EQ(titles, QStringList({QStringLiteral("Union"), QStringLiteral("Subtract"), QStringLiteral("Intersect"),
                                   QStringLiteral("Exclude")}));
    // The title depends on the number of selected shapes. Two and six are checked, which leaves
    // open at what count it changes.
    EXPECT_EQ(CombineShapes::panelButtonTitle(2), QStringLiteral("Shape Builder…"));
    EXPECT_EQ(CombineShapes::panelButtonTitle(6), QStringLiteral("Edit Shapes…"));
    EXPECT_FALSE(CombineShapes::startsShapeBuilder(6));
}

TEST(CombineShapes, IconsFillTheOperationsRegion)
{
    // Points only in the back square, in the overlap, only in the front square, outside both.
    const QPointF back(4, 4), overlap(11, 11), front(18, 18), outside(18, 4);
    // Expected fill of the three regions for each operation. Subtract keeps the back square
    // without the overlap, so it is the one case that treats back and front differently.
    const struct {
        Operation operation;
        bool back, overlap, front;
    } cases[] = {
        {Operation::unite, true, true, true},
        {Operation::intersection, false, true, false},
        {Operation::subtract, true, false, false},
        {Operation::exclude, true, false, true},
    };
    for (const auto& c : cases) {
        const QImage image = icon(c.operation);
        EXPECT_EQ(filledAt(image, back.x(), back.y()), c.back) << int(c.operation);
        EXPECT_EQ(filledAt(image, overlap.x(), overlap.y()), c.overlap) << int(c.operation);
        EXPECT_EQ(filledAt(image, front.x(), front.y()), c.front) << int(c.operation);
        // Must be exactly 0, not just below the threshold of filledAt, so even faint paint outside
        // both squares is caught.
        EXPECT_EQ(qAlpha(image.pixel(int(outside.x() * 4), int(outside.y() * 4))), 0) << int(c.operation);
        // Both outlines are always drawn, faintly.
        const int edge = qAlpha(image.pixel(int(20.5 * 4), int(14 * 4)));
        // Point (20.5, 14) is pixel (82, 56). Its alpha has to be visible but under 200, so that
        // an outline never counts as a filled region.
        EXPECT_GT(edge, 0);
        EXPECT_LT(edge, 200);
    }
    EXPECT_NEAR(CombineShapes::iconRegion(Operation::intersection).boundingRect().width(), 7, 1e-9);
}

namespace {

// Two overlapping rectangles and four more shapes on one page.
const char* const kShapes = R"({
  "p1": {"kind": "page", "width": 800, "height": 600, "order": 0},
  "back": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 100, "height": 100, "order": 1},
  "front": {"kind": "rect", "page": "p1", "x": 50, "y": 50, "width": 100, "height": 100, "order": 2},
  "c": {"kind": "ellipse", "page": "p1", "x": 300, "y": 0, "width": 50, "height": 50, "order": 3},
  "d": {"kind": "ellipse", "page": "p1", "x": 320, "y": 0, "width": 50, "height": 50, "order": 4},
  "e": {"kind": "ellipse", "page": "p1", "x": 340, "y": 0, "width": 50, "height": 50, "order": 5},
  "f": {"kind": "ellipse", "page": "p1", "x": 360, "y": 0, "width": 50, "height": 50, "order": 6}
})";

// An editor model with the controls in a shown window. The model is declared first, so it is
// destroyed last and outlives the controls that point to it.
struct Section {
    EditorModel model{test::documentFile(kShapes)};
    QWidget window;
    // Not deleted here, because the window is its parent and owns it.
    CombineShapeControls* controls = new CombineShapeControls(&model, &window);

    Section()
    {
        model.choosePage(QStringLiteral("p1"), false);
        // isVisible() is false for a child whose window is not shown, so without this the
        // visibility checks could not succeed.
        window.show();
    }
    // Changes the selection and refreshes at once, so the assertions that follow see controls
    // matching it.
    void select(const QStringList& names)
    {
        model.select(IdSet(names.begin(), names.end()));
        controls->refresh();
    }
    // Returns null for an unknown title. The tests use the result unchecked, so the titles they
    // pass must match the button texts exactly.
    CombineOperationButton* button(const QString& title) const
    {
        for (CombineOperationButton* b : controls->operationButtons())
            if (b->text() == title)
                return b;
        return nullptr;
    }
    // Returns a list, not a single title, so two operations checked at once would be noticed.
    QStringList checked() const
    {
        QStringList titles;
        for (CombineOperationButton* b : controls->operationButtons())
            if (b->isChecked())
                titles.append(b->text());
        return titles;
    }
};

} // namespace

TEST(CombineShapeControls, CombinesTheSelectionAndFollowsTheConstructedShape)
{
    Section s;
    s.select({QStringLiteral("back")});
    EXPECT_FALSE(s.controls->isVisible()) << "one plain shape does not combine";
    s.select({QStringLiteral("back"), QStringLiteral("front")});
    ASSERT_TRUE(s.controls->isVisible());
    EXPECT_TRUE(s.checked().isEmpty());
    EXPECT_FALSE(s.controls->restoreButton()->isVisible());
    EXPECT_EQ(s.button(QStringLiteral("Subtract"))->toolTip(),
              QStringLiteral("Cut the front shapes out of the back shape"));

    // "back" has order 1 and "front" order 2, so the front rectangle is cut out of the back one;
    // they overlap from (50, 50) to (100, 100).
    s.button(QStringLiteral("Subtract"))->click();
    ASSERT_EQ(s.model.selectionIDs().size(), 1);
    // Remembered to show later that changing the operation keeps this shape instead of making a
    // new one.
    const QString made = *s.model.selectionIDs().begin();
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Subtract Front"));
    s.controls->refresh();
    EXPECT_TRUE(s.controls->isVisible()) << "the constructed shape combines its sources";
    EXPECT_EQ(s.checked(), QStringList{QStringLiteral("Subtract")});
    EXPECT_TRUE(s.controls->restoreButton()->isVisible());

    // The operation already applied adds no step; another rebuilds the same shape.
    const int revision = s.model.revision();
    // A click on a checkable button normally unchecks it. Here it must stay checked and leave the
    // revision alone, as the operation has not changed.
    s.button(QStringLiteral("Subtract"))->click();
    EXPECT_EQ(s.model.revision(), revision);
    EXPECT_EQ(s.checked(), QStringList{QStringLiteral("Subtract")});
    s.button(QStringLiteral("Union"))->click();
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Union"));
    EXPECT_EQ(s.model.selectionIDs(), IdSet{made});
    s.controls->refresh();
    EXPECT_EQ(s.checked(), QStringList{QStringLiteral("Union")});

    s.controls->restoreButton()->click();
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Restore Source Shapes"));
    // The sources come back under their original ids and are selected again, ready to be combined
    // anew.
    EXPECT_EQ(s.model.selectionIDs(), (IdSet{QStringLiteral("back"), QStringLiteral("front")}));
}

TEST(CombineShapeControls, PanelButtonOnlyWithAPanel)
{
    Section s;
    s.select({QStringLiteral("back"), QStringLiteral("front")});
    EXPECT_FALSE(s.controls->panelButton()->isVisible());
    CombineShapes::setOffersPanel(true);
    // A failing ASSERT returns from the test early, so the reset is tied to scope exit; otherwise
    // later tests would still be offered the panel.
    const test::AtExit clean{[] { CombineShapes::setOffersPanel(false); }};
    s.controls->refresh();
    ASSERT_TRUE(s.controls->panelButton()->isVisible());
    EXPECT_EQ(s.controls->panelButton()->text(), QStringLiteral("Shape Builder…"));
    // One click sets two things: the panel is to be shown and the shape builder started.
    s.controls->panelButton()->click();
    EXPECT_TRUE(featureState<ConstructionPanelState>(s.model).startShapeBuilder());
    EXPECT_TRUE(featureState<ConstructionPanelState>(s.model).showConstruction());

    // Cleared so that the value checked below must come from the second click. startShapeBuilder
    // is left true on purpose, which shows that the click with six shapes turns it off.
    featureState<ConstructionPanelState>(s.model).setShowConstruction(false);
    s.select({QStringLiteral("back"), QStringLiteral("front"), QStringLiteral("c"), QStringLiteral("d"),
              QStringLiteral("e"), QStringLiteral("f")});
    EXPECT_EQ(s.controls->panelButton()->text(), QStringLiteral("Edit Shapes…"));
    s.controls->panelButton()->click();
    EXPECT_FALSE(featureState<ConstructionPanelState>(s.model).startShapeBuilder());
    EXPECT_TRUE(featureState<ConstructionPanelState>(s.model).showConstruction());
}

TEST(CombineShapeControls, ReadOnlyDocumentsShowNoSection)
{
    Section s;
    auto connection = std::make_shared<test::FakeConnection>();
    // The role is set before the selection, because the refresh inside select decides about
    // visibility. The same two shapes do show the section in an editable document.
    connection->currentRole = QStringLiteral("viewer");
    s.model.setLive(connection);
    s.select({QStringLiteral("back"), QStringLiteral("front")});
    EXPECT_FALSE(s.controls->isVisible());
}
