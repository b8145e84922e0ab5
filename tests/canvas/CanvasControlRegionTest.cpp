/*
 * Checks the regions that sit over the canvas: the ModelViews slots they fill, the cursor they
 * claim at a point, and the position menu they open on a click. Controls builds a window with a
 * palette at the bottom and a brush rail above it, and the tests either query points in canvas
 * coordinates or send mouse events to the widgets. Menu choices are stored in Settings, which
 * outlives a fixture, so the placement keys are cleared both before and after use.
 */
#include "canvas/CanvasControlRegion.h"

#include "canvas/CanvasCursor.h"
#include "canvas/ModelViews.h"
#include "CanvasControlsTestSupport.h"
#include "core/Settings.h"
#include "model/ModelFixtures.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

using Kind = CanvasCursor::Kind;

// A canvas window with a palette strip (holding a button) and a brush rail.
struct Controls {
    // Declared before the canvas so that it is destroyed after the widgets.
    EditorModel model{documentFile(R"({"p1": {"kind": "page", "width": 400, "height": 300, "order": 0}})")};
    QWidget canvas;
    QWidget* strip = new QWidget(&canvas);
    QPushButton* button = new QPushButton(QStringLiteral("Tool"), strip);
    QWidget* rail = new QWidget(&canvas);
    CanvasControlRegion* palette;
    CanvasControlRegion* railRegion;

    Controls()
    {
        Settings::remove(QString::fromLatin1(ToolbarPlacement::kMainKey));
        Settings::remove(QString::fromLatin1(ToolbarPlacement::kSettingsKey));
        canvas.resize(800, 600);
        // In canvas coordinates the strip covers x 100 to 400 and y 500 to 550, and the rail x 300
        // to 500 and y 400 to 440.
        strip->setGeometry(100, 500, 300, 50);
        button->setGeometry(10, 10, 80, 30);
        rail->setGeometry(300, 400, 200, 40);
        palette = new CanvasControlRegion(&model, strip, {.toolbarEdge = CanvasToolbarEdge::bottom});
        railRegion = new CanvasControlRegion(&model, rail, {.brushRail = true});
        canvas.show();
    }
    ~Controls()
    {
        Settings::remove(QString::fromLatin1(ToolbarPlacement::kMainKey));
        Settings::remove(QString::fromLatin1(ToolbarPlacement::kSettingsKey));
    }
    // An empty result means no control claims the point and the canvas keeps its own cursor.
    std::optional<Kind> at(double x, double y)
    {
        const auto cursor = controlCursor(model, QPointF(x, y), &canvas);
        return cursor ? std::optional<Kind>(cursor->kind) : std::nullopt;
    }
};

// Null when no popup is open or when the active one is not a QMenu.
QMenu* openedMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Comparing the result with a one-item list proves both that the item is checked and that no other
// is.
QStringList checked(QMenu& menu)
{
    QStringList out;
    for (QAction* action : menu.actions())
        if (action->isChecked())
            out << action->text();
    return out;
}

} // namespace

TEST(CanvasControlRegion, RegionsFillTheirSlots)
{
    Controls c;
    EXPECT_EQ(ModelViews::of(c.model).canvasToolbar, c.palette);
    EXPECT_EQ(ModelViews::of(c.model).brushRail, c.railRegion);
    // Declared after the fixture, so it goes away before the strip and model it refers to.
    CanvasControlRegion settings(&c.model, c.strip, {.toolbarEdge = CanvasToolbarEdge::bottom, .settings = true});
    EXPECT_EQ(ModelViews::of(c.model).toolSettings, &settings);
    CanvasControlRegion prompt(&c.model, c.strip, {.prompt = true, .settings = true});
    EXPECT_EQ(ModelViews::of(c.model).prompt, &prompt) << "the prompt comes first";
    EXPECT_EQ(c.strip->cursor().shape(), Qt::ArrowCursor);
}

TEST(CanvasControlRegion, TheCursorRule)
{
    Controls c;
    EXPECT_EQ(c.at(150, 520), Kind::arrow) << "over the palette";
    EXPECT_EQ(c.at(50, 50), std::nullopt) << "over the canvas";
    // The rail's centre line runs down x = 400.
    EXPECT_EQ(c.at(402.5, 420), Kind::arrow);
    EXPECT_EQ(c.at(397.5, 420), Kind::arrow);
    // The arrow band reaches 2.5 to either side of the centre, limits included: 402.5 is still
    // inside, 402.6 is out.
    EXPECT_EQ(c.at(402.6, 420), Kind::resizeHorizontal);
    // Mouse positions are local to the rail: (150, 20) is canvas (450, 420), 50 off the centre,
    // while (100, 20) lies on it.
    QTest::mouseMove(c.rail, QPoint(150, 20));
    EXPECT_EQ(c.rail->cursor().shape(), CanvasCursor::of(Kind::resizeHorizontal).native().shape())
        << "the rail shows its own cursor under the pointer";
    QTest::mouseMove(c.rail, QPoint(100, 20));
    EXPECT_EQ(c.rail->cursor().shape(), Qt::ArrowCursor);
    // The same (50, 50) gave no cursor above. The flag must be cleared again, or it would decide
    // the checks that follow.
    c.railRegion->adjusting = true;
    EXPECT_EQ(c.at(50, 50), Kind::resizeHorizontal) << "a slider drag claims the whole window";
    c.railRegion->adjusting = false;

    // Compact changes the cursor's direction, not the axis measured: x = 410 is 10 from the centre
    // line.
    c.railRegion->update({.brushRail = true, .compact = true});
    EXPECT_EQ(c.at(410, 420), Kind::resizeVertical);
    c.railRegion->update({.brushRail = true, .vertical = true});
    EXPECT_EQ(c.at(400, 422.5), Kind::arrow) << "a vertical rail measures along y";
    // The centre is now y = 420, so 423 is 3 away. With x exactly on the old centre line, only a
    // distance along y can give this result.
    EXPECT_EQ(c.at(400, 423), Kind::resizeVertical);

    c.rail->hide();
    EXPECT_EQ(c.at(410, 420), std::nullopt) << "a hidden rail";
    c.model.setInterfaceHidden(true);
    // The palette widget has not been hidden itself and gave an arrow at this point earlier, so
    // the interface flag alone must silence it.
    EXPECT_EQ(c.at(150, 520), std::nullopt) << "a hidden interface leaves the canvas its cursor";
}

TEST(CanvasControlRegion, ABrushPickerInItsOwnWindow)
{
    Controls c;
    // Has no parent, so it is a window of its own and may lie outside the canvas's bounds.
    QWidget panel;
    panel.setGeometry(1000, 100, 200, 300);
    BrushPickerRegion picker(&c.model, &panel);
    EXPECT_FALSE(overBrushPicker(c.model, QPointF(10, 10), &c.canvas)) << "not on screen yet";
    panel.show();
    ASSERT_EQ(ModelViews::of(c.model).brushPicker, &picker);
    const QPoint origin = c.canvas.mapToGlobal(QPoint(0, 0));
    // The panel's frame is in screen coordinates and the query takes canvas ones, so the canvas's
    // screen origin is subtracted.
    const QPointF under = QPointF(panel.frameGeometry().center() - origin);
    EXPECT_TRUE(overBrushPicker(c.model, under, &c.canvas));
    EXPECT_EQ(c.at(under.x(), under.y()), Kind::arrow);
    // Five pixels up and left of the frame's corner is just outside the window.
    EXPECT_FALSE(
        overBrushPicker(c.model, QPointF(panel.frameGeometry().topLeft() - origin) - QPointF(5, 5), &c.canvas));
    panel.hide();
    EXPECT_FALSE(ModelViews::of(c.model).brushPicker) << "leaving the screen empties the slot";
    EXPECT_FALSE(overBrushPicker(c.model, under, &c.canvas));
}

TEST(CanvasControlRegion, ARightClickOpensThePositionMenu)
{
    Controls c;
    // The click lands on the button, a child of the strip, so the region has to catch clicks meant
    // for its descendants.
    QTest::mouseClick(c.button, Qt::RightButton);
    QMenu* menu = openedMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Toolbar Position"));
    EXPECT_EQ(checked(*menu), QStringList{QStringLiteral("Bottom")});
    EXPECT_FALSE(item(*menu, QStringLiteral("Sliders"))) << "no brush controls with the select tool";
    item(*menu, QStringLiteral("Left"))->trigger();
    // Closed explicitly, because the later openedMenu() checks would otherwise find this popup.
    menu->close();
    EXPECT_EQ(Settings::value(QString::fromLatin1(ToolbarPlacement::kMainKey)).toString(), QStringLiteral("left"));

    int clicks = 0;
    QObject::connect(c.button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(c.button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "a plain click reaches the control";
    EXPECT_FALSE(openedMenu());
    // Qt reports the Mac's Control key as MetaModifier. The count staying at 1 shows that the
    // button never got this click.
    QTest::mouseClick(c.button, Qt::LeftButton, Qt::MetaModifier);
    EXPECT_EQ(clicks, 1) << "a Control-click opens the menu instead";
    ASSERT_TRUE(openedMenu());
    openedMenu()->close();

    QTest::mouseClick(c.rail, Qt::RightButton);
    EXPECT_FALSE(openedMenu()) << "a region without an edge takes no click";
}

TEST(CanvasControlRegion, TheSettingsStripFollowsTheToolbarUntilPlaced)
{
    Controls c;
    CanvasControlRegion settings(&c.model, c.strip, {.toolbarEdge = CanvasToolbarEdge::bottom, .settings = true});
    std::unique_ptr<QMenu> menu(settings.positionMenu());
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Tool Settings Position"));
    EXPECT_EQ(checked(*menu), QStringList{QStringLiteral("Follow Toolbar")});
    // Choosing to follow stores "auto" rather than removing the key.
    item(*menu, QStringLiteral("Follow Toolbar"))->trigger();
    EXPECT_EQ(Settings::value(QString::fromLatin1(ToolbarPlacement::kSettingsKey)).toString(), QStringLiteral("auto"));

    Settings::setValue(QString::fromLatin1(ToolbarPlacement::kSettingsKey), QStringLiteral("middle"));
    // A new menu is built after each change so that its check marks show the current settings.
    menu.reset(settings.positionMenu());
    EXPECT_EQ(checked(*menu), QStringList{QStringLiteral("Follow Toolbar")}) << "a text naming no edge follows";
    item(*menu, QStringLiteral("Right"))->trigger();
    EXPECT_EQ(ToolbarPlacement::shared().settingsEdge(), CanvasToolbarEdge::right);

    // The brush style entries depend on the tool: the pencil brings them in, while the select tool
    // leaves them out.
    c.model.setTool(EditorTool::pencil);
    menu.reset(settings.positionMenu());
    ASSERT_TRUE(item(*menu, QStringLiteral("Sliders")));
    EXPECT_TRUE(item(*menu, QStringLiteral("Sliders"))->isChecked()) << "sliders when unset";
    item(*menu, QStringLiteral("Circles"))->trigger();
    EXPECT_EQ(Settings::value(QString::fromLatin1(ToolbarPlacement::kBrushStyleKey)).toString(),
              QStringLiteral("circles"));
    // The fixture's destructor clears only the two placement keys, so the brush style is removed
    // here.
    Settings::remove(QString::fromLatin1(ToolbarPlacement::kBrushStyleKey));
}
