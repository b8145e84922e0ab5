// The layers outline over a real model: rows that survive edits, selection both ways,
// operand rows and their keys, renaming, the eye and the lock.
#include "app/LayerOutline.h"

#include "AppTestSupport.h"
#include "core/Icons.h"
#include "model/OperationFixtures.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// A frame holding a text and an image and a group of two, a hidden and a locked layer, a
// constructed shape with two operands, a main component and an instance, and enough
// plain layers to scroll.
QByteArray outlineDocument(int extra = 30)
{
    // pageDocument() places these layers on a page. A higher order lies further up in the outline,
    // and constructionSources is a JSON array stored as a string, hence the escaped quotes. The
    // tests depend on these ids and orders: g2 (5) comes before g1 (4), and title (2) is the
    // frame's last child.
    QJsonObject table = json(R"({
      "frame": {"kind": "rect", "isFrame": true, "name": "Card", "order": 1, "x": 0, "y": 0, "width": 300, "height": 300},
      "title": {"kind": "text", "name": "Title", "text": "Hello", "parentFrame": "frame", "order": 2,
                "x": 10, "y": 10, "width": 100, "height": 20},
      "photo": {"kind": "image", "name": "Photo", "parentFrame": "frame", "order": 3, "x": 10, "y": 40, "width": 50, "height": 50},
      "g1": {"kind": "rect", "name": "Left", "groupID": "G", "groupName": "Pair", "parentFrame": "frame", "order": 4,
             "x": 10, "y": 100, "width": 20, "height": 20},
      "g2": {"kind": "rect", "name": "Right", "groupID": "G", "groupName": "Pair", "parentFrame": "frame", "order": 5,
             "x": 40, "y": 100, "width": 20, "height": 20},
      "hidden": {"kind": "rect", "name": "Ghost", "hidden": true, "order": 6, "x": 0, "y": 0, "width": 10, "height": 10},
      "locked": {"kind": "ellipse", "name": "Pinned", "locked": true, "order": 7, "x": 0, "y": 0, "width": 10, "height": 10},
      "shape": {"kind": "path", "name": "Union", "constructionSources": "[\"s1\",\"s2\"]", "order": 8,
                "path": "M0 0 L10 0 L10 10 Z", "x": 0, "y": 0, "width": 10, "height": 10},
      "s1": {"kind": "rect", "name": "One", "constructionOwner": "shape", "order": 9, "x": 0, "y": 0, "width": 10, "height": 10},
      "s2": {"kind": "ellipse", "name": "Two", "constructionOwner": "shape", "order": 10, "x": 5, "y": 5, "width": 10, "height": 10},
      "main": {"kind": "rect", "name": "Button", "componentRole": "main", "order": 11, "x": 0, "y": 0, "width": 10, "height": 10},
      "inst": {"kind": "rect", "name": "Button copy", "componentRole": "instance", "componentOwner": "main", "order": 12,
               "x": 20, "y": 0, "width": 10, "height": 10}
    })");
    // The orders start at 20, above the highest one in the table (12), so the boxes are the first
    // rows, last one on top: four of them give x3, x2, x1, x0, followed by inst.
    for (int i = 0; i < extra; ++i)
        table.insert(QStringLiteral("x%1").arg(i),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                 {QStringLiteral("name"), QStringLiteral("Box %1").arg(i)},
                                 {QStringLiteral("order"), 20 + i},
                                 {QStringLiteral("x"), i},
                                 {QStringLiteral("y"), 0},
                                 {QStringLiteral("width"), 5},
                                 {QStringLiteral("height"), 5}});
    return pageDocument(QJsonDocument(table).toJson(QJsonDocument::Compact).constData());
}

// One outline on one document, shown, with the page of the layers current.
struct Outline {
    // The view keeps working on this model through a plain pointer. Members are destroyed in
    // reverse order, so the spy goes first, then the view, then the model.
    std::unique_ptr<EditorModel> model;
    std::unique_ptr<LayerOutline> view;
    std::unique_ptr<QSignalSpy> resets;

    // The page and the empty selection are set before the view exists, and the spy is attached
    // after the first rows are in place. A test therefore starts with nothing selected and a reset
    // count of zero.
    explicit Outline(QByteArray data = outlineDocument()) : model(std::make_unique<EditorModel>(data))
    {
        model->choosePage(QStringLiteral("p1"), false);
        model->select(IdSet{});
        view = std::make_unique<LayerOutline>(model.get());
        // At 26 pixels a row, 240 leaves room for about nine rows. The default document has 36
        // top-level ones, so the scroll bar has a range to test with.
        view->resize(260, 240);
        view->show();
        turn();
        resets = std::make_unique<QSignalSpy>(&view->coordinator(), &QAbstractItemModel::modelReset);
    }

    LayerOutline::Coordinator& rows() const { return view->coordinator(); }
    const LayerOutline::Item* item(const char* id) const { return rows().item(QString::fromUtf8(id)); }
    QModelIndex index(const char* id) const { return rows().indexOf(item(id)); }
    QLineEdit* field() const { return view->findChild<QLineEdit*>(); }
    // Ids of the highlighted rows in alphabetical order, so expected lists must be written that
    // way too, for example "group:G", "photo", "title".
    QStringList selectedRows() const
    {
        QStringList out;
        for (const QModelIndex& index : view->selectionModel()->selectedRows())
            out.append(LayerOutline::Coordinator::item(index)->tree.id);
        out.sort();
        return out;
    }
    // Selects through the view's selection model, as a click would, so the path from rows to
    // EditorModel is the one under test. All rows go into one selection and one call, so the
    // outline sees a single change and not one for each row.
    void pick(std::initializer_list<const char*> ids) const
    {
        QItemSelection selection;
        for (const char* id : ids)
            selection.select(index(id), index(id));
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Delivered directly to the view and handled before the call returns, so neither keyboard
    // focus nor an active window is needed. The last argument marks the press as an auto-repeat.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) const
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    // Item views receive mouse events on their viewport, so the move goes there. No button is
    // held, and the real pointer stays where it is.
    void hover(QPoint point) const
    {
        QMouseEvent move(QEvent::MouseMove, point, o_global(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
    }
    QPointF o_global(QPoint point) const { return view->viewport()->mapToGlobal(QPointF(point)); }
    // findChild() also returns a hidden field, so one that is finished but not yet deleted must
    // not count as renaming.
    bool renaming() const { return field() && field()->isVisible(); }
};

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* name : list)
        out.append(QString::fromUtf8(name));
    return out;
}

// Sorted so that comparisons do not depend on the order in which the set is walked.
QStringList sorted(const IdSet& ids)
{
    QStringList out(ids.begin(), ids.end());
    out.sort();
    return out;
}

// Records operand nudges; everything else declines.
class NudgeRecorder : public ShapeEditing {
public:
    QList<QPointF> nudges;
    std::optional<QStringList> constructionSources(const EditorModel&) const override { return std::nullopt; }
    bool canCombineShapes(const EditorModel&) const override { return false; }
    bool selectAllVectorAnchors(EditorModel&) override { return false; }
    bool editOperands(EditorModel&, std::optional<QPointF>, std::optional<QString>) override { return false; }
    std::optional<QString> activeGradientID(const EditorModel&) const override { return std::nullopt; }
    // Stores the step and leaves the model as it is, so the list holds exactly what the keys asked
    // for, in order.
    void nudgeOperand(EditorModel&, double dx, double dy) override { nudges.append(QPointF(dx, dy)); }
};

} // namespace

TEST(LayerOutline, RowsFollowTheTreeAndStartCollapsed)
{
    Outline o;
    const auto& roots = o.rows().roots();
    ASSERT_FALSE(roots.empty());
    const LayerOutline::Item* frame = o.item("frame");
    ASSERT_TRUE(frame);
    // The frame has four layers, but g1 and g2 share the groupID "G" and are gathered below one
    // group row.
    ASSERT_EQ(frame->children.size(), 3u) << "title, photo and the group row";
    // A group row is no layer of the document. Its id is made of "group:" and the groupID.
    const LayerOutline::Item* group = o.rows().item(QStringLiteral("group:G"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->parent, frame);
    // A group row stands for its members and adds nothing itself, while a frame counts itself and
    // everything below it. That gives two ids here and five for the frame, with no "group:G" among
    // them.
    EXPECT_EQ(sorted(LayerOutline::members(*group)), names({"g1", "g2"}));
    EXPECT_EQ(sorted(LayerOutline::members(*frame)), names({"frame", "g1", "g2", "photo", "title"}));
    EXPECT_EQ(sorted(LayerOutline::members(*o.item("shape"))), names({"shape"})) << "operands add nothing";
    EXPECT_FALSE(o.view->isExpanded(o.index("frame")));
    EXPECT_EQ(o.view->indentation(), 14);
    EXPECT_EQ(o.view->visualRect(o.index("frame")).height(), 26);
    EXPECT_EQ(o.view->accessibleName(), QStringLiteral("Layers"));
    EXPECT_EQ(o.view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(o.view->isHeaderHidden());
}

TEST(LayerOutline, AMoveKeepsExpansionScrollAndSelectionWithoutAReset)
{
    Outline o;
    o.view->expand(o.index("frame"));
    o.model->select(IdSet{QStringLiteral("photo")});
    turn();
    // Set after the selection has settled, so that from here on the patch alone could move the
    // view.
    o.view->verticalScrollBar()->setValue(60);
    const LayerOutline::Item* before = o.item("photo");
    // Position and size appear in no row, so this edit must not reload the outline. A reload on
    // each move would be costly while a layer is dragged across the canvas.
    o.model->patch(json(R"({"x": 120, "width": 80})"), QStringLiteral("photo"), QStringLiteral("Move"));
    turn();
    EXPECT_EQ(o.resets->count(), 0);
    EXPECT_TRUE(o.view->isExpanded(o.index("frame")));
    EXPECT_EQ(o.view->verticalScrollBar()->value(), 60);
    EXPECT_EQ(o.selectedRows(), names({"photo"}));
    // Compares addresses, not contents: the row object itself has to survive.
    EXPECT_EQ(o.item("photo"), before);
}

TEST(LayerOutline, EditsThatChangeTheRowsReloadAndKeepExpansionAndScroll)
{
    // Each case changes one value that a row shows or that decides where a row stands, and nothing
    // else. A new property that the outline displays belongs in this table.
    const struct {
        const char* what;
        const char* id;
        const char* values;
    } cases[] = {
        {"rename", "photo", R"({"name": "Picture"})"},
        {"hide", "photo", R"({"hidden": true})"},
        {"lock", "photo", R"({"locked": true})"},
        {"reorder", "x3", R"({"order": 100})"},
        {"group", "x4", R"({"groupID": "H", "groupName": "New group"})"},
        {"component", "x5", R"({"componentRole": "main"})"},
        {"kind", "x6", R"({"kind": "ellipse"})"},
        {"into a frame", "x7", R"({"parentFrame": "frame"})"},
        {"frame", "x8", R"({"isFrame": true})"},
        {"group row", "x9", R"({"isGroup": true})"},
        {"group name", "g1", R"({"groupName": "Renamed pair"})"},
        {"operand", "x10", R"({"constructionOwner": "shape"})"},
        {"sources", "shape", R"({"constructionSources": "[\"s1\"]"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh outline for each case, so that the reset count starts at zero and one edit
        // cannot prepare the next.
        Outline o;
        o.view->expand(o.index("frame"));
        o.view->expand(o.rows().indexOf(o.rows().item(QStringLiteral("group:G"))));
        turn();
        o.view->verticalScrollBar()->setValue(40);
        const LayerOutline::Item* frame = o.item("frame");
        o.model->patch(json(c.values), QString::fromUtf8(c.id), QStringLiteral("Edit"));
        turn();
        // Exactly one: zero would mean stale rows, more would mean repeated work for one edit.
        EXPECT_EQ(o.resets->count(), 1);
        // The pointer taken before the reload is still the frame's row afterwards. Model indexes
        // do not survive a reset, which is why the lines below look them up again by id.
        EXPECT_EQ(o.item("frame"), frame) << "rows are reused";
        EXPECT_TRUE(o.view->isExpanded(o.index("frame")));
        EXPECT_TRUE(o.view->isExpanded(o.rows().indexOf(o.rows().item(QStringLiteral("group:G")))));
        EXPECT_EQ(o.view->verticalScrollBar()->value(), 40);
    }
}

// The rows as text: "id[children]", siblings separated by blanks.
QString rowShape(const std::vector<LayerOutline::Item*>& rows)
{
    // Works down the tree by recursion, so a frame b holding c, followed by a, reads "b[c] a".
    // Meant for small documents.
    QStringList parts;
    for (const LayerOutline::Item* row : rows)
        parts.append(row->children.empty() ? row->tree.id : row->tree.id + u'[' + rowShape(row->children) + u']');
    return parts.join(u' ');
}

// A page of plain layers only, then a frame made of one of them, a deletion and undo:
// the rows follow each step.
TEST(LayerOutline, RowsOfAPlainPageFollowEditsDeletionAndUndo)
{
    Outline o(pageDocument(R"({
      "a": {"kind": "rect", "name": "A", "order": 1, "x": 0, "y": 0, "width": 10, "height": 10},
      "b": {"kind": "rect", "name": "B", "order": 2, "x": 0, "y": 0, "width": 10, "height": 10},
      "c": {"kind": "ellipse", "name": "C", "order": 3, "x": 0, "y": 0, "width": 10, "height": 10, "parentFrame": "b"}
    })"));
    // Calls turn() before reading, so each comparison sees the rows after the last edit has
    // reached the view.
    const auto shape = [&o] {
        turn();
        return rowShape(o.rows().roots());
    };
    EXPECT_EQ(shape(), QStringLiteral("c b a")) << "top-most first; c names a layer that is no frame";
    // c is not touched here. Its parentFrame already names b, so it moves below b as soon as b is
    // a frame.
    o.model->patch(json(R"({"isFrame": true})"), QStringLiteral("b"), QStringLiteral("Frame"));
    EXPECT_EQ(shape(), QStringLiteral("b[c] a"));
    o.view->expand(o.index("b"));
    o.model->select(IdSet{QStringLiteral("a")});
    o.model->deleteSelection();
    EXPECT_EQ(shape(), QStringLiteral("b[c]"));
    EXPECT_TRUE(o.view->isExpanded(o.index("b")));
    // The first undo brings back a. The second takes the frame flag off b again, so c returns to
    // the top level and its parent row is null.
    o.model->undo();
    EXPECT_EQ(shape(), QStringLiteral("b[c] a"));
    o.model->undo();
    EXPECT_EQ(shape(), QStringLiteral("c b a"));
    EXPECT_EQ(o.item("c")->parent, nullptr);
}

TEST(LayerOutline, GroupRowsSelectTheirMembersAndOnlyTheTopmostFullRowIsHighlighted)
{
    Outline o;
    o.view->expand(o.index("frame"));
    o.pick({"group:G"});
    // The model has no layer for the group row, so picking it selects the two layers it stands
    // for.
    EXPECT_EQ(sorted(o.model->selectionIDs()), names({"g1", "g2"}));
    turn();
    EXPECT_EQ(o.selectedRows(), names({"group:G"}));

    // Left is what the model has selected, right the rows that are highlighted for it. A row
    // lights up when everything it stands for is selected and no row above it already does. In the
    // fourth case the frame itself is missing, so its row stays dark, but the group is complete
    // and shows in place of g1 and g2.
    const struct {
        std::initializer_list<const char*> model;
        std::initializer_list<const char*> rows;
    } cases[] = {
        {{"g1", "g2"}, {"group:G"}},
        {{"g1"}, {"g1"}},
        {{"frame", "title", "photo", "g1", "g2"}, {"frame"}},
        {{"title", "photo", "g1", "g2"}, {"group:G", "photo", "title"}},
        {{"shape"}, {"shape"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        IdSet ids;
        for (const char* id : c.model)
            ids.insert(QString::fromUtf8(id));
        o.model->select(ids);
        turn();
        EXPECT_EQ(o.selectedRows(), names(c.rows)) << qPrintable(sorted(ids).join(u','));
    }
    // A user's pick of a row and its child comes back as the topmost row alone.
    o.pick({"frame", "title"});
    // The frame's row already covers title, so the pick selects the frame's five layers and adds
    // nothing for the second row.
    EXPECT_EQ(sorted(o.model->selectionIDs()), names({"frame", "g1", "g2", "photo", "title"}));
    turn();
    EXPECT_EQ(o.selectedRows(), names({"frame"}));
}

TEST(LayerOutline, AnOperandRowEditsThatOperandOfItsShape)
{
    Outline o;
    // Starts from an unrelated layer, so that the change to the shape can be told from a selection
    // that was there before.
    o.model->select(IdSet{QStringLiteral("x1")});
    turn();
    o.view->expand(o.index("shape"));
    o.pick({"s1"});
    // An operand does not enter the selection. Its owner is selected, and the operand is kept
    // apart in editingOperand().
    EXPECT_EQ(o.model->selectionIDs(), IdSet{QStringLiteral("shape")});
    EXPECT_EQ(o.model->editingOperand(), QStringLiteral("s1"));
    turn();
    EXPECT_EQ(o.selectedRows(), names({"s1"}));
}

TEST(LayerOutline, AnOperandRowRefusedShowsTheModelsSelectionAgain)
{
    Outline o;
    // The operands of a locked shape are not edited.
    o.model->command(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("transaction")},
        {QStringLiteral("label"), QStringLiteral("Lock")},
        {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("shape")},
                                                           {QStringLiteral("key"), QStringLiteral("locked")},
                                                           {QStringLiteral("value"), true}}}}});
    o.model->select(IdSet{QStringLiteral("x1")});
    turn();
    o.view->expand(o.index("shape"));
    o.pick({"s1"});
    EXPECT_EQ(o.model->selectionIDs(), IdSet{QStringLiteral("x1")});
    EXPECT_FALSE(o.model->editingOperand());
    // Checked without turn(): the refused row must give way to the model's selection within the
    // pick itself, as no change of the model would follow to correct it.
    EXPECT_EQ(o.selectedRows(), names({"x1"}));
}

TEST(LayerOutline, TheEditedOperandIsRevealedAndOtherRowsEndIt)
{
    Outline o;
    o.model->select(IdSet{QStringLiteral("shape")});
    // Set on the model and not through the rows, as when an operand is chosen outside the outline.
    // The view has to open the shape's row by itself, or s2 would have no visible row to
    // highlight.
    o.model->setEditingOperand(QStringLiteral("s2"));
    turn();
    EXPECT_TRUE(o.view->isExpanded(o.index("shape")));
    EXPECT_EQ(o.selectedRows(), names({"s2"}));
    // Picking it again does nothing; another row ends operand editing first.
    o.pick({"s2"});
    EXPECT_EQ(o.model->editingOperand(), QStringLiteral("s2"));
    o.pick({"photo"});
    EXPECT_FALSE(o.model->editingOperand());
    EXPECT_EQ(o.model->selectionIDs(), IdSet{QStringLiteral("photo")});
}

TEST(LayerOutline, OperandKeysNudgeAndEndEditingWithoutRenaming)
{
    NudgeRecorder recorder;
    // The service is shared by the whole process and holds the address of a local object. The
    // guard below is declared after the recorder, so it clears the pointer before the recorder
    // goes, also when an ASSERT leaves the test early.
    EditorServices::setShapeEditing(&recorder);
    const AtExit clean{[] { EditorServices::setShapeEditing(nullptr); }};
    // One unit for an arrow, ten with Shift. The y axis points down, so Key_Down is +1 and Key_Up
    // is -1.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        QPointF nudge;
    } arrows[] = {
        {Qt::Key_Left, Qt::NoModifier, {-1, 0}},     {Qt::Key_Right, Qt::NoModifier, {1, 0}},
        {Qt::Key_Down, Qt::NoModifier, {0, 1}},      {Qt::Key_Up, Qt::NoModifier, {0, -1}},
        {Qt::Key_Left, Qt::ShiftModifier, {-10, 0}}, {Qt::Key_Up, Qt::ShiftModifier, {0, -10}},
    };
    Outline o;
    o.model->select(IdSet{QStringLiteral("shape")});
    o.model->setEditingOperand(QStringLiteral("s1"));
    turn();
    for (const auto& a : arrows)
        o.key(a.key, a.modifiers);
    ASSERT_EQ(recorder.nudges.size(), 6);
    for (qsizetype i = 0; i < 6; ++i)
        EXPECT_EQ(recorder.nudges[i], arrows[i].nudge) << i;

    // Return normally opens an object or its name field, so ending the operand must use the key
    // up. Enter on the number pad arrives with KeypadModifier and has to work the same. The casts
    // give all three pairs one type, which the list in the loop requires.
    for (const auto& [key, modifiers] : {std::pair{int(Qt::Key_Escape), Qt::KeyboardModifiers()},
                                         std::pair{int(Qt::Key_Return), Qt::KeyboardModifiers()},
                                         std::pair{int(Qt::Key_Enter), Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        // Set again in each round, because the key before has ended operand editing.
        o.model->setEditingOperand(QStringLiteral("s1"));
        turn();
        o.key(key, modifiers);
        EXPECT_FALSE(o.model->editingOperand()) << key;
        EXPECT_FALSE(o.renaming()) << key;
    }
    // Without an operand, arrows move through the rows as usual.
    recorder.nudges.clear();
    o.key(Qt::Key_Down);
    EXPECT_TRUE(recorder.nudges.isEmpty());
}

TEST(LayerOutline, CollapsingTheEditedShapesRowEndsOperandEditingAndSelectsItQuietly)
{
    Outline o;
    o.model->select(IdSet{QStringLiteral("shape")});
    o.model->setEditingOperand(QStringLiteral("s1"));
    turn();
    ASSERT_EQ(o.selectedRows(), names({"s1"}));
    // Created after the set-up, so the count covers the collapse alone.
    QSignalSpy selections(o.model.get(), &EditorModel::selectionChanged);
    o.view->collapse(o.index("shape"));
    EXPECT_FALSE(o.model->editingOperand());
    // The row of s1 is no longer visible, so the highlight moves up to its owner.
    EXPECT_EQ(o.selectedRows(), names({"shape"}));
    // The shape was the model's selection all along. Moving the highlight must not be reported as
    // a new selection, or listeners would react to a change that did not happen.
    EXPECT_EQ(selections.count(), 0);
    EXPECT_EQ(o.model->selectionIDs(), IdSet{QStringLiteral("shape")});

    // Collapsing a row that does not hold the shape changes nothing.
    o.view->expand(o.index("frame"));
    o.model->setEditingOperand(QStringLiteral("s1"));
    turn();
    // Opened first, because collapsing a closed row would do nothing and prove nothing.
    o.view->collapse(o.index("frame"));
    EXPECT_EQ(o.model->editingOperand(), QStringLiteral("s1"));
}

TEST(LayerOutline, ReturnEditsTheObjectOrRenamesAndF2AlwaysRenames)
{
    Outline o;
    o.view->expand(o.index("frame"));
    o.model->select(IdSet{QStringLiteral("title")});
    turn();
    // The third argument stands for a key still held down. Were it handled, one long press could
    // act again and again.
    o.key(Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_FALSE(o.model->editingTextID()) << "a repeated Return is ignored";
    o.key(Qt::Key_Return);
    // A text layer opens for editing on the canvas, so Return reaches the name field only for
    // layers that have no such editing; F2 below opens it for the same layer.
    EXPECT_EQ(o.model->editingTextID(), QStringLiteral("title"));
    EXPECT_FALSE(o.renaming());

    // Leaves text editing before the next part, so that the following keys are judged on the rows
    // alone.
    o.model->setEditingTextID(std::nullopt);
    // Selecting both members highlights the group row, so the two keys below act on a row without
    // a layer behind it.
    o.model->select(IdSet{QStringLiteral("g1"), QStringLiteral("g2")});
    turn();
    ASSERT_EQ(o.selectedRows(), names({"group:G"}));
    o.key(Qt::Key_Return);
    EXPECT_FALSE(o.renaming()) << "a group row has no name of its own";
    o.key(Qt::Key_F2);
    EXPECT_FALSE(o.renaming());

    o.model->select(IdSet{QStringLiteral("title")});
    turn();
    o.key(Qt::Key_F2);
    EXPECT_TRUE(o.renaming());
    ASSERT_TRUE(o.field());
    EXPECT_EQ(o.field()->text(), QStringLiteral("Title"));
    // The whole name is marked, so the first letter typed replaces it.
    EXPECT_EQ(o.field()->selectedText(), QStringLiteral("Title"));
}

TEST(LayerOutline, RenamingStoresTheTrimmedNameOnceOrNothing)
{
    // The name is trimmed before it is compared and stored: "  Picture \n" becomes "Picture", and
    // three blanks become nothing, which keeps the old name. Text that looks like markup is stored
    // letter for letter. The cases with patched false must leave neither a new revision nor an
    // undo step.
    const struct {
        const char* typed;
        int finish; // the key that ends editing
        const char* stored;
        bool patched;
    } cases[] = {
        {"  Picture \n", Qt::Key_Return, "Picture", true},
        {"<b>Bold</b><img src=\"file:///etc/passwd\">", Qt::Key_Return, "<b>Bold</b><img src=\"file:///etc/passwd\">",
         true},
        {"   ", Qt::Key_Return, "Photo", false},
        {"Photo", Qt::Key_Return, "Photo", false},
        {"Picture", Qt::Key_Escape, "Photo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Outline o;
        o.view->expand(o.index("frame"));
        o.model->select(IdSet{QStringLiteral("photo")});
        turn();
        o.key(Qt::Key_F2);
        QLineEdit* field = o.field();
        ASSERT_TRUE(field);
        // Read after the field has opened, so the comparison below covers just the end of the
        // rename.
        const int revision = o.model->revision();
        field->setText(QString::fromUtf8(c.typed));
        // Goes to the field and not to the view, whose own key handling would take Return as a
        // request to open the layer.
        QTest::keyClick(field, Qt::Key(c.finish));
        turn();
        EXPECT_FALSE(o.renaming());
        EXPECT_EQ(o.model->document().value(QLatin1StringView("photo"))[QLatin1StringView("name")].toString(),
                  QString::fromUtf8(c.stored));
        // One check for both directions: the revision must move when a name was stored and must
        // stand still when none was.
        EXPECT_EQ(o.model->revision() != revision, c.patched);
        if (c.patched) {
            EXPECT_EQ(o.model->undoLabel(), QStringLiteral("Rename layer"));
        }
        // The document was checked above; this is the row, which must show the same name after the
        // reload.
        EXPECT_EQ(o.item("photo")->tree.name, QString::fromUtf8(c.stored));
    }
}

TEST(LayerOutline, RenamingIsRefusedReadOnlyAndDroppedAfterThePageChanged)
{
    {
        Outline o;
        auto connection = std::make_shared<FakeConnection>();
        // The viewer role makes the model read-only, as the ASSERT below confirms before the keys
        // are tried.
        connection->currentRole = QStringLiteral("viewer");
        o.model->setLive(connection);
        o.model->select(IdSet{QStringLiteral("x1")});
        turn();
        ASSERT_TRUE(o.model->readOnly());
        o.key(Qt::Key_F2);
        EXPECT_FALSE(o.renaming());
        // The flag must be gone as well, since item views ask it before they open an editor by any
        // other route.
        EXPECT_FALSE(o.rows().flags(o.index("x1")).testFlag(Qt::ItemIsEditable));
    }
    Outline o;
    o.model->select(IdSet{QStringLiteral("x1")});
    turn();
    o.key(Qt::Key_F2);
    ASSERT_TRUE(o.field());
    o.field()->setText(QStringLiteral("Late"));
    // The page changes while "Late" is typed but not confirmed. The text must not be stored then,
    // nor when p1 comes back, as the last check on the name of x1 shows.
    o.model->choosePage(QStringLiteral("p2"), false);
    turn();
    EXPECT_FALSE(o.renaming()) << "another page's rows end the rename";
    o.model->choosePage(QStringLiteral("p1"), false);
    turn();
    EXPECT_FALSE(o.renaming());
    EXPECT_EQ(o.model->document().value(QLatin1StringView("x1"))[QLatin1StringView("name")].toString(),
              QStringLiteral("Box 1"));
}

TEST(LayerOutline, TheEyeShowsOnHoverAndForHiddenLayersAndTogglesVisibility)
{
    Outline o(outlineDocument(2));
    o.view->expand(o.index("frame"));
    o.view->expand(o.index("shape"));
    // Two boxes instead of thirty give 13 visible rows, or 338 pixels at 26 each, so all of them
    // fit and can be hovered and clicked without scrolling.
    o.view->resize(260, 600);
    turn();
    EXPECT_TRUE(o.view->showsEye(o.index("hidden")));
    for (const char* id : {"x1", "group:G", "s1"}) {
        SCOPED_TRACE(id);
        const QModelIndex index = o.rows().indexOf(o.rows().item(QString::fromUtf8(id)));
        EXPECT_FALSE(o.view->showsEye(index));
        // The pointer is placed on the row itself, not on the eye, since the whole row brings the
        // eye up.
        o.hover(o.view->visualRect(index).center());
        EXPECT_EQ(o.view->showsEye(index), QString::fromUtf8(id) == u"x1") << "never on group or operand rows";
    }

    // A click on the eye shows the hidden layer, in one undo step, without selecting it.
    const QPoint eye = LayerOutline::eyeRect(o.view->visualRect(o.index("hidden"))).center();
    // The outline starts without a selection, so the empty set checked below shows that the click
    // was used up by the eye and did not also pick the row.
    QTest::mouseClick(o.view->viewport(), Qt::LeftButton, Qt::NoModifier, eye);
    EXPECT_FALSE(flag(o.model->document().value(QLatin1StringView("hidden")).toObject(), QLatin1StringView("hidden")));
    EXPECT_EQ(o.model->undoLabel(), QStringLiteral("Toggle layer visibility"));
    EXPECT_TRUE(o.model->selectionIDs().isEmpty());
    turn();

    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    o.model->setLive(connection);
    turn();
    // Taken after the role has changed, so that only the click could alter it.
    const int revision = o.model->revision();
    o.hover(o.view->visualRect(o.index("x1")).center());
    QTest::mouseClick(o.view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      LayerOutline::eyeRect(o.view->visualRect(o.index("x1"))).center());
    EXPECT_EQ(o.model->revision(), revision) << "read-only";
}

// The lock is drawn for locked layers only, operand rows included.
TEST(LayerOutline, TheLockIsDrawnForLockedLayers)
{
    // With two boxes and the shape open, the locked layer is the eighth row and ends at 208
    // pixels, inside the 240 of the view. The picture taken below covers visible rows only.
    Outline o(outlineDocument(2));
    o.model->patch(json(R"({"locked": true})"), QStringLiteral("s1"), QStringLiteral("Lock"));
    o.view->expand(o.index("shape"));
    turn();
    const QImage shot = o.view->viewport()->grab().toImage();
    // Compares each pixel of the lock's area with one two pixels to its left, taken as the row's
    // background. Any difference counts as a drawn lock, so the test does not depend on colours or
    // on the exact shape of the symbol.
    const auto inked = [&](const char* id) {
        const QRect lock = LayerOutline::lockRect(o.view->visualRect(o.index(id)));
        const QRgb background = shot.pixel(lock.left() - 2, lock.top());
        for (int y = lock.top(); y <= lock.bottom(); ++y)
            for (int x = lock.left(); x <= lock.right(); ++x)
                if (shot.pixel(x, y) != background)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked("locked"));
    EXPECT_TRUE(inked("s1"));
    EXPECT_FALSE(inked("x1"));
    EXPECT_FALSE(inked("s2"));
}

TEST(LayerOutline, ADifferentModelClearsTheDragAndRebuilds)
{
    Outline o;
    EditorModel other(outlineDocument());
    other.choosePage(QStringLiteral("p1"), false);
    other.select(IdSet{});
    // Both models have the same content, page and access, hence the same signature. The signature
    // alone would suggest that nothing changed, so the outline must also notice that the model is
    // a different one.
    ASSERT_EQ(LayerOutline::Coordinator::layerSignature(other.pageID(), other.readOnly(), other.layers()),
              o.rows().signature());
    // Filled in by hand, as though a drag of x1 were under way. The ids would also exist in the
    // other document, so leftovers could move the wrong layer there.
    o.rows().dragModel = o.model.get();
    o.rows().dragPage = QStringLiteral("p1");
    o.rows().dragIDs = IdSet{QStringLiteral("x1")};
    o.view->setEditorModel(&other);
    // Counted without turn(): the rows are rebuilt before setEditorModel() returns.
    EXPECT_EQ(o.resets->count(), 1);
    EXPECT_FALSE(o.rows().dragModel);
    EXPECT_TRUE(o.rows().dragPage.isEmpty());
    EXPECT_TRUE(o.rows().dragIDs.isEmpty());
    EXPECT_EQ(o.view->editorModel(), &other);
    // Picks must now reach the new model and leave the old one's selection empty.
    o.pick({"x2"});
    EXPECT_EQ(other.selectionIDs(), IdSet{QStringLiteral("x2")});
    EXPECT_TRUE(o.model->selectionIDs().isEmpty());
}

TEST(LayerOutline, EveryRowShowsAMappedSymbol)
{
    Outline o;
    // Role and structure come before the kind: main is a rectangle but shows the filled diamond,
    // and shape is a path but shows the symbol for combined shapes. Operand s1 shows the symbol of
    // its own kind.
    const struct {
        const char* id;
        const char* symbol;
    } cases[] = {
        {"shape", "square.on.square"}, {"group:G", "square.stack.3d.up"},
        {"main", "diamond.fill"},      {"inst", "diamond"},
        {"title", "textformat"},       {"photo", "photo"},
        {"locked", "circle"},          {"x1", "rectangle"},
        {"s1", "rectangle"},
    };
    for (const auto& c : cases) {
        const LayerOutline::Item* row = o.rows().item(QString::fromUtf8(c.id));
        ASSERT_TRUE(row) << c.id;
        EXPECT_EQ(LayerOutline::symbol(*row), QString::fromUtf8(c.symbol)) << c.id;
    }
    // Also checks symbols that no case above uses, such as the eye, the lock and the path, so that
    // a name without a drawing is noticed here.
    for (const char* symbol : {"eye", "eye.slash", "lock.fill", "square.on.square", "square.stack.3d.up",
                               "diamond.fill", "diamond", "circle", "doc", "textformat", "photo", "rectangle",
                               "point.topleft.down.to.point.bottomright.curvepath", "slider.horizontal.3"})
        EXPECT_TRUE(Icons::path(QString::fromUtf8(symbol))) << symbol;
}

// Paths drawn by the shape tools show the tool's symbol; other paths, and shapes whose
// recipe was dropped by a point edit, keep the path symbol.
TEST(LayerOutline, ShapeToolPathsShowTheirToolsSymbol)
{
    // The first three carry a recipe that names their shape. The line has none and is known by its
    // path alone, one move and one straight segment; bent has a second segment and curve has a
    // curve, so both keep the path symbol. An empty recipe, and one naming an unknown shape, fall
    // back to it too.
    const QByteArray document = pageDocument(R"({
      "star": {"kind": "path", "order": 1, "path": "M 5 0 L 6 4 L 10 4 L 5 10 Z",
               "shapeRecipe": "{\"innerRatio\":0.45,\"shape\":\"star\",\"sides\":5}"},
      "polygon": {"kind": "path", "order": 2, "path": "M 5 0 L 10 4 L 8 10 L 2 10 L 0 4 Z",
                  "shapeRecipe": "{\"innerRatio\":0.5,\"shape\":\"polygon\",\"sides\":5}"},
      "arrow": {"kind": "path", "order": 3, "path": "M 0 3 L 6 3 L 6 0 L 10 5 L 6 10 L 6 7 L 0 7 Z",
                "shapeRecipe": "{\"innerRatio\":0.5,\"shape\":\"arrow\",\"sides\":5}"},
      "line": {"kind": "path", "order": 4, "path": "M 0.0 0.0 L 40.0 20.0 "},
      "edited": {"kind": "path", "order": 5, "path": "M 5 0 L 6 4 L 10 4 L 5 10 Z", "shapeRecipe": ""},
      "curve": {"kind": "path", "order": 6, "path": "M 0 0 C 10 0 20 10 20 20 "},
      "bent": {"kind": "path", "order": 7, "path": "M 0 0 L 10 0 L 10 10 "},
      "broken": {"kind": "path", "order": 8, "path": "M 0 0 L", "shapeRecipe": "{\"shape\":\"wheel\"}"}
    })");
    Outline o(document);
    const struct {
        const char* id;
        const char* symbol;
    } cases[] = {
        {"star", "star"},
        {"polygon", "pentagon"},
        {"arrow", "arrow.right"},
        {"line", "line.diagonal"},
        {"edited", "point.topleft.down.to.point.bottomright.curvepath"},
        {"curve", "point.topleft.down.to.point.bottomright.curvepath"},
        {"bent", "point.topleft.down.to.point.bottomright.curvepath"},
        {"broken", "point.topleft.down.to.point.bottomright.curvepath"},
    };
    for (const auto& c : cases) {
        const LayerOutline::Item* row = o.item(c.id);
        ASSERT_TRUE(row) << c.id;
        EXPECT_EQ(LayerOutline::symbol(*row), QString::fromUtf8(c.symbol)) << c.id;
        // The symbol must also have a drawing, not just the right name.
        EXPECT_TRUE(Icons::path(QString::fromUtf8(c.symbol))) << c.symbol;
    }
}

// A chain of frames far deeper than the view's own recursion can take: every row is
// listed, the deepest ones at the deepest level shown, and the rows are laid out fully
// expanded and taken down again.
TEST(LayerOutline, ADeepChainOfFramesIsListedWithoutOverflowingTheStack)
{
    constexpr int depth = 40000;
    QJsonObject table{{QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), 500},
                                                           {QStringLiteral("height"), 500}}}};
    // f0 has no parent and each later frame names the one before it, so f39999 sits 39999 levels
    // down in the document.
    for (int i = 0; i < depth; ++i) {
        QJsonObject frame{{QStringLiteral("kind"), QStringLiteral("rect")},
                          {QStringLiteral("isFrame"), true},
                          {QStringLiteral("page"), QStringLiteral("page")},
                          {QStringLiteral("order"), i + 1},
                          {QStringLiteral("width"), 10},
                          {QStringLiteral("height"), 10}};
        if (i > 0)
            frame.insert(QStringLiteral("parentFrame"), QStringLiteral("f%1").arg(i - 1));
        table.insert(QStringLiteral("f%1").arg(i), frame);
    }
    EditorModel model(documentFile(table));
    model.setPageID(QStringLiteral("page"));
    auto outline = std::make_unique<LayerOutline>(&model);
    // Called directly, so the rows are built before the view is ever shown and the walk below can
    // start at once.
    outline->updateRows();
    int rows = 0;
    int deepest = 0;
    bool last = false;
    // Rows still to visit, each with its level. The list takes the place of recursion, so the walk
    // itself cannot run out of stack.
    std::vector<std::pair<const LayerOutline::Item*, int>> pending;
    for (const LayerOutline::Item* root : outline->coordinator().roots())
        pending.push_back({root, 0});
    while (!pending.empty()) {
        // A copy, because pop_back() destroys the entry right after.
        const auto [row, level] = pending.back();
        pending.pop_back();
        ++rows;
        deepest = std::max(deepest, level);
        last = last || row->tree.id == QStringLiteral("f%1").arg(depth - 1);
        for (const LayerOutline::Item* child : row->children)
            pending.push_back({child, level + 1});
    }
    // Each frame has to have a row of its own, the last one included, even though the nesting is
    // cut short.
    EXPECT_EQ(rows, depth);
    EXPECT_TRUE(last);
    EXPECT_GT(deepest, 100) << "frames still nest";
    // The document nests 40000 deep, but the rows must stay below 1000 levels. Frames beyond the
    // limit are listed side by side at the deepest level.
    EXPECT_LT(deepest, 1000);
    // The first root still stands for the whole chain, itself included, so flattening the rows
    // must not lose members.
    EXPECT_EQ(LayerOutline::members(*outline->coordinator().roots().front()).size(), depth);
    outline->resize(200, 200);
    outline->show();
    // Opening all rows makes the view lay out 40000 of them, the step in which its own depth of
    // nesting counts.
    outline->expandAll();
    turn();
    // Selecting the deepest frame highlights the one row that stands for it alone.
    model.select(IdSet{QStringLiteral("f%1").arg(depth - 1)});
    outline->updateRows();
    EXPECT_EQ(outline->selectionModel()->selectedRows().size(), 1);
    // Destroyed here as a step of the test, since taking down so long a chain must not overflow
    // the stack either. The model outlives the view.
    outline.reset();
}

// Another edit that reloads the rows while a name is typed keeps the field and its text.
TEST(LayerOutline, ARenameInProgressOutlivesAReload)
{
    Outline o;
    o.model->select(IdSet{QStringLiteral("x1")});
    turn();
    o.key(Qt::Key_F2);
    ASSERT_TRUE(o.renaming());
    o.field()->setText(QStringLiteral("Typed"));
    // Renames a different layer, because a changed name is one of the edits that reload the rows.
    o.model->patch(json(R"({"name": "Elsewhere"})"), QStringLiteral("x2"), QStringLiteral("Rename"));
    turn();
    // Confirms that the reload took place; without it the checks on the field would prove nothing.
    ASSERT_EQ(o.resets->count(), 1);
    ASSERT_TRUE(o.renaming());
    EXPECT_EQ(o.field()->text(), QStringLiteral("Typed"));
    // After the reload the field must still belong to x1, so Return stores the typed name there.
    QTest::keyClick(o.field(), Qt::Key_Return);
    turn();
    EXPECT_EQ(o.model->document().value(QLatin1StringView("x1"))[QLatin1StringView("name")].toString(),
              QStringLiteral("Typed"));
}

namespace {

// The ids of the page's layers, top-most first.
QStringList layerOrder(EditorModel& model)
{
    QStringList out;
    for (const LayerItem& layer : model.layers())
        out.append(layer.id);
    return out;
}

// The point in the upper or lower half of a row.
QPoint half(const Outline& o, const char* id, bool lower)
{
    // The row must be inside the visible part of the view, so the drop tests use a tall window and
    // few boxes.
    const QRect rect = o.view->visualRect(o.index(id));
    // Three pixels in from the edge of a 26 pixel row: well inside the chosen half, yet not on the
    // border to the next row.
    return {rect.center().x(), lower ? rect.bottom() - 3 : rect.top() + 3};
}

std::vector<const LayerOutline::Item*> rowsOf(const Outline& o, std::initializer_list<const char*> ids)
{
    std::vector<const LayerOutline::Item*> rows;
    for (const char* id : ids)
        rows.push_back(o.item(id));
    return rows;
}

} // namespace

TEST(LayerOutlineDrops, RowsLandBetweenRowsNextToTheFirstUndraggedNeighbour)
{
    // A drop is described by a neighbour that stays in place and the side of it on which the rows
    // land. Below x1 comes x0, so the lower half of x1 means before x0. With x2, x1 and main
    // dragged, the row below x2 is itself dragged and is skipped, which again gives x0. Title is
    // the frame's last child, so there the answer is after title. Above the group row means before
    // its top member, g2.
    const struct {
        const char* what;
        std::initializer_list<const char*> dragged;
        const char* over;
        bool lower;
        const char* target; // none: refused
        bool after;
    } cases[] = {
        {"upper half", {"x3"}, "x1", false, "x1", false},
        {"lower half: just after it", {"x3"}, "x1", true, "x0", false},
        {"between two dragged rows", {"x2", "x1", "main"}, "x2", true, "x0", false},
        {"the end of a frame's children", {"photo"}, "title", true, "title", true},
        {"a group row's first member", {"title"}, "group:G", false, "g2", false},
        {"among the operands", {"x0"}, "s1", false, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outline o(outlineDocument(4));
        o.view->resize(260, 700);
        o.view->expand(o.index("frame"));
        o.view->expand(o.index("shape"));
        turn();
        // Starts the drag as the view would, without a real one, which would run its own event
        // loop.
        o.rows().beginDrag(rowsOf(o, c.dragged));
        const QPoint point = half(o, c.over, c.lower);
        // The second argument is the widget the drag came from; the view accepts its own.
        const auto destination = o.view->dropTarget(point, o.view.get());
        if (!c.target) {
            EXPECT_FALSE(destination);
            continue;
        }
        if (!destination) {
            // Reports the failure and moves on. An ASSERT would leave the test and skip the
            // remaining cases.
            ADD_FAILURE() << "refused";
            continue;
        }
        EXPECT_EQ(destination->targetID, QString::fromUtf8(c.target));
        EXPECT_EQ(destination->after, c.after);
    }
}

TEST(LayerOutlineDrops, AnAcceptedDropIsOneReorderAndTheRowsKeepTheirExpansion)
{
    Outline o(outlineDocument(4));
    o.view->resize(260, 700);
    o.view->expand(o.index("frame"));
    turn();
    // Confirms the starting order on which the expected result below is built.
    ASSERT_EQ(layerOrder(*o.model).mid(0, 4), names({"x3", "x2", "x1", "x0"}));
    o.rows().beginDrag(rowsOf(o, {"x3"}));
    ASSERT_TRUE(o.view->dropAt(half(o, "x1", true), o.view.get()));
    // x3 leaves the top and lands between x1 and x0. The model is read before turn(), since the
    // reorder takes effect within dropAt(); the rows follow with the one reset checked below.
    EXPECT_EQ(layerOrder(*o.model).mid(0, 4), names({"x2", "x1", "x3", "x0"}));
    EXPECT_EQ(o.model->undoLabel(), QStringLiteral("Reorder layers"));
    turn();
    EXPECT_EQ(o.resets->count(), 1);
    EXPECT_TRUE(o.view->isExpanded(o.index("frame")));
    // Nothing would move: the drop is refused; another drag over the same place is asked again.
    o.rows().beginDrag(rowsOf(o, {"x3"}));
    // x3 already stands right above x0, so landing before x0 would leave the order as it is.
    EXPECT_FALSE(o.view->dropTarget(half(o, "x0", false), o.view.get()));
    o.rows().beginDrag(rowsOf(o, {"x2"}));
    EXPECT_TRUE(o.view->dropTarget(half(o, "x0", false), o.view.get()));
}

TEST(LayerOutlineDrops, DropsFromElsewhereOrAfterTheDocumentChangedAreRefused)
{
    Outline o(outlineDocument(4));
    o.view->resize(260, 700);
    turn();
    QWidget elsewhere;
    const QPoint point = half(o, "x1", false);
    o.rows().beginDrag(rowsOf(o, {"x3"}));
    EXPECT_FALSE(o.view->dropTarget(point, &elsewhere)) << "another view";
    // Qt reports no source widget for a drag that began in another application.
    EXPECT_FALSE(o.view->dropTarget(point, nullptr)) << "another application";
    ASSERT_TRUE(o.view->dropTarget(point, o.view.get()));

    // Leaves the page and returns before the view has had its turn, so the drag still belongs to
    // the page shown. Further down the view is checked while p2 is current, and there the same
    // drag is refused.
    o.model->choosePage(QStringLiteral("p2"), false);
    o.model->choosePage(QStringLiteral("p1"), false);
    turn();
    EXPECT_TRUE(o.view->dropTarget(point, o.view.get())) << "the same page again";
    o.model->choosePage(QStringLiteral("p2"), false);
    turn();
    EXPECT_FALSE(o.view->dropTarget(point, o.view.get())) << "another page";
    o.model->choosePage(QStringLiteral("p1"), false);
    turn();

    // Same layers, ids and page as the first model, so nothing but the identity of the document
    // can make the difference.
    EditorModel other(outlineDocument(4));
    other.choosePage(QStringLiteral("p1"), false);
    // Begun anew, so that the refusal comes from the change of model and not from the page changes
    // above.
    o.rows().beginDrag(rowsOf(o, {"x3"}));
    o.view->setEditorModel(&other);
    EXPECT_FALSE(o.view->dropTarget(point, o.view.get())) << "another document";
}

TEST(LayerOutlineDrops, LockedComponentOwnedAndOperandRowsAndReadOnlyDocumentsAreNotDragged)
{
    Outline o(outlineDocument(4));
    // x2 becomes a layer owned by a component, and g1 a locked one inside the group. With g1
    // locked, neither the group row nor the frame around it may be dragged, while photo, an
    // unlocked layer in the same frame, still may.
    o.model->patch(json(R"({"componentOwner": "main"})"), QStringLiteral("x2"), QStringLiteral("Own"));
    o.model->patch(json(R"({"locked": true})"), QStringLiteral("g1"), QStringLiteral("Lock"));
    turn();
    const struct {
        const char* id;
        bool dragged;
    } cases[] = {{"x1", true},  {"locked", false},  {"x2", false},    {"inst", false},
                 {"s1", false}, {"group:G", false}, {"frame", false}, {"photo", true}};
    for (const auto& c : cases) {
        const LayerOutline::Item* row = o.rows().item(QString::fromUtf8(c.id));
        ASSERT_TRUE(row) << c.id;
        EXPECT_EQ(o.rows().canDrag(*row), c.dragged) << c.id;
        // The caller owns the returned object, and null means that no drag starts. The result has
        // to agree with canDrag(), because the view asks for this data when a drag begins.
        std::unique_ptr<QMimeData> data(o.rows().mimeData({o.rows().indexOf(row)}));
        EXPECT_EQ(bool(data), c.dragged) << c.id;
        if (data) {
            // The data carries the id of the dragged row under the outline's own type.
            EXPECT_EQ(data->data(LayerOutline::Coordinator::dragType()), QByteArray(c.id));
        }
    }
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    o.model->setLive(connection);
    // x1 could be dragged a moment ago, so the viewer role alone makes the difference.
    EXPECT_FALSE(o.rows().canDrag(*o.item("x1")));
}

namespace {

// Separators appear as "-", so the layout of a menu can be compared as a plain list of strings.
QStringList entries(QMenu* menu)
{
    QStringList out;
    for (QAction* action : menu->actions())
        out.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

QAction* entry(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace

TEST(LayerOutlineMenu, EachRowOffersItsComponentEntries)
{
    Outline o;
    // Makes x2 a layer owned by a component. Its menu then has no component entry and ends with
    // "Delete".
    o.model->patch(json(R"({"componentOwner": "main"})"), QStringLiteral("x2"), QStringLiteral("Own"));
    o.view->expand(o.index("frame"));
    o.view->expand(o.index("shape"));
    turn();
    // Compares the end of each menu and leaves the shared entries before it open, so adding one
    // there does not break the test.
    const struct {
        const char* id;
        std::initializer_list<const char*> last; // the menu's last entries
        bool rename;
    } cases[] = {
        {"main", {"Insert instance"}, true},
        {"inst", {"Go to main component", "Reset overrides", "Detach instance"}, true},
        {"x1", {"Create component"}, true},
        {"x2", {"Delete"}, true},
        {"group:G", {"Delete", "Ungroup"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // contextMenu() builds the menu and hands it over without opening it, so the entries can
        // be read and triggered without a user.
        std::unique_ptr<QMenu> menu = o.view->contextMenu(o.rows().indexOf(o.rows().item(QString::fromUtf8(c.id))));
        const QStringList all = entries(menu.get());
        ASSERT_GE(all.size(), qsizetype(c.last.size()));
        EXPECT_EQ(all.mid(all.size() - qsizetype(c.last.size())), names(c.last)) << qPrintable(all.join(u'|'));
        // "Rename" stands first, followed by a separator, on rows with a name of their own. A
        // group row lacks it, in line with F2 doing nothing there.
        EXPECT_EQ(all.first() == u"Rename" && all.at(1) == u"-", c.rename);
        for (QAction* action : menu->actions())
            EXPECT_TRUE(action->isSeparator() || action->isEnabled());
    }
    std::unique_ptr<QMenu> operand = o.view->contextMenu(o.index("s1"));
    // An operand is edited through its shape, so of all the entries only the rename remains.
    EXPECT_EQ(entries(operand.get()), names({"Rename", "-"}));
}

TEST(LayerOutlineMenu, ARightClickSelectsAnUnselectedRowAndEndsOperandEditing)
{
    Outline o;
    o.model->select(IdSet{QStringLiteral("x2")});
    (void)o.view->contextMenu(o.index("x1"));
    EXPECT_EQ(o.model->selectionIDs(), IdSet{QStringLiteral("x1")});
    // With both layers selected, asking on one of them must keep the pair, or the entries could
    // never act on more than one layer.
    o.model->select(IdSet{QStringLiteral("x1"), QStringLiteral("x2")});
    (void)o.view->contextMenu(o.index("x1"));
    EXPECT_EQ(o.model->selectionIDs(), (IdSet{QStringLiteral("x1"), QStringLiteral("x2")})) << "kept";

    o.view->expand(o.index("shape"));
    o.model->select(IdSet{QStringLiteral("shape")});
    // The shape is being edited through s1. Asking on its other operand, s2, leaves that alone,
    // while asking on the unrelated x1 ends it.
    o.model->setEditingOperand(QStringLiteral("s1"));
    (void)o.view->contextMenu(o.index("s2"));
    EXPECT_EQ(o.model->editingOperand(), QStringLiteral("s1")) << "an operand row keeps it";
    (void)o.view->contextMenu(o.index("x1"));
    EXPECT_FALSE(o.model->editingOperand());
}

TEST(LayerOutlineMenu, EntriesActOnTheModelAndAreDisabledReadOnly)
{
    Outline o;
    // Building the menu selects inst. The selection is then cleared while the menu still exists,
    // as can happen when the model changes under an open menu.
    std::unique_ptr<QMenu> menu = o.view->contextMenu(o.index("inst"));
    // Without a selected instance, "Reset overrides" does nothing.
    o.model->select(IdSet{});
    const int revision = o.model->revision();
    entry(menu.get(), QStringLiteral("Reset overrides"))->trigger();
    EXPECT_EQ(o.model->revision(), revision);

    // x1 becomes the selection through this call, and that is what "Create component" works on.
    menu = o.view->contextMenu(o.index("x1"));
    entry(menu.get(), QStringLiteral("Create component"))->trigger();
    EXPECT_EQ(o.model->undoLabel(), QStringLiteral("Create main component"));
    // The new role reloads the rows, so the next index is taken after the view has caught up.
    turn();
    menu = o.view->contextMenu(o.index("x3"));
    entry(menu.get(), QStringLiteral("Rename"))->trigger();
    EXPECT_TRUE(o.renaming());

    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    o.model->setLive(connection);
    turn();
    menu = o.view->contextMenu(o.index("x1"));
    // An empty menu would let the loop below pass without checking anything.
    ASSERT_FALSE(menu->actions().isEmpty());
    // A viewer still sees the entries but cannot use them.
    for (QAction* action : menu->actions())
        EXPECT_TRUE(action->isSeparator() || !action->isEnabled()) << qPrintable(action->text());
}
