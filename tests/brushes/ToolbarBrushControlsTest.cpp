// The toolbar brush rails offscreen, driven by synthetic mouse events: the press threshold
// between typing and dragging, drag steps along and beside a rail, the entry popover, the
// circles style, the raster tools' opacity rail, accessibility steps and the control
// region's adjusting flag with the canvas cursor.
#include "brushes/ToolbarBrushControls.h"
#include "canvas/CanvasControlRegion.h"
#include "canvas/CanvasView.h"
#include "canvas/ModelViews.h"
#include "core/Settings.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace brevant;

namespace {

// Delivers the event straight to the widget, with no window system in between. The global position
// is mapped from the local one, so the two agree.
void send(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void press(QWidget* w, QPointF at) { send(w, QEvent::MouseButtonPress, at, Qt::LeftButton); }
void move(QWidget* w, QPointF at) { send(w, QEvent::MouseMove, at, Qt::LeftButton); }
// The button being let go is no longer held, so the held set is empty while the event's own button
// stays the left one.
void release(QWidget* w, QPointF at) { send(w, QEvent::MouseButtonRelease, at, Qt::NoButton); }

// Owns the values the controls edit: the bindings read and write brush and strength through this,
// so a test sees a drag's result in these fields at once. The fixture must therefore stay where it
// was built.
struct Fixture {
    EditorModel model{
        brevant::test::documentFile(R"({"p1": {"kind": "page", "width": 400, "height": 300, "order": 0}})")};
    BrushSettings brush = BrushSettings::studioInk();
    double strength = 0.5;
    std::unique_ptr<ToolbarBrushControls> controls;

    explicit Fixture(CanvasToolbarEdge edge = CanvasToolbarEdge::bottom, PaintTool tool = PaintTool::paint,
                     bool withStrength = false, const char* style = "sliders")
    {
        // The style lives in a shared setting, not in the controls, so it is set before they are
        // built; a style left from elsewhere could otherwise decide the rail sizes.
        ToolbarPlacement::shared().setBrushControlStyle(QString::fromLatin1(style));
        brush.size = 12;
        brush.opacity = 0.5;
        std::optional<ValueBinding> strengthBinding;
        if (withStrength)
            strengthBinding = ValueBinding{[this] { return strength; }, [this](double v) { strength = v; }};
        controls = std::make_unique<ToolbarBrushControls>(
            &model, BrushBinding{[this] { return brush; }, [this](const BrushSettings& b) { brush = b; }},
            strengthBinding, tool, edge);
        controls->show();
    }
    // The controls go before the setting is removed, and while the model and the values their
    // bindings use still exist. Removing the key keeps one test's style out of the next.
    ~Fixture()
    {
        controls.reset();
        Settings::remove(QString::fromLatin1(ToolbarPlacement::kBrushStyleKey));
    }
    // Looks the region up through the model's views rather than the controls, so it also shows
    // that the rail is registered there. The result can be null.
    CanvasControlRegion* region() { return CanvasControlRegion::of(ModelViews::of(model).brushRail); }
};

} // namespace

TEST(ToolbarBrushControls, PressThresholdChoosesTypingOrDragging)
{
    Fixture f;
    BrushRailSlider* rail = f.controls->sizeRail();
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->size(), QSize(84, 36));
    // 1 + 1 points: still a click, which opens the entry popover with the size.
    press(rail, {40, 18});
    move(rail, {41, 19});
    release(rail, {41, 19});
    ASSERT_NE(rail->entryPopover(), nullptr);
    EXPECT_TRUE(rail->entryPopover()->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(rail->entryField()->text(), QStringLiteral("12"));
    EXPECT_EQ(f.brush.size, 12);
    // Closed, and its events run, before the next press, so that the null check after the drag
    // cannot meet this popover.
    rail->entryPopover()->close();
    QApplication::processEvents();

    // 3 points to the right: a drag, which grows the brush and opens nothing.
    press(rail, {40, 18});
    move(rail, {43, 18});
    EXPECT_TRUE(rail->moved());
    ASSERT_NE(rail->dragPreview(), nullptr);
    // The preview must let mouse events through, or it could take the moves and the release meant
    // for the rail.
    EXPECT_TRUE(rail->dragPreview()->testAttribute(Qt::WA_TransparentForMouseEvents));
    release(rail, {43, 18});
    EXPECT_EQ(rail->entryPopover(), nullptr);
    // A full level takes 144 points of drag, so 3 points add 3 / 144, about 0.021. The comparison
    // is made in levels because the size need not grow evenly with them.
    EXPECT_NEAR(BrushRail::level(BrushRail::Kind::size, f.brush.size),
                BrushRail::level(BrushRail::Kind::size, 12) + 3.0 / 144, 1e-9);
}

TEST(ToolbarBrushControls, DragsAlongAndBesideAVerticalRail)
{
    Fixture f(CanvasToolbarEdge::left);
    BrushRailSlider* rail = f.controls->amountRail();
    ASSERT_EQ(rail->size(), QSize(36, 84));
    // 72 points up along the rail.
    press(rail, {18, 80});
    // Steps of 3 end exactly on 8, giving 80 − 8 = 72 points in all, and 0.5 + 72 / 144 = 1.
    for (double y = 77; y >= 8; y -= 3)
        move(rail, {18, y});
    release(rail, {18, 8});
    EXPECT_NEAR(*f.brush.opacity, 1.0, 1e-9);

    // The same 72 points done 96 points to the side count half.
    f.brush.opacity = 0.25;
    press(rail, {18, 80});
    // Going sideways first changes no value by itself. At x = 114 the pointer is 96 points from
    // the press, so the climb counts as 36 points: 0.25 + 36 / 144 = 0.5.
    move(rail, {114, 80});
    move(rail, {114, 8});
    release(rail, {114, 8});
    EXPECT_NEAR(*f.brush.opacity, 0.5, 1e-9);
}

TEST(ToolbarBrushControls, EntryPopoverAppliesClampedValues)
{
    Fixture f;
    // Opacity is typed in percent, so 40 means 0.4, and numbers out of range are clamped rather
    // than refused. Text that is no number, or no text at all, is refused: applied then repeats
    // the starting value.
    const struct {
        bool size;
        const char* typed;
        bool enabled;
        double applied;
    } cases[] = {
        {true, "5000", true, 4096}, {false, "150", true, 1},    {false, "-20", true, 0},
        {false, "40", true, 0.4},   {false, "abc", false, 0.5}, {true, "", false, 12},
    };
    for (const auto& c : cases) {
        // Both values are reset for each row, because the rows share one fixture and the refused
        // ones expect 12 and 0.5 to be left.
        f.brush.size = 12;
        f.brush.opacity = 0.5;
        BrushRailSlider* rail = c.size ? f.controls->sizeRail() : f.controls->amountRail();
        press(rail, {30, 18});
        release(rail, {30, 18});
        ASSERT_NE(rail->entryField(), nullptr) << c.typed;
        rail->entryField()->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(rail->applyButton()->isEnabled(), c.enabled) << c.typed;
        // Return is pressed even when the button is disabled, to show that the key obeys the same
        // check.
        QTest::keyClick(rail->entryField(), Qt::Key_Return);
        if (c.size)
            EXPECT_DOUBLE_EQ(f.brush.size, c.applied) << c.typed;
        else
            EXPECT_DOUBLE_EQ(*f.brush.opacity, c.applied) << c.typed;
        // An applied value closes the popover; a refused one leaves it open.
        EXPECT_EQ(rail->entryPopover() != nullptr, !c.enabled) << c.typed;
        if (rail->entryPopover())
            rail->entryPopover()->close();
        QApplication::processEvents();
    }
    EXPECT_EQ(BrushRail::displayed(BrushRail::Kind::opacity, 1), QStringLiteral("100%"));
}

TEST(ToolbarBrushControls, CirclesAtTheBottomAreCompactAndDragUpDown)
{
    Fixture f(CanvasToolbarEdge::bottom, PaintTool::paint, false, "circles");
    CanvasView canvas;
    canvas.setModel(&f.model);
    for (BrushRailSlider* rail : {f.controls->sizeRail(), f.controls->amountRail()}) {
        ASSERT_NE(rail, nullptr);
        EXPECT_EQ(rail->size(), QSize(36, 36));
        EXPECT_TRUE(rail->compact());
        EXPECT_TRUE(rail->toolTip().contains(QStringLiteral("Drag up or down"))) << rail->toolTip().toStdString();
    }
    ASSERT_NE(f.region(), nullptr);
    EXPECT_TRUE(f.region()->options().compact);
    BrushRailSlider* rail = f.controls->sizeRail();
    press(rail, {18, 18});
    EXPECT_TRUE(f.region()->adjusting);
    EXPECT_EQ(canvas.cursor().shape(), Qt::SizeVerCursor);
    // Up raises the size.
    move(rail, {18, 10});
    EXPECT_GT(f.brush.size, 12);
    release(rail, {18, 10});
    EXPECT_FALSE(f.region()->adjusting);

    // Sliders along the bottom drag left and right.
    ToolbarPlacement::shared().setBrushControlStyle(QStringLiteral("sliders"));
    // The rail built as a circle changes in place, so the same pointer stays valid after the style
    // switch.
    EXPECT_EQ(rail->size(), QSize(84, 36));
    EXPECT_TRUE(rail->toolTip().contains(QStringLiteral("Drag left or right")));
    press(rail, {40, 18});
    EXPECT_EQ(canvas.cursor().shape(), Qt::SizeHorCursor);
    // Press and release without a move count as a click and open the entry, which has to be closed
    // again.
    release(rail, {40, 18});
    if (rail->entryPopover())
        rail->entryPopover()->close();
    QApplication::processEvents();
}

TEST(ToolbarBrushControls, RailsFollowTheTool)
{
    // The strength column says whether a strength binding is passed, the size column whether a
    // size rail is expected. Bucket and gradient have none, so a caller must be ready for a null
    // size rail.
    const struct {
        PaintTool tool;
        bool strength;
        bool size;
        const char* title;
    } cases[] = {
        {PaintTool::paint, false, true, "Brush opacity"},
        {PaintTool::bucket, false, false, "Opacity"},
        {PaintTool::gradient, false, false, "Opacity"},
        {PaintTool::smudge, true, true, "Smudge strength"},
    };
    for (const auto& c : cases) {
        Fixture f(CanvasToolbarEdge::bottom, c.tool, c.strength);
        EXPECT_EQ(f.controls->sizeRail() != nullptr, c.size) << c.title;
        EXPECT_EQ(f.controls->amountRail()->title(), QString::fromLatin1(c.title));
    }
    // The strength rail writes the strength, not the brush.
    Fixture f(CanvasToolbarEdge::bottom, PaintTool::smudge, true);
    // One step is 0.025 of a level: 0.5 becomes 0.525.
    f.controls->amountRail()->step(1);
    EXPECT_DOUBLE_EQ(f.strength, 0.525);
    EXPECT_DOUBLE_EQ(*f.brush.opacity, 0.5);
}

TEST(ToolbarBrushControls, AccessibilityStepsAndValue)
{
    Fixture f;
    BrushRailSlider* rail = f.controls->amountRail();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(rail);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Brush opacity"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("50%"));
    // The rail is a single accessible element, with nothing inside it to navigate to.
    EXPECT_EQ(element->childCount(), 0);
    ASSERT_NE(element->actionInterface(), nullptr);
    ASSERT_NE(element->valueInterface(), nullptr);
    // One step up and two down: 0.5, 0.525, 0.5, 0.475.
    element->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(*f.brush.opacity, 0.525, 1e-12);
    element->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    element->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_NEAR(*f.brush.opacity, 0.475, 1e-12);

    // The size rail steps its level, not its points.
    BrushRailSlider* size = f.controls->sizeRail();
    const double before = size->level();
    QAccessible::queryAccessibleInterface(size)->actionInterface()->doAction(
        QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(size->level(), before + 0.025, 1e-12);
    // The expected size comes from converting the raised level back, since a step need not be the
    // same number of points at each size.
    EXPECT_NEAR(f.brush.size, BrushRail::value(BrushRail::Kind::size, before + 0.025), 1e-9);
}

TEST(ToolbarBrushControls, AdjustingClearsOnReleaseAndCancel)
{
    Fixture f;
    ASSERT_NE(f.region(), nullptr);
    EXPECT_TRUE(f.region()->options().brushRail);
    BrushRailSlider* rail = f.controls->sizeRail();
    press(rail, {40, 18});
    EXPECT_TRUE(f.region()->adjusting);
    move(rail, {50, 18});
    release(rail, {50, 18});
    EXPECT_FALSE(f.region()->adjusting);

    // Escape during a press, and the rail going away during one.
    press(rail, {40, 18});
    move(rail, {50, 18});
    EXPECT_TRUE(f.region()->adjusting);
    QTest::keyClick(rail, Qt::Key_Escape);
    EXPECT_FALSE(f.region()->adjusting);
    EXPECT_FALSE(rail->pressed());
    press(rail, {40, 18});
    EXPECT_TRUE(f.region()->adjusting);
    // Hiding sends no release, so the rail has to drop the press and the flag by itself.
    f.controls->hide();
    EXPECT_FALSE(f.region()->adjusting);
    // A release after the cancel does nothing.
    const double size = f.brush.size;
    // At the press point this would be a click if the rail still held the press, and the entry
    // would open.
    release(rail, {40, 18});
    EXPECT_EQ(rail->entryPopover(), nullptr);
    EXPECT_EQ(f.brush.size, size);
}

TEST(BrushStylePicker, WritesAndFollowsTheStoredStyle)
{
    Settings::remove(QString::fromLatin1(ToolbarPlacement::kBrushStyleKey));
    BrushStylePicker picker;
    EXPECT_EQ(picker.box()->currentText(), QStringLiteral("Sliders"));
    picker.box()->setCurrentIndex(1);
    EXPECT_EQ(ToolbarPlacement::shared().brushControlStyle(), QStringLiteral("circles"));
    // The change now comes from the setting, and the existing picker has to follow it.
    ToolbarPlacement::shared().setBrushControlStyle(QStringLiteral("sliders"));
    EXPECT_EQ(picker.box()->currentText(), QStringLiteral("Sliders"));
    // Unknown text reads as sliders.
    ToolbarPlacement::shared().setBrushControlStyle(QStringLiteral("dials"));
    EXPECT_EQ(BrushControlStyles::current(), BrushControlStyle::sliders);
    Settings::remove(QString::fromLatin1(ToolbarPlacement::kBrushStyleKey));
}
