// Editing a text node in place on the canvas through synthetic events: the host over the
// node, keys, presses, write-back, formatting, font previews and commands, and the ends
// of editing.
#include "CanvasTestSupport.h"
#include "canvas/CanvasToolPalette.h"
#include "canvas/EditingContextBar.h"
#include "canvas/InPlaceTextEditor.h"
#include "text/TextCaret.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"
#include "text/Typography.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Gives one member of the document object, "id": {...}, not a whole JSON text; documentWith
// supplies the braces. The text goes in unescaped, so a caller that wants a line break passes
// "\\n", which the JSON parser turns into the break. A test that needs another width or height
// takes the fixed one out of the result, so that the key does not appear twice.
QString textNode(const QString& id, const QString& text, const QString& extra = {})
{
    // All three arguments are filled in one pass, so a percent sign with a digit inside the text
    // or the extra members is not taken for a placeholder. The comma belongs to the extra part:
    // without extra members the object ends after the order.
    return QStringLiteral(R"("%1": {"kind": "text", "page": "p1", "x": 40, "y": 30, "width": 200, "height": 120,
        "font": "DejaVu Sans", "size": 20, "text": "%2", "order": 1%3})")
        .arg(id, text, extra.isEmpty() ? QString() : QStringLiteral(", ") + extra);
}

// Needs at least one node: the comma after the page is fixed, and an empty list would leave it
// dangling and the JSON invalid.
QByteArray documentWith(const QStringList& nodes)
{
    return QStringLiteral(R"({"p1": {"kind": "page", "width": 600, "height": 400, "order": 0}, %1})")
        .arg(nodes.join(QStringLiteral(", ")))
        .toUtf8();
}

// The model is declared before the view, so it is built first and destroyed last, and the view's
// pointer to it holds for the view's whole life.
struct Canvas {
    EditorModel model;
    CanvasView view{whitePictures()};

    // Leaves a canvas that has settled on page p1 at zoom 1, so that what a test sees afterwards
    // comes from its own steps. The page is chosen before the view gets the model, so the first
    // synchronise already finds it.
    explicit Canvas(const QStringList& nodes) : model(documentFile(json(documentWith(nodes).constData())))
    {
        view.resize(900, 700);
        model.choosePage(QStringLiteral("p1"), false);
        view.setModel(&model);
        view.synchronise();
        view.setZoom(1, QPointF(0, 0));
        framesSettled(view);
        QCoreApplication::processEvents();
        view.presentViewport();
    }
    InPlaceTextEditor& editor() { return view.textEditor(); }
    // Editing begins in the model; the view takes it up when it synchronises, and only then is
    // there an active editor to ask. The false asks for no font picker.
    void edit(const char* id)
    {
        model.beginTextEditing(QString::fromLatin1(id), false);
        view.synchronise();
    }
    // The object is returned by value, so one taken before a change can be compared with the node
    // afterwards. An unknown id gives an empty object.
    QJsonObject node(const char* id) { return model.document().value(QLatin1StringView(id)).toObject(); }
    QString text(const char* id) { return node(id).value(u"text").toString(); }
    // The widget point of a point of the host (the node's own page units).
    QPointF at(QPointF local) { return editor().host().transform.map(local); }
    // The events go straight to the view, so neither a shown window nor focus is needed, and Qt's
    // shortcut handling is not involved. A test about shortcuts has to use QTest::keyClick
    // instead.
    void key(Qt::Key key, Qt::KeyboardModifiers held = {}, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, held, text);
        QApplication::sendEvent(&view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, held, text);
        QApplication::sendEvent(&view, &release);
    }
    // Sends one press and release for each UTF-16 unit, with the character only in the event's
    // text. A character outside the basic plane would arrive as two halves.
    void type(const QString& text)
    {
        for (const QChar c : text)
            key(Qt::Key_unknown, {}, QString(c));
    }
    // The point is rounded to whole widget points, so a test should stay more than half a point
    // away from any edge it is about.
    void click(QPointF p)
    {
        QTest::mousePress(&view, Qt::LeftButton, {}, p.toPoint());
        QTest::mouseRelease(&view, Qt::LeftButton, {}, p.toPoint());
    }
    // Runs a frame at once instead of waiting for the event loop, so a test can check what a frame
    // does to the editor, or that it does nothing.
    void presentFrame()
    {
        view.scheduleFrame();
        view.presentViewport();
    }
};

// QJsonObject keeps its keys sorted, so equal nodes give equal bytes, whatever order their members
// were written in.
QByteArray compact(const QJsonObject& node) { return QJsonDocument(node).toJson(QJsonDocument::Compact); }

} // namespace

// Keys and presses -----------------------------------------------------------------------

TEST(InPlaceTextEditor, EscapeAndCtrlReturnFinishWhileReturnBreaksTheLine)
{
    // The Enter key of the number pad carries the keypad modifier as well as Control, and must
    // still finish.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers held;
        bool finishes;
    } cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_Return, Qt::ControlModifier, true},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
        {Qt::Key_Return, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("Hello"))});
        canvas.edit("t");
        ASSERT_TRUE(canvas.editor().active());
        // Offset 5 is the end of "Hello", so the break of a plain Return comes after the word.
        canvas.editor().state().select(5, 5);
        canvas.key(c.key, c.held);
        // The key ends editing in the model; synchronising lets the view follow before the editor
        // is asked whether it is active.
        canvas.view.synchronise();
        EXPECT_EQ(!canvas.model.editingTextID().has_value(), c.finishes) << int(c.key);
        EXPECT_EQ(canvas.editor().active(), !c.finishes);
        EXPECT_EQ(canvas.text("t"), c.finishes ? QStringLiteral("Hello") : QStringLiteral("Hello\n"));
    }
}

TEST(InPlaceTextEditor, TypingWritesOneEditTextPatchOfTheStoryAndUndoTakesItBack)
{
    Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("Hello"))});
    canvas.edit("t");
    canvas.editor().state().select(5, 5);
    canvas.type(QStringLiteral("!"));
    EXPECT_EQ(canvas.text("t"), QStringLiteral("Hello!"));
    // The node starts without a textLayout; the first write adds it together with the text.
    EXPECT_EQ(canvas.node("t").value(u"textLayout").toString(), QStringLiteral("paragraph"));
    EXPECT_EQ(canvas.model.undoLabel(), QStringLiteral("Edit text"));
    // The next frame reloads nothing: the caret stays after the typed character.
    canvas.presentFrame();
    EXPECT_EQ(canvas.editor().state().caret(), 6);
    canvas.model.undo();
    EXPECT_EQ(canvas.text("t"), QStringLiteral("Hello"));
    canvas.model.redo();
    EXPECT_EQ(canvas.text("t"), QStringLiteral("Hello!"));
}

// One change while editing is one undo step of the document: later frames and finishing
// write nothing more, one undo brings back the node exactly as it was and redo the change.
TEST(InPlaceTextEditor, EachChangeIsOneUndoStepThatUndoAndRedoTakeWhole)
{
    // The runs are a JSON array kept inside a JSON string, hence the escaped quotes. The one run
    // gives characters 0 to 4, "Hello", size 30 over the node's 20.
    const QString runs = QStringLiteral(R"("textLayout": "paragraph",
        "textRuns": "[{\"length\":5,\"start\":0,\"style\":{\"size\":30}}]")");
    const struct {
        const char* name;
        QString extra; // of the node "Hello brave world\nsecond line"
        qsizetype anchor, caret;
        QJsonObject format; // applied to the selection; else "!" is typed
    } cases[] = {
        {"size of a word", {}, 6, 11, {{QStringLiteral("size"), 30}}},
        {"size of the paragraph's first word", {}, 0, 5, {{QStringLiteral("size"), 30}}},
        {"weight of a word", {}, 6, 11, {{QStringLiteral("weight"), 700}}},
        {"size of a word after a larger one", runs, 6, 11, {{QStringLiteral("size"), 24}}},
        {"typed", {}, 11, 11, {}},
        {"typed after a larger word", runs, 11, 11, {}},
    };
    // In "Hello brave world" offsets 6 to 11 enclose "brave", and offset 11 is the caret right
    // after it, so the typed cases give "Hello brave! world".
    for (const auto& c : cases) {
        Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("Hello brave world\\nsecond line"), c.extra)});
        // Starting with nothing to undo is what lets the later check, nothing left after a single
        // undo, prove that the change made exactly one step.
        ASSERT_FALSE(canvas.model.canUndo());
        const QJsonObject before = canvas.node("t");
        canvas.edit("t");
        canvas.presentFrame();
        canvas.editor().state().select(c.anchor, c.caret);
        if (c.format.isEmpty())
            canvas.type(QStringLiteral("!"));
        else
            canvas.editor().applyFormatting(c.format);
        canvas.presentFrame();
        canvas.editor().finish();
        canvas.view.synchronise();
        canvas.presentFrame();
        const QByteArray changed = compact(canvas.node("t"));
        // Without this a change that wrote nothing would pass the comparisons around undo and
        // redo.
        EXPECT_NE(changed, compact(before)) << c.name;
        EXPECT_EQ(canvas.model.undoLabel(), QStringLiteral("Edit text")) << c.name;
        canvas.model.undo();
        EXPECT_EQ(compact(canvas.node("t")), compact(before)) << c.name;
        EXPECT_FALSE(canvas.model.canUndo()) << c.name << ": one step";
        canvas.model.redo();
        EXPECT_EQ(compact(canvas.node("t")), changed) << c.name;
    }
}

// The clipboard offers the same word as bold 40-pixel HTML and as plain text with a Windows line
// end. Only the plain text may arrive, with its "\r\n" as one "\n", and the empty run list shows
// that no style came along.
TEST(InPlaceTextEditor, RichPasteInsertsPlainTextInTheTypingStyle)
{
    Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("ab"))});
    canvas.edit("t");
    canvas.editor().state().select(1, 1);
    // The clipboard takes ownership of the data, so the test does not delete it.
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<b style=\"font-size:40px\">Bold</b>"));
    data->setText(QStringLiteral("Bold\r\nline"));
    QGuiApplication::clipboard()->setMimeData(data);
    ASSERT_TRUE(canvas.view.canPerform(CanvasView::EditCommand::paste));
    canvas.view.perform(CanvasView::EditCommand::paste);
    EXPECT_EQ(canvas.text("t"), QStringLiteral("aBold\nlineb"));
    EXPECT_EQ(canvas.node("t").value(u"textRuns").toString(), QStringLiteral("[]"));
}

// A press in the band ends editing, while one further in keeps it and belongs to the text. The
// inset is added after mapping to the widget, so it is in screen points: at zoom 2, 3 points are
// 1.5 units of the node, yet still inside the band.
TEST(InPlaceTextEditor, APressInsideTheEdgeBandReachesTheCanvas)
{
    // 3 screen points in from the edge at zoom 1 and 2 are inside the 4-point band; 6 are not.
    const struct {
        double zoom;
        double inset; // screen points from the left edge
        bool editing;
    } cases[] = {{1, 3, false}, {2, 3, false}, {1, 6, true}, {2, 6, true}};
    for (const auto& c : cases) {
        Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("Hello world"))});
        canvas.view.setZoom(c.zoom, QPointF(0, 0));
        canvas.edit("t");
        canvas.presentFrame();
        // Halfway down the left edge of the 120-high node, away from the corners.
        const QPointF edge = canvas.at(QPointF(0, 60));
        canvas.click(edge + QPointF(c.inset, 0));
        canvas.view.synchronise();
        EXPECT_EQ(canvas.model.editingTextID().has_value(), c.editing) << c.zoom << " " << c.inset;
        if (c.editing) {
            EXPECT_EQ(canvas.view.cursorAt(edge + QPointF(c.inset, 0)), CanvasCursor::of(CanvasCursor::Kind::text));
        }
    }
}

// Geometry -------------------------------------------------------------------------------

TEST(InPlaceTextEditor, TheHostCoversTheNodeAtTheZoomAndTurnsAboutItsCentre)
{
    // The quarter turn, worked for the top-left corner: (40, 30) lies (-100, -60) from the centre
    // (140, 90); turned clockwise with y pointing down that is (60, -100), so the corner lands on
    // (200, -10). A node without width and height still gets a host of 1 × 1.
    const struct {
        double zoom;
        QString extra;
        QSizeF size; // the host's bounds
        QList<QPointF> corners; // page points of the outline, from its top-left corner
    } cases[] = {
        {2, {}, {200, 120}, {{40, 30}, {240, 30}, {240, 150}, {40, 150}}},
        {1, QStringLiteral(R"("rotation": 0.0001)"), {200, 120}, {{40, 30}, {240, 30}, {240, 150}, {40, 150}}},
        // Turned a quarter clockwise about (140, 90).
        {1, QStringLiteral(R"("rotation": 90)"), {200, 120}, {{200, -10}, {200, 190}, {80, 190}, {80, -10}}},
        {1, QStringLiteral(R"("width": 0, "height": 0)"), {1, 1}, {{40, 30}, {41, 30}, {41, 31}, {40, 31}}},
    };
    for (const auto& c : cases) {
        QString node = textNode(QStringLiteral("t"), QStringLiteral("Hello"), c.extra);
        // The template's own size goes, so that the zero size in the extra members is the only one
        // in the object.
        if (c.extra.contains(u"width"))
            node.replace(QStringLiteral(R"("width": 200, "height": 120,)"), QString());
        Canvas canvas({node});
        canvas.view.setZoom(c.zoom, QPointF(0, 0));
        canvas.edit("t");
        canvas.presentFrame();
        const TextCanvasHost& host = canvas.editor().host();
        EXPECT_EQ(host.size, c.size) << c.extra.toStdString();
        // Only the quarter turn counts as a rotation. An angle of 0.0001 degrees must be dropped
        // altogether: applied, it would move a corner by about 0.0002, far more than the 1e-6
        // allowed below.
        EXPECT_EQ(host.transform.isRotating(), c.extra.contains(u"90"));
        const QPolygonF outline = host.outline();
        // The outline is closed, its fifth point repeating the first, so the loop compares four.
        ASSERT_EQ(outline.size(), 5);
        for (int i = 0; i < 4; ++i) {
            const QPointF expected = canvas.view.pageOrigin() + c.corners[i] * c.zoom;
            EXPECT_NEAR(outline[i].x(), expected.x(), 1e-6) << i << " " << c.extra.toStdString();
            EXPECT_NEAR(outline[i].y(), expected.y(), 1e-6) << i << " " << c.extra.toStdString();
        }
    }
}

// The click runs the whole way back from the widget through zoom and rotation to a character, so a
// mapping that forgets either one puts the caret elsewhere.
TEST(InPlaceTextEditor, AClickOnATurnedNodePlacesTheCaretAtTheCharacterUnderIt)
{
    Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("ABCDEFGH"), QStringLiteral(R"("rotation": 90)"))});
    canvas.view.setZoom(1.5, QPointF(0, 0));
    canvas.edit("t");
    canvas.presentFrame();
    const TextLayoutData& data = canvas.editor().state().layoutData();
    for (qsizetype offset : {1, 4, 6}) {
        // The middle of the character after the offset, on its line.
        const QRectF before = TextCaret::position(data, offset).rect,
                     after = TextCaret::position(data, offset + 1).rect;
        // The weights 3 and 1 put the point a quarter of the way from this caret position to the
        // next: carets at 10 and 20 give 12.5. The nearest caret is then clearly the one at the
        // offset, where the exact middle could go either way.
        const QPointF local((before.center().x() * 3 + after.center().x()) / 4, before.center().y());
        // Caret rectangles are relative to their column, so the column's origin is added to get a
        // point of the host.
        const QPointF column = canvas.editor().state().layout().columns.front().origin;
        canvas.click(canvas.at(local + column));
        EXPECT_EQ(canvas.editor().state().caret(), offset);
        EXPECT_TRUE(canvas.model.editingTextID().has_value());
    }
}

// Stories and columns --------------------------------------------------------------------

TEST(InPlaceTextEditor, EditingASecondFrameStartsAtItsFirstCharacterAndPatchesTheRoot)
{
    // Frame A is only 30 high at size 20, so the story runs on into B. B holds no text of its own
    // and names A as its root, which is why the editor opened on B works on the buffer of A.
    const QString story = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    Canvas canvas({textNode(QStringLiteral("A"), story, QStringLiteral(R"("textNext": "B", "height": 30)"))
                       .replace(QStringLiteral(R"("height": 120,)"), QString()),
                   QStringLiteral(R"("B": {"kind": "text", "page": "p1", "x": 300, "y": 30, "width": 200,
                       "height": 300, "textFlowRoot": "A", "text": "", "order": 2})")});
    canvas.edit("B");
    ASSERT_TRUE(canvas.editor().active());
    EXPECT_EQ(canvas.editor().buffer()->id(), QStringLiteral("A"));
    const Typography::Layout& layout = canvas.editor().state().layout();
    // The front column is the one in B, and its container's start is an offset in the whole story,
    // not in the frame.
    const qsizetype first = layout.data->containers[std::size_t(layout.columns.front().container)].start;
    // If the whole story fitted into A, the checks below would not tell a second frame from the
    // first.
    ASSERT_GT(first, 0);
    EXPECT_EQ(canvas.editor().state().caret(), first);
    canvas.type(QStringLiteral("X"));
    // The letter goes into the root's text at the story offset, while B's text stays empty.
    EXPECT_EQ(canvas.text("A"), story.left(first) + u'X' + story.mid(first));
    EXPECT_EQ(canvas.text("B"), QString());
}

TEST(InPlaceTextEditor, BalancedColumnsMoveWithTheRendererAfterAWriteBack)
{
    Canvas canvas(
        {textNode(QStringLiteral("t"), QStringLiteral("short"),
                  QStringLiteral(R"("textColumns": 2, "textBalanceColumns": true, "textVerticalAlign": "middle")"))});
    canvas.edit("t");
    // Kept only to compare addresses: the same view must still be there after typing.
    const auto* first = canvas.editor().columnViews().front().get();
    const QRectF before = first->frame();
    canvas.type(QStringLiteral(" and then a good many more words that fill both of the columns now"));
    ASSERT_EQ(canvas.editor().columnViews().front().get(), first); // the views were kept
    // Lays the written document out afresh, apart from the editor, so the column views are
    // compared with what the node now gives and not with the editor's own layout.
    const QJsonObject prepared = TextFlow::prepared(canvas.model.document()).value(u"t").toObject();
    const Typography::Layout fresh = Typography::layout(prepared);
    ASSERT_EQ(fresh.columns.size(), canvas.editor().columnViews().size());
    for (std::size_t i = 0; i < fresh.columns.size(); ++i) {
        const QRectF frame = canvas.editor().columnViews()[i]->frame();
        const QRectF expected(fresh.columns[i].origin,
                              fresh.data->containers[std::size_t(fresh.columns[i].container)].size);
        EXPECT_EQ(frame, expected) << i;
    }
    // The text has grown in a vertically centred node, so the first column must have moved;
    // otherwise views that never move could pass the loop above.
    EXPECT_NE(canvas.editor().columnViews().front()->frame(), before);
}

// Formatting and fonts -------------------------------------------------------------------

TEST(InPlaceTextEditor, FormattingGoesToTheSelectionTheCaretsParagraphOrTheTypingStyle)
{
    // Without a selection, size only changes the style of what is typed next and writes nothing.
    // Leading belongs to the paragraph, so it is written for the whole paragraph even from a bare
    // caret.
    const struct {
        qsizetype anchor, caret;
        const char* key;
        double value;
        bool written;
        qsizetype changedFrom, changedTo; // characters that take the value
    } cases[] = {
        {2, 2, "size", 31, false, 0, 0},
        {0, 3, "size", 31, true, 0, 3},
        {2, 2, "leading", 40, true, 0, 4}, // "abc\n" is the caret's paragraph
    };
    for (const auto& c : cases) {
        Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("abc\\ndef"))});
        canvas.edit("t");
        canvas.editor().state().select(c.anchor, c.caret);
        const QJsonObject before = canvas.node("t");
        canvas.editor().applyFormatting({{QString::fromLatin1(c.key), c.value}});
        EXPECT_EQ(canvas.node("t") != before, c.written) << c.key;
        const AttributedText& storage = canvas.editor().state().text();
        // Looks at every character, the line break included, so a value that spills over the
        // expected range fails as surely as one that is missing.
        for (qsizetype i = 0; i < storage.text().size(); ++i) {
            const double v = Typography::styleValues(storage.at(i)).value(QLatin1StringView(c.key)).toDouble();
            EXPECT_EQ(v == c.value, i >= c.changedFrom && i < c.changedTo) << c.key << " at " << i;
        }
        if (!c.written) {
            EXPECT_EQ(Typography::styleValues(canvas.editor().state().typingAttributes()).value(u"size").toDouble(),
                      c.value);
            canvas.type(QStringLiteral("Z"));
            // The caret stood at 2, so the typed letter is now the character at index 2.
            EXPECT_EQ(Typography::styleValues(canvas.editor().state().text().at(2)).value(u"size").toDouble(), c.value);
        }
    }
}

TEST(InPlaceTextEditor, AFontPreviewWritesNothingAndRestoresTextAndSelection)
{
    Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("Hello world"))});
    canvas.edit("t");
    canvas.editor().state().select(6, 11);
    const QJsonObject before = canvas.node("t");
    // A copy, because the preview changes the editor's own text and ending it has to bring back
    // exactly this.
    const AttributedText text = canvas.editor().state().text();
    // The preview returns the values that would be written, while the document keeps its node; the
    // editor alone shows the new font.
    const std::optional<QJsonObject> values =
        canvas.editor().previewFont(QStringLiteral("DejaVu Serif"), {{QStringLiteral("weight"), 700}});
    ASSERT_TRUE(values);
    EXPECT_TRUE(values->value(u"textRuns").toString().contains(u"DejaVu Serif"));
    // Index 7 lies inside the selected "world", offsets 6 to 11.
    EXPECT_EQ(Typography::styleValues(canvas.editor().state().text().at(7)).value(u"font").toString(),
              QStringLiteral("DejaVu Serif"));
    canvas.presentFrame();
    EXPECT_EQ(canvas.node("t"), before);
    // A preview with no font ends the one that is open and has no values to return.
    EXPECT_EQ(canvas.editor().previewFont(std::nullopt, {}), std::nullopt);
    EXPECT_EQ(canvas.editor().state().text(), text);
    EXPECT_EQ(canvas.editor().state().anchor(), 6);
    EXPECT_EQ(canvas.editor().state().caret(), 11);
    EXPECT_EQ(canvas.node("t"), before);

    // A change that arrives during a preview is what ending it shows.
    canvas.editor().previewFont(QStringLiteral("DejaVu Serif"), {});
    canvas.model.patch({{QStringLiteral("text"), QStringLiteral("Changed")}}, QStringLiteral("t"), QStringLiteral("x"));
    canvas.editor().previewFont(std::nullopt, {});
    EXPECT_EQ(canvas.editor().state().text().text(), QStringLiteral("Changed"));

    canvas.editor().state().select(0, 0);
    canvas.editor().commitFont(QStringLiteral("DejaVu Serif"), {});
    // The font may be written in the runs or as the font of the node; either will do here.
    EXPECT_EQ(canvas.node("t").value(u"textRuns").toString().count(u"DejaVu Serif") > 0
                  || canvas.node("t").value(u"font").toString() == u"DejaVu Serif",
              true);
}

TEST(InPlaceTextEditor, AFontPickerRequestOpensOnlyForTheEditingItStarts)
{
    int opened = 0;
    // The picker is shared by all editors and refers to the counter of this test, so it must be
    // cleared before the counter goes. As the guard is declared before the canvas, it runs after
    // the canvas has been destroyed.
    InPlaceTextEditor::setFontPicker([&](InPlaceTextEditor&, QWidget*, const QRectF&) { ++opened; });
    const auto reset = qScopeGuard([] { InPlaceTextEditor::setFontPicker({}); });
    Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("Hello")),
                   textNode(QStringLiteral("u"), QStringLiteral("World"))
                       .replace(QStringLiteral(R"("y": 30)"), QStringLiteral(R"("y": 200)"))});
    // The first request on a newly made editor opens the picker.
    canvas.model.beginTextEditing(QStringLiteral("t"), true);
    canvas.view.synchronise();
    EXPECT_EQ(opened, 1);
    canvas.presentFrame();
    // The request is used up by the first opening; a later frame does not repeat it.
    EXPECT_EQ(opened, 1);
    // A request left from another model never does.
    EditorModel other(documentFile(json(documentWith({textNode(QStringLiteral("t"), QStringLiteral("Other"))}))));
    other.choosePage(QStringLiteral("p1"), false);
    // This model asks for the picker before the view knows it, so the request is already old when
    // the view takes the model over.
    other.beginTextEditing(QStringLiteral("t"), true);
    canvas.view.setModel(&other);
    canvas.view.synchronise();
    EXPECT_TRUE(canvas.editor().active());
    EXPECT_EQ(opened, 1);
    // The context bar asks the editor that is typing now.
    EditingContextBar bar(&other, CanvasToolbarEdge::bottom);
    ASSERT_EQ(bar.shown(), EditingContextBar::Contents::text);
    ASSERT_NE(bar.fontsButton(), nullptr);
    bar.fontsButton()->click();
    EXPECT_EQ(opened, 2);
    bar.doneButton()->click();
    EXPECT_FALSE(other.editingTextID());
}

// Ends of editing ------------------------------------------------------------------------

TEST(InPlaceTextEditor, ANodeDeletedOrLockedElsewhereEndsEditingWithoutWriting)
{
    // The change comes through the model with its own undo label. That label still being the
    // latest after the frame shows that the closing editor added no step of its own.
    for (const char* key : {"deleted", "locked"}) {
        Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("Hello"))});
        canvas.edit("t");
        canvas.editor().state().select(5, 5);
        canvas.model.patch({{QString::fromLatin1(key), true}}, QStringLiteral("t"), QStringLiteral("Elsewhere"));
        const QJsonObject after = canvas.node("t");
        canvas.presentFrame();
        EXPECT_FALSE(canvas.editor().active()) << key;
        EXPECT_EQ(canvas.model.activeTextInput(), nullptr);
        EXPECT_EQ(canvas.model.undoLabel(), QStringLiteral("Elsewhere"));
        EXPECT_EQ(canvas.node("t"), after);
    }
}

TEST(InPlaceTextEditor, NothingIsWrittenWhileAHangulCompositionIsOpen)
{
    Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("ab"))});
    canvas.edit("t");
    canvas.editor().state().select(2, 2);
    ASSERT_TRUE(canvas.view.testAttribute(Qt::WA_InputMethodEnabled));
    // An input method event with preedit text and no commit string opens a composition.
    QInputMethodEvent preedit(QStringLiteral("한"), {});
    QApplication::sendEvent(&canvas.view, &preedit);
    EXPECT_TRUE(canvas.editor().state().composing());
    canvas.presentFrame();
    EXPECT_EQ(canvas.text("t"), QStringLiteral("ab"));
    EXPECT_TRUE(canvas.editor().state().composing()); // the frame did not reload under it
    QInputMethodQueryEvent query(Qt::ImCursorRectangle);
    QApplication::sendEvent(&canvas.view, &query);
    // The input method places its candidate window by this rectangle, so it has to lie over the
    // node being edited.
    EXPECT_TRUE(canvas.editor().host().covers(query.value(Qt::ImCursorRectangle).toRectF().center()));
    // Finishing commits the composition, then writes.
    canvas.editor().finish();
    EXPECT_EQ(canvas.text("t"), QStringLiteral("ab한"));
    // Finishing writes at once, but the view stops taking input method events only when it
    // synchronises.
    canvas.view.synchronise();
    EXPECT_FALSE(canvas.view.testAttribute(Qt::WA_InputMethodEnabled));
}

// Typing through the platform's input method into a shown canvas, as
// tests/canvas/input-methods.sh runs it under a private X server: BREVANT_TYPING holds the
// xdotool arguments ('|' between them) that compose, BREVANT_TYPING_PREEDIT the composition
// they show (whose picture goes to BREVANT_TYPING_SHOT when set), BREVANT_TYPING_COMMIT the
// arguments that commit it and BREVANT_TYPING_TEXT the text committed.
TEST(InPlaceTextEditorTyping, CommittedTextReachesTheDocument)
{
    const QString typing = qEnvironmentVariable("BREVANT_TYPING");
    if (typing.isEmpty() || QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "typed through an input method on an X display by tests/canvas/input-methods.sh";
    const QString preedit = qEnvironmentVariable("BREVANT_TYPING_PREEDIT");
    const QString commit = qEnvironmentVariable("BREVANT_TYPING_COMMIT");
    const QString expected = qEnvironmentVariable("BREVANT_TYPING_TEXT");
    Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("Hi "), QStringLiteral(R"("rotation": -8)"))});
    canvas.view.show();
    canvas.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&canvas.view));
    canvas.view.setFocus();
    canvas.view.setZoom(2, QPointF(0, 0));
    canvas.edit("t");
    canvas.editor().state().select(3, 3);
    // An ASSERT in here returns from the lambda only, and the test goes on to its own checks.
    // Empty arguments do nothing, so a run may leave out the commit keys.
    const auto xdotool = [](const QString& arguments) {
        if (arguments.isEmpty())
            return;
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments.split(u'|'));
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    };
    xdotool(typing);
    if (!preedit.isEmpty()) {
        // The keys reach the view as window system events, so the event loop has to run until the
        // composition shows.
        ASSERT_TRUE(spinUntil([&] { return canvas.editor().state().preedit() == preedit; }))
            << canvas.editor().state().preedit().toStdString() << " with " << canvas.text("t").toStdString();
        EXPECT_EQ(canvas.text("t"), QStringLiteral("Hi ")); // nothing is written while composing
        canvas.presentFrame();
        if (const QString shot = qEnvironmentVariable("BREVANT_TYPING_SHOT"); !shot.isEmpty())
            canvas.view.grab().save(shot);
    }
    xdotool(commit);
    // The document is the measure here: the committed text must follow the three characters "Hi "
    // that were there before.
    EXPECT_TRUE(spinUntil([&] { return canvas.text("t") == QStringLiteral("Hi ") + expected; }))
        << canvas.text("t").toStdString();
}

TEST(InPlaceTextEditor, LettersTypedAreTheTextsNotTheCanvasShortcuts)
{
    Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("ab"))});
    QAction tool(QStringLiteral("Text Tool"), &canvas.view);
    tool.setShortcut(QKeySequence(QStringLiteral("T")));
    canvas.view.addAction(&tool);
    installToolShortcutKeys(&canvas.view, &canvas.model);
    int triggered = 0;
    QObject::connect(&tool, &QAction::triggered, [&] { ++triggered; });
    // Shortcuts act only in an active window, so the canvas is really shown; otherwise no trigger
    // would prove nothing.
    canvas.view.show();
    canvas.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&canvas.view));
    canvas.view.setFocus();
    canvas.edit("t");
    canvas.editor().state().select(2, 2);
    // keyClick offers the key to the shortcuts first, as a real press would, so the editor has to
    // claim the letter before the action does.
    QTest::keyClick(&canvas.view, 't');
    QTest::keyClick(&canvas.view, 'p');
    EXPECT_EQ(triggered, 0);
    EXPECT_EQ(canvas.text("t"), QStringLiteral("abtp"));
    EXPECT_EQ(canvas.model.tool(), EditorTool::select);
}

// The page picture hides the edited node: the editor draws its text and border in place,
// turned with the node.
TEST(InPlaceTextEditor, TheEditorDrawsTheTextItHidesFromThePage)
{
    Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("WWWW WWWW"), QStringLiteral(R"("rotation": 30)"))});
    // Counts the dark pixels whose centre lies inside the turned area. The box is clipped to the
    // picture, so no pixel outside it is read.
    const auto inkIn = [&](const QPolygonF& area) {
        const QImage image = canvas.view.grabCanvas().convertToFormat(QImage::Format_ARGB32);
        int ink = 0;
        const QRect box = area.boundingRect().toAlignedRect().intersected(image.rect());
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (area.containsPoint(QPointF(x + 0.5, y + 0.5), Qt::OddEvenFill) && qGray(image.pixel(x, y)) < 100)
                    ++ink;
        return ink;
    };
    canvas.edit("t");
    canvas.presentFrame();
    const TextCanvasHost& host = canvas.editor().host();
    // The first line's band along the turned top edge, and the far corner that stays empty.
    const QPolygonF firstLine = host.transform.map(QPolygonF(QRectF(2, 2, 196, 24)));
    // Both areas stay inside the 200 × 120 node, clear of its edges, so that the border is not
    // counted as ink of the text.
    const QPolygonF empty = host.transform.map(QPolygonF(QRectF(100, 80, 90, 30)));
    EXPECT_GT(inkIn(firstLine), 50);
    EXPECT_EQ(inkIn(empty), 0);
}

TEST(InPlaceTextEditor, AParagraphTakesTheDirectionOfTheTextTypedIntoIt)
{
    Canvas canvas({textNode(QStringLiteral("t"), QStringLiteral("abc\\ndef"))});
    canvas.edit("t");
    // The first letter typed replaces "abc", and the other three follow it.
    canvas.editor().state().select(0, 3);
    canvas.type(QStringLiteral("שלום"));
    EXPECT_EQ(canvas.text("t"), QStringLiteral("שלום\ndef"));
    const AttributedText& storage = canvas.editor().state().text();
    EXPECT_TRUE(storage.at(0).paragraph.rightToLeft);
    // After four letters and the break, index 6 is the "e" of "def": the second paragraph keeps
    // its direction.
    EXPECT_FALSE(storage.at(6).paragraph.rightToLeft);
    // The typing history still takes the word back.
    canvas.model.undo();
    // One undo removes all four letters and brings back the replaced "abc", so the typing counted
    // as one step although the direction changed with it.
    EXPECT_EQ(canvas.text("t"), QStringLiteral("abc\ndef"));
}
