// Editing a story through its column views with synthetic key, mouse and input method
// events: carets and selections over the layout, deletion, compositions, the typing
// history, the clipboard and the accessible text.
#include "TextTestSupport.h"
#include "text/CanvasTextView.h"
#include "text/TextCaret.h"
#include "text/TextEditState.h"
#include "text/Typography.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace brevant;
using brevant::testing::object;

namespace {

// The extra keys are read first and the named ones written over them, so extra cannot change the
// text, font, size or width. Height is the exception: 1000 is only filled in when extra gives
// none.
QJsonObject frameNode(const QString& text, double width = 500, const char* extra = "{}")
{
    QJsonObject node = object(extra);
    node.insert(QStringLiteral("kind"), QStringLiteral("text"));
    node.insert(QStringLiteral("font"), QStringLiteral("DejaVu Sans"));
    node.insert(QStringLiteral("size"), 10);
    node.insert(QStringLiteral("text"), text);
    node.insert(QStringLiteral("width"), width);
    if (!node.contains(u"height"))
        node.insert(QStringLiteral("height"), 1000);
    return node;
}

// A story loaded into an editing state with one view per column; `writes` records the
// text at every change the owner would write back (none while composing).
struct Editor {
    // The views keep a pointer to this state. Members are destroyed in reverse order, so declaring
    // the state first lets it outlive them.
    TextEditState state;
    std::vector<std::unique_ptr<CanvasTextView>> views;
    QStringList writes;

    // Loading comes before the connection, so the initial text is not recorded as a write. The
    // handler captures this, which means an Editor has to stay where it was constructed.
    explicit Editor(const QJsonObject& node)
    {
        state.load(node);
        // The views are made once, from the columns present after loading. Later edits add or
        // remove none.
        for (std::size_t i = 0; i < state.layout().columns.size(); ++i)
            views.push_back(std::make_unique<CanvasTextView>(&state, int(i)));
        QObject::connect(&state, &TextEditState::textChanged, [this] {
            if (!state.composing())
                writes.append(state.text().text());
        });
    }
    // Keys, clicks and input method events all go to the first column's view. The state is shared,
    // so this works for a caret in a later column too.
    CanvasTextView& view() { return *views.front(); }
    QString text() const { return state.text().text(); }

    // The event goes straight to the view, past the application's focus and shortcut handling.
    bool key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent e(QEvent::KeyPress, k, modifiers, text);
        return view().event(&e);
    }
    // Sends one key press per UTF-16 unit with key code 0, so only the text of the event can have
    // an effect. A character outside the basic plane would arrive as two halves, and the tests
    // that use this type none.
    void type(const QString& text)
    {
        for (const QChar c : text)
            key(0, Qt::NoModifier, QString(c));
    }
    void mouse(QEvent::Type type, qsizetype offset, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The point is the middle of the caret rectangle at that offset, so a click aims between
        // two characters and not at one. It is taken from the layout as it stands now, which makes
        // the offset refer to the current text.
        const QPointF at = TextCaret::position(state.layoutData(), offset).rect.center();
        // The second button argument is what is still held down: nothing after a release, the
        // given button during a press or a drag.
        QMouseEvent e(type, at, at, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button, modifiers);
        view().event(&e);
    }
    void input(const QString& preedit, const QString& commit = {}, QList<QInputMethodEvent::Attribute> attributes = {},
               int replaceFrom = 0, int replaceLength = 0)
    {
        QInputMethodEvent e(preedit, attributes);
        // A commit string is attached only when there is text to commit or a range to replace. A
        // call with preedit alone leaves the event without one.
        if (!commit.isEmpty() || replaceFrom != 0 || replaceLength != 0)
            e.setCommitString(commit, replaceFrom, replaceLength);
        view().event(&e);
    }
};

// Right presses from the line's left edge: the offsets and their x.
std::vector<TextCaret::Stop> walkRight(Editor& e)
{
    const std::vector<TextCaret::Stop> stops = TextCaret::stops(e.state.layoutData(), 0);
    e.state.select(stops.front().offset, stops.front().offset);
    std::vector<TextCaret::Stop> visited{
        {e.state.caret(), TextCaret::position(e.state.layoutData(), e.state.caret()).x}};
    for (std::size_t i = 1; i < stops.size(); ++i) {
        e.key(Qt::Key_Right);
        visited.push_back({e.state.caret(), TextCaret::position(e.state.layoutData(), e.state.caret()).x});
    }
    return visited;
}

// The offsets between user-perceived characters, both ends of the text included. An e with a
// combining accent followed by x gives 0, 2 and 3.
std::set<qsizetype> graphemeBoundaries(const QString& text)
{
    std::set<qsizetype> out{0};
    // The loop ends only because nextGrapheme moves forward on every call.
    for (qsizetype at = 0; at < text.size();)
        out.insert(at = TextBoundaries::nextGrapheme(text, at));
    return out;
}

} // namespace

TEST(TextEditing, RightStepsOnceVisuallyThroughMixedDirectionLines)
{
    // Offsets count in the stored order of the text, while the sequence follows the screen from
    // left to right.
    struct Case {
        const char* name;
        QString text;
        std::vector<qsizetype> offsets; // left to right; empty: only the visual order is checked
    };
    // In the first row the Hebrew letters are at 4 to 6 and run leftward. After offset 4 at the
    // word's left edge come 6 and 5 inside the word, then 7, the end of the text, at its right
    // edge.
    const Case cases[] = {
        {"Hebrew inside English", QStringLiteral("abc \u05D0\u05D1\u05D2"), {0, 1, 2, 3, 4, 6, 5, 7}},
        {"English inside Hebrew", QStringLiteral("\u05D0\u05D1\u05D2 abc"), {7, 5, 6, 4, 3, 2, 1, 0}},
        {"Hebrew with digits", QStringLiteral("\u05D0\u05D1 12 \u05D2"), {7, 6, 5, 4, 3, 2, 1, 0}},
        {"Hebrew, digits and English",
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD 2024 hello \u05E2\u05D5\u05DC\u05DD"),
         {}},
        {"Arabic with marks and a ligature", QStringLiteral("\u0633\u064E\u0644\u064E\u0627\u0645 abc"), {}},
        {"English, Arabic with marks, English", QStringLiteral("go \u0643\u064F\u062A\u0650\u0628\u064E now"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e(frameNode(c.text));
        // walkRight covers one line only, so the text may not wrap.
        ASSERT_EQ(e.state.layoutData().lines.size(), 1u);
        const std::vector<TextCaret::Stop> visited = walkRight(e);
        // Every press is one step to the right, and every grapheme boundary is met once.
        std::set<qsizetype> met;
        // Each step has to gain more than 0.1 in x, so a press that changes the offset but leaves
        // the caret in place on screen fails.
        for (std::size_t i = 0; i < visited.size(); ++i) {
            met.insert(visited[i].offset);
            if (i > 0) {
                EXPECT_GT(visited[i].x, visited[i - 1].x + 0.1) << "step " << i;
            }
        }
        EXPECT_EQ(met, graphemeBoundaries(c.text));
        // A set drops repeats, so equal sizes mean that no offset was visited twice.
        EXPECT_EQ(met.size(), visited.size());
        if (!c.offsets.empty()) {
            std::vector<qsizetype> offsets;
            for (const TextCaret::Stop& s : visited)
                offsets.push_back(s.offset);
            EXPECT_EQ(offsets, c.offsets);
        }
        // Left walks back the same way.
        for (std::size_t i = visited.size() - 1; i > 0; --i) {
            // The caret is still at the right edge from the walk, so the presses run through the
            // recorded offsets backwards.
            e.key(Qt::Key_Left);
            EXPECT_EQ(e.state.caret(), visited[i - 1].offset);
        }
        // Right at the right edge of the only line stays.
        e.state.select(visited.back().offset, visited.back().offset);
        e.key(Qt::Key_Right);
        EXPECT_EQ(e.state.caret(), visited.back().offset);
    }
}

TEST(TextEditing, WordLineAndVerticalMovement)
{
    // There are two spaces after "two", so the words cover 0 to 3, 4 to 7 and 9 to 14. Moving
    // right stops at word ends and moving left at word starts, which is why the two lists differ.
    Editor e(frameNode(QStringLiteral("one two  three")));
    std::vector<qsizetype> right, left;
    for (int i = 0; i < 3; ++i) {
        e.key(Qt::Key_Right, Qt::ControlModifier);
        right.push_back(e.state.caret());
    }
    for (int i = 0; i < 3; ++i) {
        e.key(Qt::Key_Left, Qt::ControlModifier);
        left.push_back(e.state.caret());
    }
    EXPECT_EQ(right, (std::vector<qsizetype>{3, 7, 14}));
    EXPECT_EQ(left, (std::vector<qsizetype>{9, 4, 0}));
    // Shift extends from the anchor.
    e.key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    // The loops above left the caret at 0, which becomes the anchor. Two presses reach 7, the end
    // of "two".
    e.key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(e.state.anchor(), 0);
    EXPECT_EQ(e.state.selectedText(), QStringLiteral("one two"));

    // Up and Down keep the x they started from, across a short line and across columns.
    Editor v(frameNode(QStringLiteral("abcdefgh\nb\nabcdefgh\nabcdefgh"), 300,
                       R"({"textColumns": 2, "textColumnGap": 10, "height": 26})"));
    // The height of 26 has to hold exactly two lines of this font, because the offsets below
    // depend on the third line opening the second column.
    ASSERT_EQ(v.views.size(), 2u);
    ASSERT_EQ(v.state.layoutData().containers[1].start, 11) << "two lines per column";
    // The lines start at 0, 9, 11 and 20. Six letters in, the caret goes to 10 on the short line,
    // since that line ends there, then to 11 + 6 = 17 and 20 + 6 = 26.
    v.state.select(6, 6);
    v.key(Qt::Key_Down);
    EXPECT_EQ(v.state.caret(), 10); // the end of "b"
    v.key(Qt::Key_Down);
    EXPECT_EQ(v.state.caret(), 17); // back at the sixth letter, in the second column
    v.key(Qt::Key_Down);
    EXPECT_EQ(v.state.caret(), 26);
    // With Shift the caret moves up by the same rule while the anchor stays at 26.
    v.key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(v.state.caret(), 17);
    EXPECT_EQ(v.state.anchor(), 26);
    // Home and End go to the ends of the line; Ctrl with them to the ends of the text.
    v.key(Qt::Key_Home);
    EXPECT_EQ(v.state.caret(), 11);
    v.key(Qt::Key_End);
    // The line ends before its newline at 19. Offset 20 would already be the start of the next
    // line.
    EXPECT_EQ(v.state.caret(), 19);
    v.key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(v.state.caret(), v.text().size());
}

TEST(TextEditing, SelectionPaintsOneRectanglePerVisualSegment)
{
    Editor e(frameNode(QStringLiteral("abc \u05D0\u05D1\u05D2 def")));
    struct Case {
        // The ends are text offsets, and the count is the number of separate pieces on screen.
        // From 5 to 9 the last two Hebrew letters, the space and "d" are selected. The unselected
        // first letter stands at the right end of its word, between the two pieces.
        qsizetype start, end;
        std::size_t rectangles;
    };
    // c, the space, alef and bet: the Hebrew word runs the other way, so "c " and the
    // two letters at the word's right end are apart.
    for (const Case& c : {Case{2, 6, 2}, Case{0, 11, 1}, Case{4, 7, 1}, Case{5, 9, 2}, Case{1, 2, 1}}) {
        SCOPED_TRACE(c.start);
        e.state.select(c.start, c.end);
        // A width above 1 rules out empty slivers that would raise the count without showing
        // anything.
        const std::vector<QRectF> rects = e.view().selectionRects();
        EXPECT_EQ(rects.size(), c.rectangles);
        for (const QRectF& r : rects)
            EXPECT_GT(r.width(), 1);
    }
    // Across lines: each line gets its own rectangle, and the first one runs to the line's end.
    Editor w(frameNode(QStringLiteral("aaaa bbbb cccc"), 40));
    ASSERT_GE(w.state.layoutData().lines.size(), 2u);
    // With the break after "aaaa ", this takes the end of the first line and the "bb" that opens
    // the second.
    w.state.select(2, 7);
    const std::vector<QRectF> rects = w.view().selectionRects();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_NEAR(rects[0].right(), w.state.layoutData().lines[0].fragment.right(), 1e-6);
    EXPECT_LT(rects[0].top(), rects[1].top());
}

TEST(TextEditing, CaretsInsideLigaturesAndEmojiSequences)
{
    // A ligature covers two letters: the caret between them splits its advance.
    Editor e(frameNode(QStringLiteral("office")));
    const TextLayoutData& d = e.state.layoutData();
    int ligature = -1;
    // A glyph whose successor starts two or more characters later covers several letters. The last
    // glyph has no successor and cannot be found this way. The search keeps the last match.
    for (std::size_t i = 0; i + 1 < d.glyphs.size(); ++i)
        if (d.glyphs[i + 1].character - d.glyphs[i].character >= 2)
            ligature = int(i);
    ASSERT_GE(ligature, 0) << "the face makes a ligature";
    // No edit happens while d and g are in use, so these references into the layout stay good.
    const LayoutGlyph& g = d.glyphs[std::size_t(ligature)];
    // If one glyph covers "ffi", it starts at 1 and the next at 4. The span is then 3, and the
    // carets at 2 and 3 stand one third and two thirds along the advance.
    const qsizetype span = d.glyphs[std::size_t(ligature) + 1].character - g.character;
    for (qsizetype k = 1; k < span; ++k)
        EXPECT_NEAR(TextCaret::position(d, g.character + k).x, g.position.x() + g.advance * double(k) / double(span),
                    1e-6);

    // Emoji sequences, flags and keycaps are one caret step each.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString keycap = QStringLiteral("1\uFE0F\u20E3");
    Editor m(frameNode(u'a' + family + flag + keycap + u'b'));
    std::vector<qsizetype> offsets;
    // Five presses cross the letter a, the family, the flag, the keycap and the letter b.
    for (int i = 0; i < 5; ++i) {
        m.key(Qt::Key_Right);
        offsets.push_back(m.state.caret());
    }
    // In UTF-16 units the family takes 8, the flag 4 and the keycap 3, so the expected offsets are
    // 1, 9, 13, 16 and 17.
    const qsizetype f = 1 + family.size();
    EXPECT_EQ(offsets,
              (std::vector<qsizetype>{1, f, f + flag.size(), f + flag.size() + keycap.size(), m.text().size()}));
    // A click inside the family lands on one of its edges.
    const QPointF before = TextCaret::position(m.state.layoutData(), 1).rect.center();
    const double width =
        TextCaret::position(m.state.layoutData(), f).x - TextCaret::position(m.state.layoutData(), 1).x;
    // On a very narrow glyph the four clicks below would lie too close together to tell the halves
    // apart.
    ASSERT_GT(width, 4);
    // The nearer edge wins: clicks in the left half give 1 and those in the right half 9. None is
    // placed on the middle itself.
    for (const double share : {0.1, 0.4, 0.6, 0.9}) {
        const qsizetype hit = m.view().offsetAt(before + QPointF(width * share, 0));
        EXPECT_EQ(hit, share < 0.5 ? 1 : f);
    }
}

TEST(TextEditing, BackspaceAndDeletePerClusterKind)
{
    // A cluster is one user-perceived character, possibly made of several code points.
    struct Case {
        const char* name;
        QString cluster;
        QString afterBackspace; // of "x" + cluster + "y" with the caret after the cluster
    };
    // Backspace takes emoji, flags and keycaps whole, but takes only the last mark, vowel sign or
    // jamo from a composed letter, so that its base stays and can be corrected.
    const Case cases[] = {
        {"surrogate pair", QStringLiteral("\U0001F600"), QStringLiteral("xy")},
        {"emoji sequence", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), QStringLiteral("xy")},
        {"flag", QStringLiteral("\U0001F1E9\U0001F1EA"), QStringLiteral("xy")},
        {"keycap", QStringLiteral("1\uFE0F\u20E3"), QStringLiteral("xy")},
        {"skin tone", QStringLiteral("\U0001F44D\U0001F3FD"), QStringLiteral("xy")},
        {"combining accent", QStringLiteral("e\u0301"), QStringLiteral("xey")},
        {"Arabic mark", QStringLiteral("\u0633\u064E"), QStringLiteral("x\u0633y")},
        {"Devanagari vowel sign", QStringLiteral("\u0915\u093F"), QStringLiteral("x\u0915y")},
        {"Hangul jamo", QStringLiteral("\u1100\u1161"), QStringLiteral("x\u1100y")},
        {"letter", QStringLiteral("q"), QStringLiteral("xy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e(frameNode(u'x' + c.cluster + u'y'));
        // The size counts UTF-16 units, so after a single emoji the caret is at 3 and not at 2.
        e.state.select(1 + c.cluster.size(), 1 + c.cluster.size());
        e.key(Qt::Key_Backspace);
        EXPECT_EQ(e.text(), c.afterBackspace);
        // Taking only part of a cluster must not leave the caret inside what remains.
        EXPECT_TRUE(TextBoundaries::isGraphemeBoundary(e.text(), e.state.caret()));
        // Delete takes the whole grapheme.
        Editor d(frameNode(u'x' + c.cluster + u'y'));
        // With the caret in front there is no partial deletion. The accented e that Backspace
        // reduces to "e" disappears completely here.
        d.state.select(1, 1);
        d.key(Qt::Key_Delete);
        EXPECT_EQ(d.text(), QStringLiteral("xy"));
        EXPECT_EQ(d.state.caret(), 1);
    }
    // Words, both ways.
    Editor w(frameNode(QStringLiteral("alpha beta gamma")));
    // The caret is at the end of "beta". Removing that word leaves both spaces around it and the
    // caret at 6, between them. Deleting forward from there takes the second space together with
    // "gamma".
    w.state.select(10, 10);
    w.key(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(w.text(), QStringLiteral("alpha  gamma"));
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(w.text(), QStringLiteral("alpha "));
}

TEST(TextEditing, ReturnEscapeAndFinishing)
{
    Editor e(frameNode(QStringLiteral("ab")));
    int finished = 0;
    // The signal is only counted. Nothing ends the editing in response, so the same editor can be
    // asked three times.
    QObject::connect(&e.state, &TextEditState::finishRequested, [&] { ++finished; });
    e.state.select(1, 1);
    e.key(Qt::Key_Return);
    // Plain Return is text and must not finish the editing. With Ctrl, Return and the keypad's
    // Enter both do.
    EXPECT_EQ(e.text(), QStringLiteral("a\nb"));
    EXPECT_EQ(finished, 0);
    e.key(Qt::Key_Escape);
    e.key(Qt::Key_Return, Qt::ControlModifier);
    e.key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    // One request each came from Escape, Ctrl+Return and Ctrl+Enter, and none of them added a line
    // break.
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(e.text(), QStringLiteral("a\nb"));
    EXPECT_EQ(e.state.layoutData().lines.size(), 2u);
}

TEST(TextEditing, ClicksDragsAndMultipleClicks)
{
    Editor e(frameNode(QStringLiteral("alpha beta\ngamma delta")));
    // The press sets both ends of the selection and the move carries only the caret, from 2 to 8.
    e.mouse(QEvent::MouseButtonPress, 2);
    EXPECT_EQ(e.state.caret(), 2);
    e.mouse(QEvent::MouseMove, 8);
    e.mouse(QEvent::MouseButtonRelease, 8);
    EXPECT_EQ(e.state.selectedText(), QStringLiteral("pha be"));
    // A press with Shift keeps the anchor at 2 from the drag before it and moves only the caret.
    e.mouse(QEvent::MouseButtonPress, 14, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(e.state.anchor(), 2);
    EXPECT_EQ(e.state.caret(), 14);
    // Double click: the word; a third click straight after: the paragraph.
    e.mouse(QEvent::MouseButtonPress, 7);
    e.mouse(QEvent::MouseButtonRelease, 7);
    // Press, release and double click arrive in the order in which Qt delivers them for a real
    // double click.
    e.mouse(QEvent::MouseButtonDblClick, 7);
    EXPECT_EQ(e.state.selectedText(), QStringLiteral("beta"));
    e.mouse(QEvent::MouseButtonRelease, 7);
    // This event is the same as a first click. Only the double click just before it at the same
    // place makes it the third.
    e.mouse(QEvent::MouseButtonPress, 7);
    // The selected paragraph includes its newline, so deleting the selection would remove the
    // whole line.
    EXPECT_EQ(e.state.selectedText(), QStringLiteral("alpha beta\n"));
}

TEST(TextEditing, InputMethodSequencesWriteOnlyTheirCommits)
{
    // Builds the attribute by which an input method styles part of its preedit. All parts are
    // underlined, and a background is the only thing that sets the active clause apart.
    auto format = [](int start, int length, bool highlighted) {
        QTextCharFormat f;
        f.setFontUnderline(true);
        if (highlighted)
            f.setBackground(Qt::darkBlue);
        return QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, start, length, f);
    };
    // Places the caret inside the preedit, counted from its start. The length of 1 means a visible
    // cursor in Qt, where 0 would hide it.
    auto cursor = [](int at) { return QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, at, 1, QVariant()); };

    // Hangul: each keystroke recomposes the syllable; the next syllable commits the last.
    {
        Editor e(frameNode(QStringLiteral("> ")));
        e.state.select(2, 2);
        // Each event carries the complete preedit and replaces the previous one, so the steps do
        // not add up to three letters.
        e.input(QStringLiteral("\u314E"), {}, {cursor(1)});
        e.input(QStringLiteral("\uD558"), {}, {cursor(1)});
        e.input(QStringLiteral("\uD55C"), {}, {cursor(1)});
        EXPECT_TRUE(e.writes.isEmpty());
        // The layout contains the open composition, while the state's own text does not until it
        // is committed.
        EXPECT_EQ(e.state.layoutData().storage.text(), QStringLiteral("> \uD55C")); // shown inline
        EXPECT_EQ(e.text(), QStringLiteral("> "));
        // One event commits a syllable and opens the next. The write is recorded only if the
        // change is signalled while nothing is being composed, so the commit has to be announced
        // before the new preedit goes in.
        e.input(QStringLiteral("\u3131"), QStringLiteral("\uD55C"), {cursor(1)});
        EXPECT_EQ(e.writes, QStringList{QStringLiteral("> \uD55C")});
        e.input(QStringLiteral("\uADF8"), {}, {cursor(1)});
        e.state.commitPreedit(); // finishing commits the open syllable
        EXPECT_EQ(e.text(), QStringLiteral("> \uD55C\uADF8"));
        // The first write came with the event that committed a syllable and the second from
        // commitPreedit().
        EXPECT_EQ(e.writes.size(), 2);
        EXPECT_FALSE(e.state.composing());
    }
    // Japanese: kana, then conversion into two clauses, the active clause moving on.
    {
        Editor e(frameNode(QStringLiteral("ab")));
        e.state.select(1, 1);
        e.input(QStringLiteral("\u306B\u307B\u3093\u3054"), {}, {cursor(4), format(0, 4, false)});
        // The caret at 1 plus the cursor at 4 inside the preedit gives 5. The state's caret in the
        // text itself is a different number while composing.
        EXPECT_EQ(e.state.displayCaret(), 5);
        // The conversion shortens the preedit from four characters to three and splits it into a
        // clause of two and a clause of one.
        e.input(QStringLiteral("\u65E5\u672C\u8A9E"), {}, {cursor(2), format(0, 2, true), format(2, 1, false)});
        ASSERT_EQ(e.state.preeditFormats().size(), 2u);
        EXPECT_TRUE(e.state.preeditFormats()[0].highlighted);
        e.input(QStringLiteral("\u65E5\u672C\u8A9E"), {}, {cursor(3), format(0, 2, false), format(2, 1, true)});
        EXPECT_FALSE(e.state.preeditFormats()[0].highlighted);
        EXPECT_TRUE(e.state.preeditFormats()[1].highlighted);
        // Offset 2 is the end of "ab". It lies behind the insertion point, so the three characters
        // of the preedit shift it to 5.
        EXPECT_EQ(e.state.displayOffset(2), 5); // text after the composition moves along
        EXPECT_TRUE(e.writes.isEmpty());
        // An empty preedit with a commit string closes the composition. The caret ends after the
        // inserted text, at 1 + 3 = 4.
        e.input(QString(), QStringLiteral("\u65E5\u672C\u8A9E"));
        EXPECT_EQ(e.text(), QStringLiteral("a\u65E5\u672C\u8A9Eb"));
        EXPECT_EQ(e.state.caret(), 4);
        EXPECT_EQ(e.writes.size(), 1);
    }
    // Pinyin: letters with candidates pending, one commit of the chosen words.
    {
        Editor e(frameNode(QString()));
        // The story is empty, so the preedit is the only thing laid out until the commit.
        e.input(QStringLiteral("n"), {}, {cursor(1)});
        e.input(QStringLiteral("ni"), {}, {cursor(2)});
        e.input(QStringLiteral("ni h"), {}, {cursor(4)});
        e.input(QStringLiteral("ni hao"), {}, {cursor(6)});
        EXPECT_TRUE(e.writes.isEmpty());
        e.input(QString(), QStringLiteral("\u4F60\u597D"));
        EXPECT_EQ(e.writes, QStringList{QStringLiteral("\u4F60\u597D")});
    }
    // A dead key: the composed letter arrives as a commit without any preedit.
    {
        Editor e(frameNode(QStringLiteral("caf")));
        e.state.select(3, 3);
        // No composition was open, so the commit alone has to reach the text and be written back
        // once.
        e.input(QString(), QStringLiteral("\u00E9"));
        EXPECT_EQ(e.writes, QStringList{QStringLiteral("caf\u00E9")});
    }
    // Replacement ranges count from the caret and are clamped to the text.
    struct Range {
        // from is relative to the caret and may be negative; length counts forward from that
        // point.
        int from, length;
        const char* expected;
    };
    // The caret is at 3. From -2 with length 1 covers "b"; from -10 with length 100 is cut to the
    // whole text; from 5 is brought back to the end; a negative length counts as 0, so the X goes
    // in at 2.
    for (const Range& r : {Range{-2, 1, "aXc"}, Range{-10, 100, "X"}, Range{5, 3, "abcX"}, Range{-1, -4, "abXc"}}) {
        SCOPED_TRACE(r.expected);
        Editor e(frameNode(QStringLiteral("abc")));
        e.state.select(3, 3);
        e.input(QString(), QStringLiteral("X"), {}, r.from, r.length);
        EXPECT_EQ(e.text(), QString::fromUtf8(r.expected));
    }
    // A replacement never takes half a surrogate pair.
    Editor s(frameNode(QStringLiteral("a\U0001F600")));
    // The caret stands behind the emoji at 3, and the range of one unit before it covers only the
    // second half. The whole pair is replaced, because half of it would not be valid text.
    s.state.select(3, 3);
    s.input(QString(), QStringLiteral("X"), {}, -1, 1);
    EXPECT_EQ(s.text(), QStringLiteral("aX"));
}

TEST(TextEditing, InputMethodQueries)
{
    QString paragraph(5000, u'w');
    Editor e(frameNode(QStringLiteral("before\n") + paragraph + QStringLiteral("\nafter"), 500, R"({"height": 2000})"));
    // The long paragraph starts at 7, after "before" and its newline, so the caret has 2500
    // characters of it on either side.
    e.state.select(7 + 2500, 7 + 2500);
    // Qt applies the left factor first: the scale, then the shift. The point (10, 10) becomes (20,
    // 20) and then (50, 60).
    const QTransform t = QTransform::fromScale(2, 2) * QTransform::fromTranslate(30, 40);
    e.view().setTransform(t);
    const QRectF caret = TextCaret::position(e.state.layoutData(), e.state.caret()).rect;
    EXPECT_EQ(e.view().inputMethodQuery(Qt::ImCursorRectangle).toRectF(), t.mapRect(caret));
    EXPECT_TRUE(e.view().inputMethodQuery(Qt::ImEnabled).toBool());
    const QString surrounding = e.view().inputMethodQuery(Qt::ImSurroundingText).toString();
    // The text is cut to the limit on each side of the caret. The cursor position then counts from
    // the start of the piece, not of the paragraph, and so equals the limit.
    EXPECT_EQ(surrounding.size(), 2 * CanvasTextView::surroundingLimit);
    EXPECT_EQ(e.view().inputMethodQuery(Qt::ImCursorPosition).toInt(), CanvasTextView::surroundingLimit);
    // The hints are a set of flags, so this one is tested by its bit and others may be set as
    // well.
    EXPECT_TRUE(e.view().inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhMultiLine);
    // A short paragraph is handed over whole, without its neighbours.
    e.state.select(3, 5);
    EXPECT_EQ(e.view().inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("before\n"));
    // Offsets 3 to 5 of "before" are "or". The paragraph starts at 0, so positions within it and
    // in the story are equal here.
    EXPECT_EQ(e.view().inputMethodQuery(Qt::ImCurrentSelection).toString(), QStringLiteral("or"));
    EXPECT_EQ(e.view().inputMethodQuery(Qt::ImAnchorPosition).toInt(), 3);
    // A caret in the next column is reported where that column lies.
    Editor c(frameNode(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta"), 200,
                       R"({"textColumns": 2, "textColumnGap": 20, "height": 26})"));
    // One character into the second column avoids its first offset, which is also where the first
    // column ends.
    const qsizetype second = c.state.layoutData().containers[1].start + 1;
    c.state.select(second, second);
    const QRectF inSecond = TextCaret::position(c.state.layoutData(), second).rect;
    // Caret rectangles are relative to their own column. The first view adds the distance between
    // the two frames, so that an input method window opened through it appears at the real caret.
    EXPECT_EQ(c.views[0]->inputMethodQuery(Qt::ImCursorRectangle).toRectF(),
              inSecond.translated(c.views[1]->frame().topLeft() - c.views[0]->frame().topLeft()));
    EXPECT_EQ(c.views[1]->inputMethodQuery(Qt::ImCursorRectangle).toRectF(), inSecond);
    // Through the query event as the platform sends it.
    QInputMethodQueryEvent query(Qt::ImCursorPosition | Qt::ImFont);
    // The view fills in the answers on the query object, which is read afterwards. The selection
    // from 3 to 5 is still in place.
    e.view().event(&query);
    EXPECT_EQ(query.value(Qt::ImCursorPosition).toInt(), 5);
    // The font is reported at its size on screen: 10 in the node times the scale of 2 set above.
    EXPECT_NEAR(query.value(Qt::ImFont).value<QFont>().pointSizeF(), 20, 1e-6);
}

TEST(TextEditing, TypingCoalescesUntilTheCaretMovesOrFormattingRuns)
{
    Editor e(frameNode(QString()));
    e.type(QStringLiteral("abc"));
    // Three key presses make one undo step, and the Backspace that follows joins it too.
    EXPECT_EQ(e.state.undoStack().count(), 1);
    e.key(Qt::Key_Backspace);
    EXPECT_EQ(e.state.undoStack().count(), 1);
    // Moving the caret closes the step, so the next letter starts a second one.
    e.key(Qt::Key_Left);
    e.type(QStringLiteral("x"));
    EXPECT_EQ(e.text(), QStringLiteral("axb"));
    EXPECT_EQ(e.state.undoStack().count(), 2);
    // Formatting swaps the whole text as its own step.
    AttributedText bold = e.state.text();
    // The attributes are copied from the first character and only the underline is changed, so the
    // new step differs from the old text in formatting alone.
    TextAttributes a = bold.at(0);
    a.underline = 1;
    bold.set(0, 3, a);
    // The last two arguments leave the whole text selected, so the "y" typed next replaces all
    // three letters.
    e.state.replaceAll(bold, 0, 3);
    e.type(QStringLiteral("y"));
    // The steps are the typed text with its deletion, the "x", the formatting and the "y".
    EXPECT_EQ(e.state.undoStack().count(), 4);
    const int writesBefore = int(e.writes.size());
    e.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.text(), QStringLiteral("axb"));
    // The first undo brings back the formatted letters, and the second takes only their underline
    // away.
    EXPECT_EQ(e.state.text().at(0).underline, 1);
    e.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.state.text().at(0).underline, 0);
    e.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.text(), QStringLiteral("ab"));
    EXPECT_EQ(e.state.caret(), 1);
    e.key(Qt::Key_Z, Qt::ControlModifier);
    // The last undo takes typing and Backspace together, so "abc" does not appear in between.
    EXPECT_EQ(e.text(), QString());
    // Each undo and redo is written back.
    EXPECT_EQ(e.writes.size(), writesBefore + 4);
    // Redo works by both shortcuts. After this one, three presses of Ctrl+Y restore the "x", the
    // formatting and the "y".
    e.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(e.text(), QStringLiteral("ab"));
    e.key(Qt::Key_Y, Qt::ControlModifier);
    e.key(Qt::Key_Y, Qt::ControlModifier);
    e.key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(e.text(), QStringLiteral("y")); // typed over the formatted selection
    EXPECT_EQ(e.writes.back(), QStringLiteral("y"));
    // Deleting backward past the typed text stays one step.
    Editor d(frameNode(QStringLiteral("hello")));
    d.state.select(5, 5);
    d.type(QStringLiteral("ab"));
    // Four deletions take the two typed letters and then "o" and "l" of the loaded text.
    for (int i = 0; i < 4; ++i)
        d.key(Qt::Key_Backspace);
    EXPECT_EQ(d.text(), QStringLiteral("hel"));
    // A single undo restores the loaded word, and the typed letters do not return on the way.
    d.state.undo();
    EXPECT_EQ(d.text(), QStringLiteral("hello"));
}

TEST(TextEditing, PasteAndCopyGoThroughTheClipboardsAsPlainText)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    Editor e(frameNode(QStringLiteral("[]")));
    // The typing attributes get their own colour, so the pasted characters can be told from the
    // brackets around them.
    TextAttributes typing = e.state.typingAttributes();
    typing.colour = QColor(0xAA, 0x11, 0x22);
    e.state.select(1, 1);
    e.state.setTypingAttributes(typing);
    // CR LF and a lone CR each become one newline. The tab is kept, and the other control
    // characters, U+0085 included, are dropped.
    clipboard->setText(QStringLiteral("a\r\nb\rc\u0001\u0007\td\u001B\u0085e"));
    e.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e.text(), QStringLiteral("[a\nb\nc\tde]"));
    // Eight characters went in, at offsets 1 to 8, and the closing bracket moved to 9. The colour
    // has to cover exactly that range.
    EXPECT_EQ(e.state.text().at(1).colour, typing.colour);
    EXPECT_EQ(e.state.text().at(8).colour, typing.colour);
    EXPECT_NE(e.state.text().at(9).colour, typing.colour);

    e.state.select(1, 4);
    e.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("a\nb"));
    // Only some platforms, such as X11, have a separate selection clipboard, so this part depends
    // on where the test runs.
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("a\nb"));
    }
    // The selection is still in place after the copy. The cut removes it and leaves the same text
    // on the clipboard for the paste below.
    e.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(e.text(), QStringLiteral("[\nc\tde]"));
    e.state.select(0, 0);
    // Shift+Insert is the second paste shortcut and inserts at the caret, now at the start.
    e.key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(e.text(), QStringLiteral("a\nb[\nc\tde]"));
}

TEST(TextEditing, EditingKeysAreClaimedBeforeMenuShortcuts)
{
    Editor e(frameNode(QStringLiteral("abc")));
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        // Whether the view accepts the ShortcutOverride. Qt sends that event before it looks for a
        // shortcut, and an accepted key comes back as an ordinary key press instead of running a
        // menu command.
        bool claimed;
    };
    // Ctrl+S arrives with a control character as its text and still has to be left to the menu, so
    // having text is not enough for a claim.
    const Case cases[] = {
        {Qt::Key_Z, Qt::ControlModifier, {}, true},
        {Qt::Key_V, Qt::ControlModifier, {}, true},
        {Qt::Key_T, Qt::NoModifier, QStringLiteral("t"), true},
        {Qt::Key_Delete, Qt::NoModifier, {}, true},
        {Qt::Key_Left, Qt::ShiftModifier, {}, true},
        {Qt::Key_F5, Qt::NoModifier, {}, false},
        {Qt::Key_S, Qt::ControlModifier, QStringLiteral("\u0013"), false},
    };
    for (const Case& c : cases) {
        QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers, c.text);
        // Events start out accepted in Qt. Clearing the flag first means that an accepted event
        // was accepted by the view.
        override.ignore();
        e.view().event(&override);
        EXPECT_EQ(override.isAccepted(), c.claimed) << c.key;
    }
    // Control characters never reach the text.
    e.key(Qt::Key_S, Qt::ControlModifier, QStringLiteral("\u0013"));
    EXPECT_EQ(e.text(), QStringLiteral("abc"));
}

TEST(TextEditing, AccessibleEditableText)
{
    Editor e(frameNode(QStringLiteral("hello world")));
    // The interface belongs to Qt's accessibility cache, so the test does not delete it.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&e.view());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Edit text on canvas"));
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    ASSERT_NE(a->textInterface(), nullptr);
    ASSERT_NE(a->editableTextInterface(), nullptr);
    EXPECT_EQ(a->textInterface()->characterCount(), 11);
    EXPECT_EQ(a->textInterface()->text(6, 11), QStringLiteral("world"));
    // The first argument is the number of the selection, and the other two are its start and end.
    a->textInterface()->setSelection(0, 0, 5);
    EXPECT_EQ(e.state.selectedText(), QStringLiteral("hello"));
    a->editableTextInterface()->replaceText(0, 5, QStringLiteral("howdy"));
    EXPECT_EQ(e.text(), QStringLiteral("howdy world"));
    // The end offset is exclusive, so 5 to 11 removes the space and "world".
    a->editableTextInterface()->deleteText(5, 11);
    EXPECT_EQ(e.text(), QStringLiteral("howdy"));
    a->editableTextInterface()->insertText(0, QStringLiteral(">"));
    EXPECT_EQ(e.text(), QStringLiteral(">howdy"));
    // Control characters alone replace the range with nothing.
    a->editableTextInterface()->replaceText(1, 3, QStringLiteral("\u0001"));
    // The "ho" at 1 to 3 is removed, and the control character is filtered out as it is when
    // pasting.
    EXPECT_EQ(e.text(), QStringLiteral(">wdy"));
    // The point is rounded to whole pixels on its way out, so the offset has to be found from a
    // position slightly beside the caret.
    EXPECT_EQ(a->textInterface()->offsetAtPoint(
                  e.view().transform().map(TextCaret::position(e.state.layoutData(), 3).rect.center()).toPoint()),
              3);
}

TEST(TextEditing, EditsReshapeToTheSameLayoutAsAFreshEngine)
{
    // Random edits over several paragraphs (CR LF pairs made and split included) give
    // the layout that shaping the final text from scratch gives.
    std::mt19937 random(7);
    // The empty string turns a step into a plain deletion. The lone CR and LF can land next to
    // each other and form a pair, or a piece can fall between the two halves of one.
    const QString pieces[] = {QStringLiteral("word "),
                              QStringLiteral("\n"),
                              QStringLiteral("\r"),
                              QStringLiteral("\u05D0\u05D1 "),
                              QStringLiteral("x"),
                              QStringLiteral("\r\n"),
                              QString()};
    // A narrow width, two columns and a limited height make edits move lines from one column to
    // the next, and the paragraph spacing shifts the lines vertically.
    Editor e(frameNode(QStringLiteral("first paragraph here\r\nsecond one\nthird and \u05E9\u05DC\u05D5\u05DD"), 120,
                       R"({"paragraphSpacing": 3, "paragraphSpaceBefore": 2, "textColumns": 2, "height": 90})"));
    for (int step = 0; step < 300; ++step) {
        const qsizetype n = e.text().size();
        // The + 1 allows an insertion at the very end: a text of 10 gives starts from 0 to 10. The
        // selection then covers up to three characters and is cut at the end of the text.
        const qsizetype start = qsizetype(random() % std::uint32_t(n + 1));
        const qsizetype end = std::min(n, start + qsizetype(random() % 4));
        e.state.select(start, end);
        // insert() replaces the selection made just before it. The fixed seed gives the same
        // series of edits on every run, so a failing step can be repeated.
        e.state.insert(pieces[random() % std::size(pieces)]);
        // The new engine shapes the whole text at once and has no earlier results to reuse. It
        // fills copies of the containers the edited story uses, so a difference comes from the
        // text and not from the space.
        const TextEngine fresh(e.state.text());
        std::vector<TextContainer> containers = e.state.layoutData().containers;
        const TextLayoutData expected = fresh.layout(containers);
        const TextLayoutData& actual = e.state.layoutData();
        ASSERT_EQ(actual.storage.text(), expected.storage.text()) << step;
        // Each size is checked before the elements are indexed. A failure ends the test, because
        // the next edits would build on a layout that is already different.
        ASSERT_EQ(actual.lines.size(), expected.lines.size()) << step;
        for (std::size_t i = 0; i < expected.lines.size(); ++i) {
            ASSERT_EQ(actual.lines[i].start, expected.lines[i].start) << step;
            ASSERT_EQ(actual.lines[i].end, expected.lines[i].end) << step;
        }
        ASSERT_EQ(actual.containers.size(), expected.containers.size());
        for (std::size_t i = 0; i < expected.containers.size(); ++i) {
            const TextContainer& a = actual.containers[i];
            const TextContainer& x = expected.containers[i];
            // The ranges of text and glyphs are compared exactly, four numbers at a time, and only
            // the height is allowed a rounding difference.
            ASSERT_EQ(std::tie(a.start, a.end, a.firstGlyph, a.glyphCount),
                      std::tie(x.start, x.end, x.firstGlyph, x.glyphCount))
                << step;
            ASSERT_NEAR(a.usedHeight, x.usedHeight, 1e-9) << step;
        }
        for (std::size_t i = 0; i < expected.lines.size(); ++i)
            ASSERT_EQ(actual.lines[i].fragment, expected.lines[i].fragment) << step;
        ASSERT_EQ(actual.glyphs.size(), expected.glyphs.size()) << step;
        for (std::size_t i = 0; i < expected.glyphs.size(); ++i) {
            ASSERT_EQ(actual.glyphs[i].character, expected.glyphs[i].character) << step;
            ASSERT_EQ(actual.glyphs[i].glyph, expected.glyphs[i].glyph) << step;
            ASSERT_EQ(actual.glyphs[i].level, expected.glyphs[i].level) << step;
            // The horizontal glyph positions may differ by rounding. Glyph numbers, characters and
            // direction levels above may not.
            ASSERT_NEAR(actual.glyphs[i].position.x(), expected.glyphs[i].position.x(), 1e-9) << step;
        }
    }
}

TEST(TextEditing, AttributedTextReplaceAndMidKeepRunsMaximal)
{
    TextAttributes a, b;
    b.underline = 1;
    AttributedText t(QStringLiteral("aaaa"), a);
    // The text now has two runs of two characters, plain and then underlined, and every case
    // starts from a copy of it.
    t.set(2, 2, b);
    struct Case {
        qsizetype start, length;
        QString with;
        // Whether the inserted text carries the underline, which decides if it can merge with a
        // neighbouring run.
        bool underlined;
        QString text;
        std::size_t runs;
    };
    // Inserted text joins a neighbour with the same attributes, so a plain z at 2 still leaves two
    // runs. An underlined z at 1 splits the plain run and gives four. The last case reaches past
    // both ends and is cut to the whole text, and empty text has no runs.
    const Case cases[] = {
        {1, 2, QStringLiteral("xy"), true, QStringLiteral("axya"), 2},
        {0, 4, QString(), false, QString(), 0},
        {2, 0, QStringLiteral("z"), false, QStringLiteral("aazaa"), 2},
        {4, 0, QStringLiteral("z"), true, QStringLiteral("aaaaz"), 2},
        {1, 0, QStringLiteral("z"), true, QStringLiteral("azaaa"), 4},
        {-5, 100, QStringLiteral("q"), false, QStringLiteral("q"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        AttributedText copy = t;
        copy.replace(c.start, c.length, AttributedText(c.with, c.underlined ? b : a));
        EXPECT_EQ(copy.text(), c.text);
        EXPECT_EQ(copy.runs().size(), c.runs);
        // Each run has to start where the one before it ended, and the last has to end with the
        // text, so there is no gap or overlap.
        qsizetype covered = 0;
        for (std::size_t i = 0; i < copy.runs().size(); ++i) {
            EXPECT_EQ(copy.runs()[i].start, covered);
            covered += copy.runs()[i].length;
            if (i > 0) {
                // Equal neighbours would mean that two runs should have been merged.
                EXPECT_NE(copy.runs()[i].attributes, copy.runs()[i - 1].attributes);
            }
        }
        EXPECT_EQ(covered, copy.text().size());
    }
    const AttributedText middle = t.mid(1, 2);
    EXPECT_EQ(middle.text(), QStringLiteral("aa"));
    ASSERT_EQ(middle.runs().size(), 2u);
    // Characters 1 and 2 lie on both sides of the boundary. Run starts in the extract count from
    // its own beginning, so the underlined part starts at 1 and not at 2.
    EXPECT_EQ(middle.runs()[1].start, 1);
    EXPECT_EQ(middle.runs()[1].attributes, b);
}

TEST(TextEditing, WrittenValuesReadBackAsTheEditedText)
{
    // Typing into styled runs and paragraphs of both directions, then formatting: what a
    // write-back stores gives the same attributed text when read.
    QJsonObject base = frameNode(QString());
    // The base holds no text and no runs, so what is read back later can only come from the
    // written values.
    base.remove(QStringLiteral("text"));
    QJsonObject node = base;
    node.insert(QStringLiteral("text"), QStringLiteral("plain \u05E9\u05DC\u05D5\u05DD\nsecond"));
    node.insert(QStringLiteral("textRuns"), QStringLiteral(R"([{"length":3,"start":2,"style":{"underline":1}}])"));
    Editor e(node);
    // Offset 3 lies inside the underlined run from 2 to 5, so the typed letters go into the middle
    // of styled text.
    e.state.select(3, 3);
    e.type(QStringLiteral("xy"));
    e.state.select(e.text().size(), e.text().size());
    e.key(Qt::Key_Return);
    // The Hebrew letters form a paragraph of their own after the Return, which gives the story
    // paragraphs of different directions.
    e.type(QStringLiteral("\u05D0\u05D1"));
    AttributedText formatted = e.state.text();
    // Starts from the first character's attributes and changes the size. Setting them on
    // characters 1 to 4 replaces everything those had, so the new run cuts into the underlined
    // one.
    TextAttributes big = formatted.at(0);
    big.font.size = 18;
    formatted.set(1, 4, big);
    e.state.replaceAll(formatted, 1, 5);
    // Both the text the state holds after taking the formatting and the one that was handed to it
    // have to survive the round trip.
    for (const AttributedText& text : {e.state.text(), formatted}) {
        QJsonObject written = base;
        // The values are laid over the base key by key, so its font, size and width stay unless
        // values() gives new ones.
        const QJsonObject values = Typography::values(text, base);
        for (auto it = values.begin(); it != values.end(); ++it)
            written.insert(it.key(), *it);
        AttributedText expected = text;
        // Reading a node derives paragraph styles from the node and its text. The expected text
        // gets the same treatment, or the comparison could fail on paragraph attributes that were
        // never stored.
        Typography::applyParagraphStyles(expected, written);
        EXPECT_EQ(Typography::attributed(written), expected);
    }
}

namespace {

// Keeps the rectangles filled, with their colours, and the glyphs drawn.
class PaintRecorder final : public Drawing {
public:
    // Kept in drawing order, so the last entry is what was painted on top.
    std::vector<std::pair<QRectF, QColor>> fills;
    std::vector<QPointF> glyphs;

    void save() override { }
    void restore() override { }
    // The transform is always the identity and setTransform is ignored, so positions are recorded
    // as the view passes them.
    QTransform transform() const override { return {}; }
    void setTransform(const QTransform&) override { }
    void clip(const QPainterPath&, FillRule) override { }
    void fill(const QPainterPath& path, FillRule, const Paint& paint) override
    {
        // Only the bounding box of a path is kept, which is exact for upright rectangles such as
        // the caret.
        fills.emplace_back(path.boundingRect(), paint.color);
    }
    void stroke(const QPainterPath&, const StrokePen&, const Paint&) override { }
    void drawImage(const QImage&, const QRectF&, bool) override { }
    void drawGlyphs(const GlyphRun& run, const Paint&) override
    {
        // The runs are appended to one list, so its size is the total number of glyphs however the
        // view divides them.
        glyphs.insert(glyphs.end(), run.positions.begin(), run.positions.end());
    }
    void beginLayer(double, BlendMode) override { }
    void endLayer() override { }
    void maskLayer(const QPainterPath&, FillRule, bool) override { }
};

} // namespace

TEST(TextEditing, ColumnViewsPaintTheirOwnGlyphsSelectionAndCaret)
{
    Editor e(frameNode(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta"), 200,
                       R"({"textColumns": 2, "textColumnGap": 20, "height": 26})"));
    ASSERT_EQ(e.views.size(), 2u);
    // The colour serves as a marker: a fill of exactly this colour is taken to be the caret, and a
    // selection has to use another.
    const QColor fill(0x12, 0x34, 0x56);
    for (auto& v : e.views)
        v->setCaretColour(fill);
    // A place inside the second column, so the caret clearly belongs to that column and not to the
    // end of the first.
    const qsizetype inSecond = e.state.layoutData().containers[1].start + 1;
    e.state.select(inSecond, inSecond);
    // Unfocused: no caret anywhere. Focused: the caret in the second column only, at its
    // offset and in the fill colour; each view draws only its own column's glyphs,
    // placed from its own origin.
    for (const bool focused : {false, true}) {
        for (std::size_t i = 0; i < 2; ++i) {
            CanvasTextView& v = *e.views[i];
            v.setFocused(focused);
            PaintRecorder r;
            v.paint(r);
            // The view tells which container it shows, and the glyph count is taken from there.
            const TextContainer& c = e.state.layoutData().containers[std::size_t(v.container())];
            EXPECT_EQ(r.glyphs.size(), std::size_t(c.glyphCount));
            // Positions have to be relative to the column. If the second view drew from the
            // story's origin, its glyphs would lie beyond its own width.
            for (const QPointF& p : r.glyphs)
                EXPECT_LT(p.x(), v.frame().width() + 1e-6);
            const bool caret =
                std::any_of(r.fills.begin(), r.fills.end(), [&](const auto& f) { return f.second == fill; });
            EXPECT_EQ(caret, focused && i == 1);
            if (caret) {
                // The caret is expected as the last fill, in the same coordinates that TextCaret
                // gives.
                EXPECT_EQ(r.fills.back().first, TextCaret::position(e.state.layoutData(), inSecond).rect);
            }
        }
    }
    // A selection hides the caret and paints over the selected glyphs.
    e.state.select(0, 5);
    PaintRecorder r;
    e.views[0]->paint(r);
    // This view is still focused from the last round above, so it is the selection that keeps the
    // caret away. The single fill is the selection's one rectangle.
    ASSERT_EQ(r.fills.size(), 1u);
    EXPECT_NE(r.fills[0].second, fill);
    EXPECT_EQ(r.fills[0].first, e.views[0]->selectionRects().front());
}

TEST(TextEditing, ColumnsFollowTheDirectionOfTheTextBeingEdited)
{
    struct Case {
        const char* name;
        const char* extra;
        QString typed;
        bool firstColumnOnTheRight;
    };
    // The text decides the column order unless the node does: textDirection keeps Hebrew columns
    // starting on the left, and textColumnDirection starts Latin ones on the right.
    const Case cases[] = {
        {"Latin", R"({"textColumns": 2})", QStringLiteral("abc"), false},
        {"Hebrew", R"({"textColumns": 2})", QStringLiteral("\u05D0\u05D1"), true},
        {"Hebrew in a left-to-right node", R"({"textColumns": 2, "textDirection": "ltr"})",
         QStringLiteral("\u05D0\u05D1"), false},
        {"Latin with right-to-left columns", R"({"textColumns": 2, "textColumnDirection": "rtl"})",
         QStringLiteral("abc"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The story is empty when loaded, so the direction only becomes known through typing. The
        // existing views have to take their new places, as no new ones are made.
        Editor e(frameNode(QString(), 300, c.extra));
        e.type(c.typed);
        ASSERT_EQ(e.views.size(), 2u);
        // Comparing the left edges is enough, since the columns stand side by side.
        EXPECT_EQ(e.views[0]->frame().left() > e.views[1]->frame().left(), c.firstColumnOnTheRight);
    }
}
