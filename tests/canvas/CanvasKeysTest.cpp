/*
 * Sends simulated key presses to a canvas in a shown window and checks who receives each key and
 * what changes as a result. Pure mapping from Qt events to canvas keys is tested first, without a
 * window. The routing tests then set focus, pointer position and text editing, and see whether Z
 * reaches the canvas or passes on to the window. The remaining tests read results back from the
 * model's document, so they cover the whole path from key event to edit. Tests that need a window
 * wait for it to be active before sending keys, because focus depends on that.
 */
#include "canvas/CanvasKeys.h"
#include "vector/VectorEditing.h"
#include "canvas/CanvasView.h"

#include "CanvasTestSupport.h"
#include "model/ModelFixtures.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Two pages, so that one can be deleted while the other stays. The rectangle starts at x = 10, and
// the nudge checks count from there.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 200, "height": 100, "order": 0},
  "p2": {"kind": "page", "width": 300, "height": 150, "order": 1},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1}
})";

// A window with the canvas, a text field and a button, and a menu shortcut on "Z".
struct Window {
    // Declared before the window, so it is destroyed after it: the canvas holds a pointer to this
    // model and is deleted together with the window.
    EditorModel model{documentFile(kDocument)};
    QWidget window;
    // The bare pointers need no delete. Adding the widgets to the layout makes them children of
    // the window, which deletes them.
    CanvasView* canvas = new CanvasView(whitePictures());
    QLineEdit* field = new QLineEdit;
    QPushButton* button = new QPushButton(QStringLiteral("Other"));
    QAction* menuZ = new QAction(&window);
    int triggered = 0;

    Window()
    {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(canvas, 1);
        layout->addWidget(field);
        layout->addWidget(button);
        canvas->setMinimumSize(400, 300);
        // Z is also a key of the canvas, so both compete for the same press. The counter shows
        // when the window's shortcut won.
        menuZ->setShortcut(QKeySequence(Qt::Key_Z));
        window.addAction(menuZ);
        QObject::connect(menuZ, &QAction::triggered, [this] { ++triggered; });
        model.choosePage(QStringLiteral("p1"), false);
        canvas->setModel(&model);
        window.resize(800, 400);
        window.show();
        window.activateWindow();
    }
    // Moves the real cursor, in screen coordinates. (50, 50) lies inside the canvas, whose minimum
    // size is 400 by 300, and (2, 2) inside the button lies outside the canvas.
    void pointer(bool overCanvas)
    {
        QCursor::setPos(overCanvas ? canvas->mapToGlobal(QPoint(50, 50)) : button->mapToGlobal(QPoint(2, 2)));
    }
    // Presses and releases a key as the platform delivers it: to the focus widget.
    void click(int key, Qt::KeyboardModifiers modifiers = {})
    {
        // With no focus widget the key goes to the window itself. A click is press and release
        // together, so tests of a held key call keyPress and keyRelease themselves.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
};

} // namespace

// Qt's ControlModifier is read as command and MetaModifier as control, which matches how Qt
// reports the keys on macOS. The keypad flag does not count as a modifier, so Enter on the keypad
// is still a plain key.
TEST(CanvasKeys, OneMapFromQtModifiersAndKeys)
{
    const CanvasModifiers command = CanvasModifiers::of(Qt::ControlModifier);
    EXPECT_TRUE(command.command);
    EXPECT_FALSE(command.control);
    EXPECT_TRUE(CanvasModifiers::of(Qt::AltModifier).option);
    EXPECT_TRUE(CanvasModifiers::of(Qt::MetaModifier).control);
    EXPECT_FALSE(CanvasModifiers::of(Qt::ShiftModifier).commandGroup());
    EXPECT_TRUE(CanvasModifiers::of(Qt::ShiftModifier).any());
    EXPECT_FALSE(CanvasModifiers::of(Qt::KeypadModifier).any());

    // Keys other than arrows must give no direction. Zero has two rows because Shift+0 may arrive
    // as the digit or, on some keyboard layouts, as the closing parenthesis.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        CanvasKey expected;
        std::optional<ArrowDirection> direction;
    } cases[] = {
        {Qt::Key_Left, {}, CanvasKey::left, ArrowDirection::left},
        {Qt::Key_Right, {}, CanvasKey::right, ArrowDirection::right},
        {Qt::Key_Down, {}, CanvasKey::down, ArrowDirection::down},
        {Qt::Key_Up, Qt::ShiftModifier, CanvasKey::up, ArrowDirection::up},
        {Qt::Key_Escape, {}, CanvasKey::escape, std::nullopt},
        {Qt::Key_Backspace, {}, CanvasKey::deleteKey, std::nullopt},
        {Qt::Key_Delete, {}, CanvasKey::forwardDelete, std::nullopt},
        {Qt::Key_Enter, Qt::KeypadModifier, CanvasKey::enter, std::nullopt},
        {Qt::Key_Return, {}, CanvasKey::returnKey, std::nullopt},
        {Qt::Key_ParenRight, Qt::ShiftModifier, CanvasKey::zero, std::nullopt},
        {Qt::Key_0, Qt::ShiftModifier, CanvasKey::zero, std::nullopt},
        {Qt::Key_Control, Qt::ControlModifier, CanvasKey::modifier, std::nullopt},
        {Qt::Key_Z, {}, CanvasKey::other, std::nullopt},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(CanvasKeys::key(event), c.expected) << c.key;
        EXPECT_EQ(CanvasKeys::direction(CanvasKeys::key(event)), c.direction) << c.key;
    }
    // With Control held, the event's text is the control character 1 and not "a", so the letter
    // cannot simply be taken from that text.
    const QKeyEvent controlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
    EXPECT_EQ(CanvasKeys::letters(controlA), QStringLiteral("a")) << "letters ignore modifiers";
    const QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::ShiftModifier, QStringLiteral("+"));
    EXPECT_EQ(CanvasKeys::characters(plus), QStringLiteral("+"));
}

// The canvas takes Z when it has the focus, or when the pointer is over it and the focus is on a
// control that is not a text field. Editing text in place overrides both.
TEST(CanvasKeyRouting, CanvasKeysComeBeforeMenuShortcutsOnlyWhereTheCanvasIsMeant)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    struct Case {
        const char* name;
        QWidget* focus;
        bool overCanvas;
        bool editingText;
        bool canvasTakesIt;
    } cases[] = {
        {"canvas focused, pointer away", w.canvas, false, false, true},
        {"other control focused, pointer away", w.button, false, false, false},
        {"other control focused, pointer over the canvas", w.button, true, false, true},
        {"text field focused", w.field, true, false, false},
        {"text edited in place", w.canvas, true, true, false},
    };
    for (const Case& c : cases) {
        w.triggered = 0;
        // Ends a zoom left from the row before, so that each row starts without a held key.
        w.canvas->cancelTemporaryNavigation();
        w.model.setEditingTextID(c.editingText ? std::optional<QString>(QStringLiteral("a")) : std::nullopt);
        c.focus->setFocus();
        w.pointer(c.overCanvas);
        w.field->clear();
        QWidget* target = QApplication::focusWidget();
        // Stops if the focus did not move, since the rest of the row would then test another
        // widget.
        ASSERT_EQ(target, c.focus) << c.name;
        QTest::keyPress(target, Qt::Key_Z);
        EXPECT_EQ(w.canvas->zoomKey().has_value(), c.canvasTakesIt) << c.name;
        const bool fieldTyped = w.field->text() == u"z";
        // A key the canvas leaves alone may end in two places: typed into the text field, or as
        // the menu shortcut. Either counts as passed on.
        EXPECT_EQ(w.triggered == 1 || fieldTyped, !c.canvasTakesIt) << c.name << ": passed on to the window";
        QTest::keyRelease(target, Qt::Key_Z);
        EXPECT_FALSE(w.canvas->zoomKey().has_value()) << c.name << ": releasing Z ends the zoom tool";
    }
    w.model.setEditingTextID(std::nullopt);
}

TEST(CanvasKeyRouting, HeldZoomKeyOutlivesOtherReleasesAndSpaceIsTheHand)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.canvas->setFocus();
    QTest::keyPress(w.canvas, Qt::Key_Z);
    ASSERT_TRUE(w.canvas->zoomKey());
    QTest::keyClick(w.canvas, Qt::Key_X);
    EXPECT_TRUE(w.canvas->zoomKey()) << "releasing another key leaves the zoom tool";
    QTest::keyClick(w.canvas, Qt::Key_Escape);
    EXPECT_FALSE(w.canvas->zoomKey()) << "Escape ends a held zoom";
    // Escape has already ended the zoom. This release only completes the press before Space is
    // tried.
    QTest::keyRelease(w.canvas, Qt::Key_Z);

    QTest::keyPress(w.canvas, Qt::Key_Space);
    EXPECT_TRUE(w.canvas->spaceDown());
    QTest::keyRelease(w.canvas, Qt::Key_Space);
    EXPECT_FALSE(w.canvas->spaceDown());

    // A release missed while another window is active cannot leave the tool stuck.
    QTest::keyPress(w.canvas, Qt::Key_Z);
    ASSERT_TRUE(w.canvas->zoomKey());
    // Activating a second window takes the focus away while Z is still down. No release is sent,
    // so losing activation alone must end the zoom.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(w.canvas->zoomKey());
}

TEST(CanvasKeyboard, CanvasKeysActOnTheModel)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.canvas->setFocus();
    w.canvas->synchronise();
    // Reads the document anew at each call, so it sees the edit made by the key just sent.
    const auto x = [&] { return w.model.document().value(u"a").toObject().value(u"x").toDouble(); };

    w.model.select(IdSet{QStringLiteral("a")});
    w.click(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(x(), 20) << "Shift+arrow nudges by ten";
    w.click(Qt::Key_Left);
    EXPECT_EQ(x(), 19);

    // Escape works in stages. While following someone it ends only that and keeps the selection;
    // the next one clears the selection and returns to the select tool.
    w.model.setFollowingID(QStringLiteral("someone"));
    w.click(Qt::Key_Escape);
    EXPECT_FALSE(w.model.followingID());
    EXPECT_FALSE(w.model.selectionIDs().isEmpty()) << "the first Escape only stops following";
    w.model.setTool(EditorTool::rect);
    w.click(Qt::Key_Escape);
    EXPECT_TRUE(w.model.selectionIDs().isEmpty());
    EXPECT_EQ(w.model.tool(), EditorTool::select);

    w.click(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(w.model.selectionIDs().contains(QStringLiteral("a"))) << "Command-A selects all";
    w.click(Qt::Key_Escape);

    w.click(Qt::Key_Tab);
    EXPECT_TRUE(w.model.interfaceHidden());
    w.click(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(w.model.interfaceHidden()) << "Tab with a modifier goes on";

    // Starts from a known zoom, so one plus step gives 1 × 1.2 = 1.2. Canvas and model must agree
    // on the new value.
    w.canvas->setZoom(1, QPointF(0, 0));
    w.click(Qt::Key_Plus, Qt::ShiftModifier);
    EXPECT_NEAR(w.canvas->zoom(), 1.2, 1e-9);
    EXPECT_NEAR(w.model.zoom(), 1.2, 1e-9);
    w.click(Qt::Key_ParenRight, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(w.canvas->zoom(), 1) << "Shift+0 is actual size";

    // Puts a gesture in place directly, without a pointer drag. While it exists the arrows go to
    // its grid, and one Right and one Up bring it to 2 by 2.
    DrawingGesture drawing;
    drawing.pageID = QStringLiteral("p1");
    w.canvas->drawing() = drawing;
    w.click(Qt::Key_Right);
    w.click(Qt::Key_Up);
    EXPECT_EQ(w.canvas->drawing()->grid, (DragGrid{2, 2})) << "arrows change the drawing's grid";
    w.canvas->cancelDrawing();

    const int pages = int(w.model.pages().size());
    // The rectangle lies on p1, so deleting p2 must leave it in the document.
    w.model.setSelectedPageID(QStringLiteral("p2"));
    w.click(Qt::Key_Backspace);
    EXPECT_EQ(int(w.model.pages().size()), pages - 1) << "Delete with a page selected deletes the page";
    EXPECT_TRUE(w.model.document().contains(u"a"));
}

TEST(CanvasKeyboard, SelectedAnchorsTakeDeleteAndTheArrows)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    // The path box and the layer box are both 30 by 10, so path units equal page units. The four
    // anchors are (0, 0), (10, 0), (20, 10) and (30, 0).
    w.model.command(json(R"({"type": "add", "id": "v", "label": "Draw path", "values": {"kind": "path", "page": "p1",
        "order": 2, "x": 0, "y": 0, "width": 30, "height": 10, "pathWidth": 30, "pathHeight": 10,
        "path": "M 0 0 L 10 0 L 20 10 L 30 0"}})"));
    w.canvas->setFocus();
    w.canvas->synchronise();
    w.model.select(QStringLiteral("v"));
    w.model.setTool(EditorTool::direct);
    // Reads the anchors of the first subpath back through the session. If there is none the list
    // is empty, and value(1) then gives a default anchor instead of failing on the index.
    const auto anchors = [&] {
        const QJsonObject node = w.model.document().value(u"v").toObject();
        const QList<VectorSubpath> parts = VectorSubpath::read(w.model.session().vector(VectorRequest::inspect(node)));
        return parts.isEmpty() ? QList<VectorAnchor>{} : parts.front().nodes;
    };

    // Picks the second anchor of the first subpath, at (10, 0). Ten down gives (10, 10), then one
    // left gives (9, 10). The path's bounds stay 30 by 10 throughout, so the layer itself need not
    // move.
    w.model.setVectorAnchors({{0, 1}});
    w.click(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(anchors().value(1).point, QPointF(10, 10)) << "Shift+arrow nudges the anchor by ten";
    EXPECT_EQ(w.model.undoLabel(), QStringLiteral("Nudge path anchor"));
    w.click(Qt::Key_Left);
    EXPECT_EQ(anchors().value(1).point, QPointF(9, 10));

    w.click(Qt::Key_Backspace);
    EXPECT_EQ(anchors().size(), 3) << "Delete removes the selected anchor, not the layer";
    EXPECT_EQ(w.model.undoLabel(), QStringLiteral("Edit path anchor"));
    EXPECT_FALSE(w.model.document().value(u"v").toObject().value(u"deleted").toBool());

    // Without selected anchors the keys act on the layer again.
    ASSERT_TRUE(w.model.vectorAnchors().isEmpty());
    // The layer is still at x = 0 after the anchor edits, so one plain arrow step gives 1.
    w.click(Qt::Key_Right);
    EXPECT_EQ(w.model.document().value(u"v").toObject().value(u"x").toDouble(), 1);
}
