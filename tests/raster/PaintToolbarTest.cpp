// The paint toolbar and the tool options over sessions opened directly: what each tool shows,
// the amounts and colours they store, the tool groups, the actions menu, the selection mode
// control on either edge, the view actions and the toolbar doing nothing while saving.
#include "canvas/CanvasToolPalette.h"
#include "canvas/EditingContextBar.h"
#include "inspector/InspectorRows.h"
#include "raster/BrushWidgets.h"
#include "raster/PaintSelection.h"
#include "raster/PaintToolOptions.h"
#include "raster/PaintViewActions.h"
#include "raster/RastrelControls.h"
#include "raster/SessionFixtures.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Runs the event loop in three short passes of at most about 2 ms each, so that events posted by a
// handler in one pass can still be delivered in the next. Fixture and several tests call it before
// they read or tear down widgets.
void turn()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// The titles of the option groups shown, top to bottom.
QStringList optionTitles(const PaintToolOptions& options)
{
    // Reads the direct children of the options' content in child order, which is the order
    // compared by the tests. Visibility is not checked, so a group that was merely hidden instead
    // of removed would still be listed.
    QStringList out;
    // Only direct children count. A recursive search would also pick up the labels and buttons
    // inside a row and list them as groups of their own.
    for (QWidget* child : options.content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A row without a title label is listed as "?", so it shows up as a mismatch in the
        // comparison instead of being dereferenced as null. A child that matches none of the casts
        // adds nothing to the list.
        if (auto* row = qobject_cast<InspectorValueRow*>(child))
            out.append(row->titleLabel() ? row->titleLabel()->text() : u"?"_s);
        else if (auto* field = qobject_cast<NumericField*>(child))
            out.append(field->options().title);
        else if (auto* box = qobject_cast<QCheckBox*>(child))
            out.append(box->text());
        else if (auto* button = qobject_cast<QPushButton*>(child))
            out.append(button->text());
        else if (auto* label = qobject_cast<QLabel*>(child))
            out.append(label->text());
    }
    return out;
}

// An editor model with a painting session open on it. Tests declare it before their toolbars and
// options, so those widgets are destroyed first, while the session and the model still exist.
struct Fixture {
    // The 300 by 200 size is relied on elsewhere: the "Select All" test expects exactly that
    // rectangle. The flag chooses which session table the document is made from, and with it
    // whether this is an image document.
    explicit Fixture(bool imageDocument = false)
        : model(documentFile(sessionTable(imageDocument))), session(openSession(model, RastrelGPU(300, 200)))
    {
    }
    // Pending events are delivered while the session is still set on the model, and only then is
    // the pixel editor value cleared. The members go afterwards.
    ~Fixture()
    {
        turn();
        model.setPixelEditorValue(nullptr);
    }
    // Must stay declared before the session: the session is opened from this model in the
    // initialiser list, and members are initialised in declaration order. On destruction the
    // session pointer is released first.
    EditorModel model;
    std::shared_ptr<RastrelSession> session;
};

// Brush widgets that record what they were handed.
class RecordingBrushWidgets final : public BrushWidgets {
public:
    // Keeps only the number of presets handed over. The returned widget has an object name and no
    // accessible name, which is how itemNames() comes to report it as "library".
    QWidget* libraryButton(Get, Set, QList<BrushSettings> presets, EditorModel*, QWidget* parent) override
    {
        offered = presets.size();
        auto* widget = new QWidget(parent);
        widget->setObjectName(u"library"_s);
        return widget;
    }
    // Each call overwrites what the last one recorded, so a test sees the arguments for the most
    // recently built toolbar. A tool that gets no strength therefore resets the recorded one to
    // empty.
    QWidget* toolbarControls(EditorModel*, Get, Set, std::optional<Strength> given, PaintTool tool, CanvasToolbarEdge,
                             QWidget* parent) override
    {
        strength = given;
        controlsTool = tool;
        auto* widget = new QWidget(parent);
        widget->setObjectName(u"rails"_s);
        return widget;
    }
    QWidget* stylePicker(QWidget* parent) override { return new QWidget(parent); }

    // Starts at -1 so that "never asked for a library button" differs from "asked with an empty
    // preset list", which would record 0.
    qsizetype offered = -1;
    // Empty both before the first call and after a call without a strength. The recorded tool
    // below tells the two apart, since it is set by each call.
    std::optional<Strength> strength;
    std::optional<PaintTool> controlsTool;
};

// Installs the brush widgets for the lifetime of a scope. The pointer is shared through
// RasterServices, so it is set back to null at the end instead of being left pointing at a test's
// local object. The destructor does not restore an earlier value. Declare it after the widgets it
// installs and before the toolbars that use them.
struct BrushWidgetsInstalled {
    explicit BrushWidgetsInstalled(BrushWidgets* widgets) { RasterServices::setBrushWidgets(widgets); }
    ~BrushWidgetsInstalled() { RasterServices::setBrushWidgets(nullptr); }
};

// Names each toolbar item by its accessible name, or by its object name where that is empty. The
// second case covers the plain widgets from RecordingBrushWidgets.
QStringList itemNames(const RastrelControls& controls)
{
    QStringList out;
    for (QWidget* item : controls.items())
        out.append(!item->accessibleName().isEmpty() ? item->accessibleName() : item->objectName());
    return out;
}

} // namespace

// Checks the full list of groups for each tool, in order. The second constructor argument of the
// options decides whether "Selection Mode" is offered, so the two columns differ only for lasso,
// rectangle, ellipse and wand.
TEST(PaintToolOptions, GroupsFollowTheToolWithAndWithoutTheMode)
{
    const QStringList symmetry{u"Symmetry"_s, u"Preserve Alpha"_s};
    const QStringList fill{u"Tolerance"_s, u"Sample All Visible Layers"_s};
    struct Case {
        PaintTool tool;
        QStringList withMode;
        QStringList withoutMode;
    };
    const Case cases[] = {
        {PaintTool::paint, symmetry, symmetry},
        {PaintTool::erase, symmetry, symmetry},
        {PaintTool::line, symmetry, symmetry},
        {PaintTool::smudge, QStringList{u"Smudge mode"_s, u"Strength"_s} + symmetry,
         QStringList{u"Smudge mode"_s, u"Strength"_s} + symmetry},
        {PaintTool::lasso, {u"Selection Mode"_s}, {}},
        {PaintTool::rectangle, {u"Selection Mode"_s}, {}},
        {PaintTool::ellipse, {u"Selection Mode"_s}, {}},
        {PaintTool::wand, fill + QStringList{u"Selection Mode"_s}, fill},
        {PaintTool::bucket, fill + QStringList{u"Preserve Alpha"_s}, fill + QStringList{u"Preserve Alpha"_s}},
        {PaintTool::gradient, {u"End Colour"_s, u"Preserve Alpha"_s}, {u"End Colour"_s, u"Preserve Alpha"_s}},
        {PaintTool::move, {}, {}},
        {PaintTool::sample, {}, {}},
    };
    Fixture f;
    // Both option sets are built once, before the loop, so every case also checks that they follow
    // a tool change on an existing widget.
    PaintToolOptions withMode(f.session.get(), true);
    PaintToolOptions withoutMode(f.session.get(), false);
    for (const Case& c : cases) {
        // The titles are read straight after this call without running the event loop. Groups of
        // the previous tool must already be gone from the content by then, or they would appear in
        // the list.
        f.session->setTool(c.tool);
        EXPECT_EQ(optionTitles(withMode), c.withMode) << PaintTools::rawValue(c.tool).toStdString();
        EXPECT_EQ(optionTitles(withoutMode), c.withoutMode) << PaintTools::rawValue(c.tool).toStdString();
    }
}

TEST(PaintToolOptions, ToleranceIsTypedInPercentAndSlidOverTheFraction)
{
    Fixture f;
    // The tool is chosen before the options are built because the Tolerance field is looked up
    // once below, and wand is one of the tools that shows it.
    f.session->setTool(PaintTool::wand);
    PaintToolOptions options(f.session.get(), true);
    NumericField* tolerance = nullptr;
    for (NumericField* field : options.content()->findChildren<NumericField*>())
        if (field->options().title == u"Tolerance"_s)
            tolerance = field;
    ASSERT_NE(tolerance, nullptr);
    EXPECT_EQ(tolerance->options().suffix, u"%"_s);
    tolerance->editor()->setText(u"45"_s);
    // QLineEdit::setText() clears the modified flag, unlike real typing. Setting it again and
    // emitting editingFinished by hand imitates a user who types 45 and leaves the field; the
    // session then holds 45 / 100 = 0.45.
    tolerance->editor()->setModified(true);
    Q_EMIT tolerance->editor()->editingFinished();
    EXPECT_DOUBLE_EQ(f.session->tolerance(), 0.45);
    // Beyond the range the field clamps: the fraction never leaves 0…1.
    tolerance->editor()->setText(u"250"_s);
    tolerance->editor()->setModified(true);
    Q_EMIT tolerance->editor()->editingFinished();
    // 250 percent is held at 100, which is stored as the fraction 1.0.
    EXPECT_DOUBLE_EQ(f.session->tolerance(), 1.0);
    ASSERT_NE(tolerance->slider(), nullptr);
    QSlider* slider = tolerance->slider();
    // Halfway along the slider in its own integer units. The division rounds down, so the checks
    // below need a span that is even: a span of 101 steps would land on step 50, about 0.495, and
    // miss 0.5 by far more than 1e-9.
    slider->setValue(slider->minimum() + (slider->maximum() - slider->minimum()) / 2);
    EXPECT_NEAR(f.session->tolerance(), 0.5, 1e-9);
    // The field shows percent while the session stores a fraction, so the same position reads as
    // 50 here and 0.5 there.
    EXPECT_NEAR(tolerance->shownValue(), 50, 1e-9);
    // No undo step and no painting change.
    EXPECT_FALSE(f.model.canUndo());
    EXPECT_FALSE(f.session->imageDirty());
}

// The stored text is "#" and six upper-case digits. QColor::name() gives lower case, so passing
// its result through unchanged would fail on the second case, where 0xab and 0xcd must become AB
// and CD. The third case picks a nearly transparent black and expects #000000: alpha is dropped,
// neither stored nor blended in.
TEST(PaintToolOptions, EndColourIsStoredAsUpperCaseHex)
{
    Fixture f;
    f.session->setTool(PaintTool::gradient);
    PaintToolOptions options(f.session.get(), false);
    const struct {
        QColor picked;
        QString stored;
    } cases[] = {{QColor(255, 0, 0), u"#FF0000"_s},
                 {QColor(0x12, 0xab, 0xcd), u"#12ABCD"_s},
                 {QColor(0, 0, 0, 10), u"#000000"_s}};
    for (const auto& c : cases) {
        options.chooseEndColour(c.picked);
        EXPECT_EQ(f.session->gradientEnd(), c.stored);
    }
}

// Goes once round the clone source states: no hint outside clone mode, the hint while clone mode
// has no source, "Choose New Source" once there is one, and the hint again after the button clears
// it. The same options object is read throughout, so each change in the session has to reach it.
TEST(PaintToolOptions, CloneSourceHintAndChooseNewSourceRoundTrip)
{
    Fixture f;
    f.session->setTool(PaintTool::smudge);
    PaintToolOptions options(f.session.get(), false);
    EXPECT_FALSE(optionTitles(options).contains(u"Tap the image to set a source."_s));
    f.session->setSmudgeMode(SmudgeMode::clone);
    EXPECT_TRUE(optionTitles(options).contains(u"Tap the image to set a source."_s));
    f.session->setStampSource(QPointF(12, 30));
    QStringList titles = optionTitles(options);
    EXPECT_FALSE(titles.contains(u"Tap the image to set a source."_s));
    ASSERT_TRUE(titles.contains(u"Choose New Source"_s));
    QPushButton* choose = nullptr;
    // The search is recursive, unlike the one in optionTitles(). Look the button up again if it is
    // needed after the click, since clicking changes which options are shown.
    for (QPushButton* button : options.content()->findChildren<QPushButton*>())
        if (button->text() == u"Choose New Source"_s)
            choose = button;
    ASSERT_NE(choose, nullptr);
    choose->click();
    EXPECT_FALSE(f.session->stampSource().has_value());
    EXPECT_TRUE(optionTitles(options).contains(u"Tap the image to set a source."_s));
}

// Each group remembers the last tool chosen from it. Tools outside a group leave its button alone,
// which is why paint, move and erase change neither name in the steps below.
TEST(PaintToolbar, GroupsShowTheLastToolOfTheirKind)
{
    Fixture f;
    RastrelControls tools(f.session.get(), false, CanvasToolbarEdge::bottom);
    const auto shown = [&] {
        return std::pair(tools.selectionGroup()->primary()->accessibleName(),
                         tools.colourGroup()->primary()->accessibleName());
    };
    // Before any group tool has been chosen, the groups stand for Lasso and Eyedropper.
    EXPECT_EQ(shown(), std::pair(u"Lasso"_s, u"Eyedropper"_s));
    struct Step {
        PaintTool tool;
        QString selection;
        QString colour;
    };
    // The steps build on one another and cannot be reordered freely. For example, move expects
    // "Gradient" only because the step before it chose the gradient.
    const Step steps[] = {
        {PaintTool::rectangle, u"Rectangle Selection"_s, u"Eyedropper"_s},
        {PaintTool::paint, u"Rectangle Selection"_s, u"Eyedropper"_s},
        {PaintTool::gradient, u"Rectangle Selection"_s, u"Gradient"_s},
        {PaintTool::move, u"Rectangle Selection"_s, u"Gradient"_s},
        {PaintTool::wand, u"Automatic Selection"_s, u"Gradient"_s},
        {PaintTool::erase, u"Automatic Selection"_s, u"Gradient"_s},
        {PaintTool::line, u"Automatic Selection"_s, u"Straight Line"_s},
    };
    for (const Step& step : steps) {
        f.session->setTool(step.tool);
        EXPECT_EQ(shown(), std::pair(step.selection, step.colour)) << PaintTools::rawValue(step.tool).toStdString();
    }
    // Pressing a group returns to its tool.
    tools.selectionGroup()->primary()->click();
    // The current tool was line, from the last step. The selection group still remembers wand from
    // two steps earlier, and so that is what its button selects.
    EXPECT_EQ(f.session->tool(), PaintTool::wand);
    tools.toolButtons().at(1)->click();
    EXPECT_EQ(f.session->tool(), PaintTool::smudge);
    EXPECT_TRUE(tools.toolButtons().at(1)->isChecked());
    EXPECT_FALSE(tools.toolButtons().at(0)->isChecked());
}

// The menu is compared as a whole, order included, first without and then with a selection.
// Without one, Invert Selection, Deselect, Clear and Cut to New Layer are disabled and the pixel
// actions are headed "Entire Layer". With one, everything is enabled and the heading becomes
// "Selected Pixels".
TEST(PaintToolbar, ActionsMenuTitlesAndEnablementFollowTheSelection)
{
    Fixture f;
    f.session->setTool(PaintTool::lasso);
    RastrelControls settings(f.session.get(), true, CanvasToolbarEdge::bottom);
    // Fills a new menu on each call, so the second reading cannot contain actions left from the
    // first. Entries are marked "# " for a section heading, "+ " for enabled and "- " for
    // disabled. Separators are tested first because they have an enabled state too.
    const auto read = [&] {
        QMenu menu;
        settings.fillActionsMenu(&menu);
        QStringList out;
        for (QAction* action : menu.actions())
            out.append((action->isSeparator() ? u"# "_s : action->isEnabled() ? u"+ "_s : u"- "_s) + action->text());
        return out;
    };
    EXPECT_EQ(read(), (QStringList{u"# Selection"_s, u"+ Select All"_s, u"- Invert Selection"_s, u"- Deselect"_s,
                                   u"# Entire Layer"_s, u"+ Perspective"_s, u"+ Bulge"_s, u"+ Fill"_s, u"- Clear"_s,
                                   u"+ Copy to New Layer"_s, u"- Cut to New Layer"_s, u"+ Flip Horizontally"_s,
                                   u"+ Flip Vertically"_s}));
    QPainterPath square;
    square.addRect(10, 10, 20, 20);
    setSelection(*f.session, square, PaintCombine::replace);
    ASSERT_NE(f.session->selection(), nullptr);
    EXPECT_EQ(read(), (QStringList{u"# Selection"_s, u"+ Select All"_s, u"+ Invert Selection"_s, u"+ Deselect"_s,
                                   u"# Selected Pixels"_s, u"+ Perspective"_s, u"+ Bulge"_s, u"+ Fill"_s, u"+ Clear"_s,
                                   u"+ Copy to New Layer"_s, u"+ Cut to New Layer"_s, u"+ Flip Horizontally"_s,
                                   u"+ Flip Vertically"_s}));
}

TEST(PaintToolbar, ActionsMenuItemsAskForTheirAction)
{
    Fixture f;
    f.session->setTool(PaintTool::move);
    RastrelControls settings(f.session.get(), true, CanvasToolbarEdge::bottom);
    QList<std::tuple<PaintAction, QPointF, QPointF>> asked;
    // The runner takes the place of carrying out the action, so only the request is recorded. It
    // captures the local list by reference and must not be called after this test ends.
    settings.setActionRunner([&](PaintAction action, QPointF from, QPointF to) { asked.append({action, from, to}); });
    QMenu menu;
    settings.fillActionsMenu(&menu);
    // Searches one menu level only and returns null when nothing matches. An item inside a submenu
    // has to be looked for in that submenu.
    const auto find = [&](QMenu* in, const QString& title) -> QAction* {
        for (QAction* action : in->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    };
    struct Case {
        QString menu;
        QString item;
        PaintAction action;
        QPointF to;
    };
    // The percentage in the title arrives as a fraction in the x of the second point: "-25%" under
    // Bulge gives (-0.25, 0). Actions without an amount send (0, 0) for both points.
    const Case cases[] = {
        {u"Bulge"_s, u"-25%"_s, PaintAction::bulge, {-0.25, 0}},
        {u"Bulge"_s, u"50%"_s, PaintAction::bulge, {0.5, 0}},
        {u"Perspective"_s, u"-50%"_s, PaintAction::perspective, {-0.5, 0}},
        {u"Perspective"_s, u"10%"_s, PaintAction::perspective, {0.1, 0}},
        {{}, u"Fill"_s, PaintAction::fill, {0, 0}},
        {{}, u"Copy to New Layer"_s, PaintAction::copy, {0, 0}},
        {{}, u"Flip Vertically"_s, PaintAction::flipY, {0, 0}},
    };
    for (const Case& c : cases) {
        // Emptied for each case so that the size check below means exactly one request per
        // trigger. A doubly connected action would give 2.
        asked.clear();
        QMenu* in = &menu;
        if (!c.menu.isEmpty()) {
            QAction* sub = find(&menu, c.menu);
            // Stops the test before the submenu is dereferenced, since find() may have returned
            // null or an action without a menu.
            ASSERT_TRUE(sub && sub->menu());
            in = sub->menu();
            QStringList amounts;
            for (QAction* a : in->actions())
                amounts.append(a->text());
            EXPECT_EQ(amounts, (QStringList{u"-50%"_s, u"-25%"_s, u"-10%"_s, u"10%"_s, u"25%"_s, u"50%"_s}));
        }
        QAction* item = find(in, c.item);
        ASSERT_NE(item, nullptr) << c.item.toStdString();
        item->trigger();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(std::get<0>(asked.front()), c.action);
        EXPECT_EQ(std::get<1>(asked.front()), QPointF(0, 0));
        EXPECT_DOUBLE_EQ(std::get<2>(asked.front()).x(), c.to.x());
        EXPECT_DOUBLE_EQ(std::get<2>(asked.front()).y(), 0);
    }
}

// Select All must ignore the session's combine mode. If it obeyed the mode, intersect would leave
// just the old 20 by 20 square and subtract would leave nothing, so a result of the full 300 by
// 200 shows the selection was replaced.
TEST(PaintToolbar, SelectAllReplacesWhateverTheCombineMode)
{
    for (PaintCombine mode : PaintCombines::allCases) {
        Fixture f;
        f.session->setTool(PaintTool::rectangle);
        QPainterPath square;
        square.addRect(10, 10, 20, 20);
        setSelection(*f.session, square, PaintCombine::replace);
        // Set after the starting square is made. The square itself is passed an explicit replace,
        // so it is the same in every round.
        f.session->setCombine(mode);
        RastrelControls settings(f.session.get(), true, CanvasToolbarEdge::bottom);
        QMenu menu;
        settings.fillActionsMenu(&menu);
        for (QAction* action : menu.actions())
            if (action->text() == u"Select All"_s)
                action->trigger();
        ASSERT_NE(f.session->selection(), nullptr);
        EXPECT_EQ(f.session->selection()->path().boundingRect(), QRectF(0, 0, 300, 200))
            << PaintCombines::rawValue(mode).toStdString();
        // "Deselect" empties it.
        settings.fillActionsMenu(&menu);
        for (QAction* action : menu.actions())
            if (action->text() == u"Deselect"_s)
                action->trigger();
        // An emptied selection is a null pointer, not a selection with an empty path.
        EXPECT_EQ(f.session->selection(), nullptr);
    }
}

// Checks the settings strip's items and their order for each tool. No brush widgets are installed
// here, so size and opacity or strength appear as numeric fields and there is no library button.
TEST(PaintToolbar, SettingsStripItemsPerTool)
{
    Fixture f;
    const auto rails = u"Size"_s; // the plain fields without the brush engine
    struct Case {
        PaintTool tool;
        QStringList items;
    };
    const Case cases[] = {
        {PaintTool::move, {u"Selection and pixel actions"_s, u"Painting options"_s}},
        {PaintTool::lasso, {u"Selection mode"_s, u"Selection and pixel actions"_s, u"Painting options"_s}},
        {PaintTool::paint, {rails, u"Opacity"_s, u"Colour"_s, u"Painting options"_s}},
        {PaintTool::smudge, {rails, u"Strength"_s, u"Colour"_s, u"Painting options"_s}},
        {PaintTool::bucket, {rails, u"Opacity"_s, u"Colour"_s, u"Painting options"_s}},
        {PaintTool::sample, {u"Behind Image"_s, u"Colour"_s, u"Painting options"_s}},
    };
    RastrelControls settings(f.session.get(), true, CanvasToolbarEdge::bottom);
    for (const Case& c : cases) {
        f.session->setTool(c.tool);
        QStringList names;
        for (QWidget* item : settings.items()) {
            // Numeric fields are identified by their option title, the other items by accessible
            // name.
            if (auto* field = qobject_cast<NumericField*>(item))
                names.append(field->options().title);
            else
                names.append(item->accessibleName());
        }
        EXPECT_EQ(names, c.items) << PaintTools::rawValue(c.tool).toStdString();
    }
}

// The strength is an optional pair of accessors passed to the brush controls. It is present for
// smudge alone, while the library button comes with both smudge and paint.
TEST(PaintToolbar, BrushControlsGetTheStrengthOnlyForSmudge)
{
    // Order matters in these declarations. Locals are destroyed in reverse, so the toolbar and the
    // session go first, then the installation is undone, and the recorder it pointed to goes last.
    RecordingBrushWidgets widgets;
    BrushWidgetsInstalled installed(&widgets);
    Fixture f;
    f.session->setStrength(0.3);
    struct Case {
        PaintTool tool;
        bool strength;
        bool library;
    };
    const Case cases[] = {{PaintTool::smudge, true, true},
                          {PaintTool::paint, false, true},
                          {PaintTool::bucket, false, false},
                          {PaintTool::gradient, false, false}};
    RastrelControls settings(f.session.get(), true, CanvasToolbarEdge::bottom);
    for (const Case& c : cases) {
        f.session->setTool(c.tool);
        turn();
        const QStringList names = itemNames(settings);
        // Also proves that the controls were asked for again after this tool change, since a stale
        // record would still hold the previous case's tool.
        EXPECT_EQ(widgets.controlsTool, c.tool);
        EXPECT_EQ(widgets.strength.has_value(), c.strength) << PaintTools::rawValue(c.tool).toStdString();
        EXPECT_EQ(names.contains(u"library"_s), c.library) << PaintTools::rawValue(c.tool).toStdString();
        EXPECT_TRUE(names.contains(u"Colour"_s));
        EXPECT_TRUE(names.contains(u"rails"_s));
        if (c.strength) {
            // The accessors work on the session itself, not on a copy: reading gives the 0.3 set
            // above, and writing 0.7 is visible in the session at once. The value is then put back
            // to 0.3 so that the cases stay independent.
            EXPECT_DOUBLE_EQ(widgets.strength->get(), 0.3);
            widgets.strength->set(0.7);
            EXPECT_DOUBLE_EQ(f.session->strength(), 0.7);
            f.session->setStrength(0.3);
        }
    }
    EXPECT_EQ(widgets.offered, BrushSettings::presets().size());
}

TEST(PaintToolbar, BehindImageHidesInTheIsolatedViewAndKeepsItsValue)
{
    Fixture f;
    f.session->setTool(PaintTool::sample);
    RastrelControls settings(f.session.get(), true, CanvasToolbarEdge::bottom);
    // Looks the item up afresh on every call. It disappears from the strip and comes back during
    // the test, so a pointer kept from before the view change must not be reused.
    const auto behind = [&]() -> QToolButton* {
        for (QWidget* item : settings.items())
            if (item->accessibleName() == u"Behind Image"_s)
                return qobject_cast<QToolButton*>(item);
        return nullptr;
    };
    ASSERT_NE(behind(), nullptr);
    behind()->click();
    EXPECT_TRUE(f.session->sampleBehind());
    f.session->setImageOnly(true);
    // Only the control goes away in the isolated view. The session keeps the setting, and the
    // button is checked again when the layout view returns.
    EXPECT_EQ(behind(), nullptr);
    f.session->setImageOnly(false);
    ASSERT_NE(behind(), nullptr);
    EXPECT_TRUE(behind()->isChecked());
}

TEST(PaintToolbar, OptionsPopoverPerToolAndDocument)
{
    // The two rounds differ in one entry: "Discard Painting" is offered in an ordinary document
    // and left out in an image document.
    for (const bool imageDocument : {false, true}) {
        Fixture f(imageDocument);
        f.session->setTool(PaintTool::move);
        RastrelControls settings(f.session.get(), true, CanvasToolbarEdge::bottom);
        settings.show();
        settings.optionsButton()->click();
        ASSERT_TRUE(settings.optionsOpen());
        ASSERT_NE(settings.optionsPopup(), nullptr);
        EXPECT_EQ(settings.optionsPopup()->width(), 320);
        QStringList texts;
        // Labels and push buttons are collected into one list, so the checks below do not depend
        // on which kind of widget carries a text.
        for (QLabel* label : settings.optionsPopup()->findChildren<QLabel*>())
            texts.append(label->text());
        for (QPushButton* button : settings.optionsPopup()->findChildren<QPushButton*>())
            texts.append(button->text());
        EXPECT_TRUE(texts.contains(u"Move Selection"_s));
        EXPECT_TRUE(texts.contains(u"Fill Colour"_s));
        EXPECT_EQ(texts.contains(u"Discard Painting"_s), !imageDocument);
        // The popup is closed and its events are delivered while the toolbar and the session are
        // still alive, because both are destroyed at the end of each round.
        settings.setOptionsOpen(false);
        turn();
    }
}

// On the left edge the selection mode control is a column of four tool buttons, on the top edge a
// tab bar. Both show the session's mode and share one order, in which position 1 is add and
// position 3 is intersect.
TEST(PaintToolbar, ModeColumnAndSegmentedPickerShowTheSameMode)
{
    Fixture f;
    f.session->setTool(PaintTool::ellipse);
    f.session->setCombine(PaintCombine::subtract);
    RastrelControls left(f.session.get(), true, CanvasToolbarEdge::left);
    RastrelControls top(f.session.get(), true, CanvasToolbarEdge::top);
    auto* picker = qobject_cast<QTabBar*>(top.selectionModes());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->tabText(picker->currentIndex()), u"Subtract"_s);
    QStringList checked;
    // These pointers and the tab bar are used again after the mode has changed, so both controls
    // must update in place. Rebuilding them on a mode change would leave the pointers dangling.
    const QList<QToolButton*> buttons = left.selectionModes()->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 4);
    for (QToolButton* button : buttons) {
        EXPECT_EQ(button->size(), QSize(76, 32));
        if (button->isChecked())
            checked.append(button->text());
    }
    EXPECT_EQ(checked, QStringList{u"Subtract"_s});
    // Either control sets the mode and the other follows.
    buttons.at(3)->click();
    EXPECT_EQ(f.session->combine(), PaintCombine::intersect);
    // The click was made in the left column; the tab bar on the other toolbar follows through the
    // shared session.
    EXPECT_EQ(picker->currentIndex(), 3);
    picker->setCurrentIndex(1);
    EXPECT_EQ(f.session->combine(), PaintCombine::add);
    EXPECT_TRUE(buttons.at(1)->isChecked());
    EXPECT_FALSE(buttons.at(3)->isChecked());
}

// While saving, every item of both strips is disabled and clicks change nothing. Tool, combine
// mode and view must all read as they did before, and the controls come back when saving ends.
TEST(PaintToolbar, NothingReactsWhileSaving)
{
    Fixture f;
    f.session->setTool(PaintTool::lasso);
    RastrelControls tools(f.session.get(), false, CanvasToolbarEdge::bottom);
    // Placed on the left edge so that the selection modes are tool buttons, which the click below
    // looks for. A top edge would give a tab bar.
    RastrelControls settings(f.session.get(), true, CanvasToolbarEdge::left);
    f.session->setSaving(true);
    for (QWidget* item : tools.items())
        EXPECT_FALSE(item->isEnabled());
    for (QWidget* item : settings.items())
        EXPECT_FALSE(item->isEnabled());
    // QAbstractButton::click() does nothing on a disabled button, so these four calls rely on the
    // items having been disabled by the session's saving state.
    tools.toolButtons().at(0)->click();
    tools.selectionGroup()->primary()->click();
    settings.selectionModes()->findChildren<QToolButton*>().at(2)->click();
    tools.viewActions()->viewSwitch()->click();
    EXPECT_EQ(f.session->tool(), PaintTool::lasso);
    EXPECT_EQ(f.session->combine(), PaintCombine::replace);
    EXPECT_FALSE(f.session->imageOnly());
    EXPECT_EQ(tools.viewActions()->doneButton()->text(), u"Saving\u2026"_s);
    f.session->setSaving(false);
    EXPECT_TRUE(tools.toolButtons().at(0)->isEnabled());
    EXPECT_EQ(tools.viewActions()->doneButton()->text(), u"Done"_s);
}

TEST(PaintViewActions, SwitchAndDoneOnlyOutsideImageDocuments)
{
    {
        // The inner block ends this session and its toolbar before the ordinary document below is
        // opened.
        Fixture f(true);
        RastrelControls tools(f.session.get(), false, CanvasToolbarEdge::bottom);
        EXPECT_EQ(tools.viewActions(), nullptr);
        EXPECT_EQ(tools.findChild<QWidget*>(u"paint-view-switch"_s), nullptr);
    }
    Fixture f;
    RastrelControls tools(f.session.get(), false, CanvasToolbarEdge::bottom);
    ASSERT_NE(tools.viewActions(), nullptr);
    // The view actions come last in the main toolbar.
    EXPECT_EQ(tools.items().last(), tools.viewActions());
    QToolButton* view = tools.viewActions()->viewSwitch();
    EXPECT_EQ(view->accessibleName(), u"paint-view-switch"_s);
    EXPECT_EQ(view->size(), QSize(50, 36));
    // The title names the view a click leads to, not the current one. Starting in the layout it
    // reads "Isolate"; the first click isolates and gives "Layout"; the second goes back. The same
    // button pointer is used throughout, so the switch has to be relabelled and not replaced.
    const struct {
        bool isolated;
        QString title;
        QString tip;
    } states[] = {{false, u"Isolate"_s, u"Paint the full image in isolation"_s},
                  {true, u"Layout"_s, u"Continue painting in the layout"_s},
                  {false, u"Isolate"_s, u"Paint the full image in isolation"_s}};
    for (const auto& state : states) {
        EXPECT_EQ(f.session->imageOnly(), state.isolated);
        EXPECT_EQ(view->text(), state.title);
        EXPECT_EQ(view->toolTip(), state.tip);
        view->click();
    }
}

// A strip shows its ordinary contents until a session is open on the model, then the painting
// toolbar in their place, and returns to them once the pixel editor value is cleared. The strip's
// last constructor argument decides which toolbar it gets: the tools for false, the settings for
// true.
TEST(PaintToolbar, PaletteStripsShowTheToolbarWhileASessionIsOpen)
{
    RastrelControls::install();
    EditorModel model(documentFile(sessionTable()));
    CanvasStrip main(&model, CanvasToolbarEdge::bottom, false);
    CanvasStrip settings(&model, CanvasToolbarEdge::left, true);
    // The strips exist before the session does, so the toolbars asserted below have to appear in
    // response to the session being opened.
    EXPECT_EQ(main.rasterControls(), nullptr);
    auto session = openSession(model, RastrelGPU(64, 64));
    auto* tools = qobject_cast<RastrelControls*>(main.rasterControls());
    auto* strip = qobject_cast<RastrelControls*>(settings.rasterControls());
    ASSERT_TRUE(tools && strip);
    EXPECT_FALSE(tools->showSettings());
    EXPECT_TRUE(strip->showSettings());
    EXPECT_TRUE(main.drawingTools()->isHidden());
    EXPECT_TRUE(settings.contextBar()->isHidden());
    // A new edge makes the toolbar again in its shape.
    settings.setEdge(CanvasToolbarEdge::top);
    // Fetched again because the toolbar was remade for the new edge; the earlier pointer must not
    // be used after that.
    strip = qobject_cast<RastrelControls*>(settings.rasterControls());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->edge(), CanvasToolbarEdge::top);
    model.setPixelEditorValue(nullptr);
    EXPECT_EQ(main.rasterControls(), nullptr);
    EXPECT_FALSE(main.drawingTools()->isHidden());
    EXPECT_FALSE(settings.contextBar()->isHidden());
    turn();
    // The toolbar installed at the top is shared by all strips, not owned by these two. Clearing
    // it keeps strips made in later tests from receiving painting toolbars.
    CanvasStrip::setRasterControls({});
}
