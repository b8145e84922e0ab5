/*
 * Sends key presses to paintKey on a fake 100 × 100 painting session and checks whether the key
 * was consumed and what became of the tool, the selection and the queue. Tools and selections have
 * changed by the time paintKey returns, while clearing pixels is a queued step, so the pixel test
 * settles the session before it reads the layer. The letters come from a table shared by the whole
 * process and stored in the settings, which the fixture resets around each test.
 */
#include "canvas/ToolShortcuts.h"
#include "core/Settings.h"
#include "model/EditorModel.h"
#include "raster/FakePaintSession.h"
#include "raster/PaintKeys.h"
#include "raster/PaintSelection.h"

#include <QKeyEvent>
#include <QPainterPath>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

using namespace brevant;
using brevant::testing::FakePaintSession;

namespace {

constexpr int kSide = 100;

QPainterPath rectPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// Counts the steps queued on the chain, with an open document for the clear to act on.
class KeySession : public FakePaintSession {
public:
    KeySession() : FakePaintSession(kSide, kSide) { }
    QPointer<EditorModel> model() const override { return document.get(); }
    // Counts a step and still passes it on, so that the base session can run it when it settles.
    void enqueue(std::function<QCoro::Task<void>()> step) override
    {
        ++queued;
        FakePaintSession::enqueue(std::move(step));
    }
    int queued = 0;
    std::unique_ptr<EditorModel> document = std::make_unique<EditorModel>(QByteArray());
};

// What a key should do to the session.
enum class Effect { nothing, tool, all, deselect, invert, clear };

// One row: a key press, the state it meets and what has to follow. Being consumed and having an
// effect are separate: Backspace without a selection is consumed although nothing changes.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text; // as the platform sends it
    bool selected; // a selection exists before the key
    bool consumed;
    Effect effect;
    PaintTool tool = PaintTool::paint; // for Effect::tool
};

// Covers the pixels 10 to 29 both ways, 400 in all, so that an inverted selection of the 100 × 100
// image has an area of 9600.
const QRectF kSelected(10, 10, 20, 20);

class PaintKeysTest : public ::testing::Test {
protected:
    // Resets on both sides of a test: before it, so that letters stored earlier cannot decide the
    // outcome, and after it, so that the letters assigned here do not reach other tests.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        // The stored letters go before the reload; in the other order the shared table could pick
        // them up again.
        Settings::remove(QString::fromLatin1(ToolShortcuts::kStorageKey));
        ToolShortcuts::shared().reload();
    }
};

QKeyEvent event(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

} // namespace

TEST_F(PaintKeysTest, KeysDeleteSwitchToolsAndChangeTheSelection)
{
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // With Ctrl held the text is a control character, the letter's place in the alphabet: A gives
    // 0x01, D 0x04, I 0x09, and W below 0x17. The letter itself is found only in the key code.
    const QString ctrlA(QChar(0x01)), ctrlD(QChar(0x04)), ctrlI(QChar(0x09));
    const std::vector<KeyCase> cases{
        {"Backspace without a selection", Qt::Key_Backspace, none, QStringLiteral("\b"), false, true, Effect::nothing},
        {"Backspace with a selection", Qt::Key_Backspace, none, QStringLiteral("\b"), true, true, Effect::clear},
        {"Delete without a selection", Qt::Key_Delete, none, QString(QChar(0x7F)), false, true, Effect::nothing},
        {"Delete with a selection", Qt::Key_Delete, none, QString(QChar(0x7F)), true, true, Effect::clear},
        {"Shift+Backspace", Qt::Key_Backspace, Qt::ShiftModifier, QStringLiteral("\b"), true, true, Effect::clear},
        {"Alt+Backspace", Qt::Key_Backspace, Qt::AltModifier, QStringLiteral("\b"), true, false, Effect::nothing},
        {"a tool letter", Qt::Key_W, none, QStringLiteral("w"), false, true, Effect::tool, PaintTool::wand},
        {"Shift with a tool letter", Qt::Key_G, Qt::ShiftModifier, QStringLiteral("G"), false, true, Effect::tool,
         PaintTool::bucket},
        {"the eyedropper's letter", Qt::Key_I, none, QStringLiteral("i"), false, true, Effect::tool, PaintTool::sample},
        {"Alt with a tool letter", Qt::Key_W, Qt::AltModifier, QStringLiteral("w"), false, false, Effect::nothing},
        {"Meta with a tool letter", Qt::Key_B, Qt::MetaModifier, QStringLiteral("b"), false, false, Effect::nothing},
        {"Alt+Shift with a tool letter", Qt::Key_E, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("E"), false,
         false, Effect::nothing},
        {"a letter only a canvas tool has", Qt::Key_T, none, QStringLiteral("t"), false, false, Effect::nothing},
        {"a letter nothing has", Qt::Key_Q, none, QStringLiteral("q"), false, false, Effect::nothing},
        {"a digit", Qt::Key_1, none, QStringLiteral("1"), false, false, Effect::nothing},
        {"Return", Qt::Key_Return, none, QStringLiteral("\r"), true, false, Effect::nothing},
        {"Ctrl+A", Qt::Key_A, ctrl, ctrlA, false, true, Effect::all},
        {"Ctrl+A over a selection", Qt::Key_A, ctrl, ctrlA, true, true, Effect::all},
        {"Ctrl+Shift+A", Qt::Key_A, ctrl | Qt::ShiftModifier, ctrlA, true, true, Effect::all},
        {"Ctrl+Alt+A", Qt::Key_A, ctrl | Qt::AltModifier, ctrlA, false, true, Effect::all},
        {"Ctrl+Meta+A", Qt::Key_A, ctrl | Qt::MetaModifier, ctrlA, false, true, Effect::all},
        {"Ctrl+D", Qt::Key_D, ctrl, ctrlD, true, true, Effect::deselect},
        {"Ctrl+Shift+D", Qt::Key_D, ctrl | Qt::ShiftModifier, ctrlD, true, true, Effect::deselect},
        {"Ctrl+I", Qt::Key_I, ctrl, ctrlI, true, false, Effect::nothing},
        {"Ctrl+Shift+I", Qt::Key_I, ctrl | Qt::ShiftModifier, ctrlI, true, true, Effect::invert},
        {"Ctrl+Shift+I without a selection", Qt::Key_I, ctrl | Qt::ShiftModifier, ctrlI, false, true, Effect::all},
        {"Ctrl with a tool letter", Qt::Key_W, ctrl, QString(QChar(0x17)), false, false, Effect::nothing},
        {"Ctrl+Backspace", Qt::Key_Backspace, ctrl, QStringLiteral("\b"), true, false, Effect::nothing},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeySession session;
        // No row switches to the lasso, so a tool that is still the lasso afterwards shows that
        // the key left it alone.
        session.setTool(PaintTool::lasso);
        if (c.selected)
            setSelection(session, rectPath(kSelected), PaintCombine::replace);
        // Null when the row has no selection. The pointers are compared later, so even an equal
        // selection set anew would count as a change.
        const std::shared_ptr<const PaintSelection> before = session.selection();

        EXPECT_EQ(paintKey(session, event(c.key, c.modifiers, c.text)), c.consumed);
        // Read before the session settles. The count runs from the session's construction, so
        // choosing the tool and setting the selection must not queue anything either.
        EXPECT_EQ(session.queued, c.effect == Effect::clear ? 1 : 0);
        EXPECT_EQ(session.tool(), c.effect == Effect::tool ? c.tool : PaintTool::lasso);
        const std::shared_ptr<const PaintSelection> after = session.selection();
        switch (c.effect) {
        case Effect::nothing:
        case Effect::tool:
        case Effect::clear: EXPECT_EQ(after, before); break;
        case Effect::deselect: EXPECT_EQ(after, nullptr); break;
        case Effect::all:
            ASSERT_NE(after, nullptr);
            // The full 10000 pixels also when a selection of 400 was there before: selecting all
            // does not depend on the old area.
            EXPECT_EQ(after->region().area(), kSide * kSide);
            break;
        case Effect::invert:
            ASSERT_NE(after, nullptr);
            // 10000 − 400 = 9600, with the centre (20, 20) of the old selection now out and (5, 5)
            // in.
            EXPECT_EQ(after->region().area(), kSide * kSide - kSelected.width() * kSelected.height());
            EXPECT_FALSE(after->path().contains(kSelected.center()));
            EXPECT_TRUE(after->path().contains(QPointF(5, 5)));
            break;
        }
        // Settled within the pass, because the session and its document are destroyed at the end
        // of it and a clear may still be queued.
        ASSERT_TRUE(session.settle());
    }
}

// The queued clear acts on the selected pixels of the active layer.
TEST_F(PaintKeysTest, DeleteClearsTheSelectedPixels)
{
    KeySession session;
    RastrelGPU& gpu = session.gpu();
    PixelLayer& layer = *gpu.layer(gpu.activeID());
    TileRef tile = gpu.texture();
    // Every byte is 255, so each pixel starts opaque and an alpha of 0 can only come from the
    // clear.
    std::fill(tile->bits(), tile->bits() + TileBuffer::byteCount, uchar(255));
    layer.tiles.insert({0, 0}, tile);
    setSelection(session, rectPath(kSelected), PaintCombine::replace);

    ASSERT_TRUE(paintKey(session, event(Qt::Key_Delete, {}, QString(QChar(0x7F)))));
    ASSERT_TRUE(session.settle());
    // The tile is looked up again rather than read through `tile`, since the layer may hold
    // another one after the clear.
    const uchar* bits = gpu.layer(gpu.activeID())->tiles.value({0, 0})->bits();
    // Four bytes a pixel with alpha last: pixel (15, 15) is read at 15 rows plus 15 · 4 + 3 = 63
    // bytes.
    const auto alpha = [&](int x, int y) { return bits[y * TileBuffer::rowBytes + x * 4 + 3]; };
    EXPECT_EQ(alpha(15, 15), 0);
    EXPECT_EQ(alpha(5, 5), 255);
    // Column 30 is the first one right of the selection, which ends with column 29, so a clear one
    // pixel too wide shows here.
    EXPECT_EQ(alpha(30, 15), 255);
    EXPECT_EQ(session.changes, 1);
}

// The user's letters hold while painting: the wand moved to K answers to K, no longer to W.
TEST_F(PaintKeysTest, TheUsersLettersChooseTheTools)
{
    ASSERT_TRUE(ToolShortcuts::shared().assign(QStringLiteral("K"), ToolbarCommand::paint(PaintTool::wand)));
    KeySession session;
    EXPECT_TRUE(paintKey(session, event(Qt::Key_K, {}, QStringLiteral("k"))));
    EXPECT_EQ(session.tool(), PaintTool::wand);
    // Back to another tool first; with the wand still chosen, a W that went on selecting it would
    // go unnoticed.
    session.setTool(PaintTool::paint);
    EXPECT_FALSE(paintKey(session, event(Qt::Key_W, {}, QStringLiteral("w"))));
    EXPECT_EQ(session.tool(), PaintTool::paint);

    // A letter taken from the eyedropper: the eyedropper takes the bucket's old one.
    ASSERT_TRUE(ToolShortcuts::shared().assign(QStringLiteral("I"), ToolbarCommand::paint(PaintTool::bucket)));
    // The session was made before this second assignment, so the letters have to be looked up at
    // each key and not kept from the start.
    EXPECT_TRUE(paintKey(session, event(Qt::Key_I, Qt::ShiftModifier, QStringLiteral("I"))));
    EXPECT_EQ(session.tool(), PaintTool::bucket);
    EXPECT_TRUE(paintKey(session, event(Qt::Key_G, {}, QStringLiteral("g"))));
    EXPECT_EQ(session.tool(), PaintTool::sample);
}
