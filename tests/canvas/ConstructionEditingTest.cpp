/*
 * Exercises construct() and the queries around it by selecting nodes in a real EditorModel,
 * running one operation and reading the resulting document back as JSON. A construction is a
 * two-way link: the result holds its sources' ids as JSON text in constructionSources, while a
 * source is hidden and names the result in constructionOwner. Rebuilding, restoring and the
 * queries work from that link, so the tests check both ends of it. Tests share no model, since
 * Fixture builds a new one over the same small page. The one piece of global state is the
 * ContextMenuFeatures pointer, which a test that sets it must also clear.
 */
#include "canvas/ConstructionEditing.h"

#include "model/EditingOperations.h"
#include "model/ModelFixtures.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace brevant;
using namespace brevant::test;
using C = Construction;

namespace {

// The positions and orders matter to the expected numbers. "back" and "front" overlap in a 50 by
// 50 square, "b" and "a" overlap and share order 1, "disc" and "ring" overlap from x 60 to 100,
// and "back" and "b" do not touch. "hi" has a name and a gradient where "yo" has neither. Moving a
// node here changes results in several tests.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 800, "height": 600, "order": 0},
  "back": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 100, "height": 100, "order": 2,
           "fill": "#112233", "opacity": 0.5},
  "front": {"kind": "rect", "page": "p1", "x": 50, "y": 50, "width": 100, "height": 100, "order": 5,
            "fill": "#445566"},
  "b": {"kind": "rect", "page": "p1", "x": 300, "y": 0, "width": 100, "height": 100, "order": 1},
  "a": {"kind": "rect", "page": "p1", "x": 350, "y": 50, "width": 100, "height": 100, "order": 1},
  "disc": {"kind": "ellipse", "page": "p1", "x": 0, "y": 300, "width": 100, "height": 100, "order": 3},
  "ring": {"kind": "ellipse", "page": "p1", "x": 60, "y": 300, "width": 100, "height": 100, "order": 4},
  "hi": {"kind": "text", "page": "p1", "x": 10, "y": 450, "width": 200, "height": 60, "order": 7, "text": "Hi",
         "name": "Greeting", "gradientType": "linear", "gradientAngle": 45, "fontSize": 40},
  "yo": {"kind": "text", "page": "p1", "x": 300, "y": 450, "width": 200, "height": 60, "order": 8, "text": "Yo",
         "fontSize": 40},
  "frame": {"kind": "rect", "page": "p1", "x": 500, "y": 300, "width": 50, "height": 50, "order": 9, "isFrame": true}
})";

// Vectorising is offered for whatever is selected.
class Vectorising : public ContextMenuFeatures {
public:
    std::optional<QString> vectoriseTitle(EditorModel&, const QSet<QString>&) override
    {
        return QStringLiteral("Vectorise Text");
    }
    // Does nothing, so the curves found by the text tests cannot have come from this call.
    void vectoriseSelection(EditorModel&) override { }
    bool canSetPathClosed(EditorModel&, bool) override { return false; }
    void vectorEdit(EditorModel&, const QString&) override { }
    void importImage(EditorModel&, bool, bool, bool) override { }
};

struct Fixture {
    std::unique_ptr<EditorModel> model;

    explicit Fixture(const QJsonObject& extra = {})
    {
        QJsonObject table = json(kDocument);
        // An extra node replaces the whole node of the same id; keys are not merged. An override
        // of "front" therefore has to repeat its kind and page, and loses its old position, order
        // and fill. This happens before the model exists, so it leaves no undo step.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            table.insert(it.key(), it.value());
        model = std::make_unique<EditorModel>(documentFile(table));
        model->choosePage(QStringLiteral("p1"), false);
    }
    // An unknown id gives an empty object, so a mistyped id shows up as failed value checks and
    // not as a crash.
    QJsonObject node(const QString& id) const { return model->document().value(id).toObject(); }
    QJsonObject node(const char* id) const { return node(QString::fromUtf8(id)); }
    void select(std::initializer_list<const char*> names) { model->select(ids(names)); }
    QString only() const
    {
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void. The
        // test therefore goes on after a failure, and the line below must avoid dereferencing an
        // empty set. With several ids selected it returns an arbitrary one.
        EXPECT_EQ(model->selectionIDs().size(), 1);
        return model->selectionIDs().isEmpty() ? QString() : *model->selectionIDs().begin();
    }
    // The default distance of 4 is also what the tests expect to find stored as
    // constructionOffset. Leaving regions empty gives a stored constructionRegions of 7 for the
    // shape operations checked here.
    void run(C op, double distance = 4, std::optional<qint64> regions = std::nullopt)
    {
        construct(*model, op, distance, false, regions);
    }
};

// A missing key reads as 0 and looks the same as a stored 0. Use contains() when the presence of
// the key is itself the question.
double num(const QJsonObject& n, const char* key) { return n.value(QString::fromUtf8(key)).toDouble(); }
QString str(const QJsonObject& n, const char* key) { return n.value(QString::fromUtf8(key)).toString(); }

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* name : list)
        out.append(QString::fromUtf8(name));
    return out;
}

// Checks only the grouping and the upper-case hex digits. QUuid's default text, lower case and in
// braces, would not match.
bool isUpperUUID(const QString& id)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return form.match(id).hasMatch();
}

} // namespace

TEST(ConstructionEditing, SubtractMakesAConstructedShapeOverHiddenSources)
{
    Fixture f;
    // Named front first, yet the next line expects back first: the sequence comes from the nodes'
    // order values, 2 before 5, and not from the selection.
    f.select({"front", "back"});
    EXPECT_EQ(constructionIDs(*f.model), names({"back", "front"}));
    EXPECT_TRUE(canCombineShapes(*f.model));
    f.run(C::subtract);
    const QString id = f.only();
    EXPECT_TRUE(isUpperUUID(id)) << id.toStdString();
    const QJsonObject made = f.node(id);
    EXPECT_EQ(str(made, "kind"), QStringLiteral("path"));
    EXPECT_EQ(str(made, "name"), QStringLiteral("Subtract Front"));
    // The result takes its place from the front shape, just above its order of 5, but its fill and
    // opacity from the back one.
    EXPECT_DOUBLE_EQ(num(made, "order"), 5.01);
    EXPECT_EQ(str(made, "fill"), QStringLiteral("#112233"));
    EXPECT_DOUBLE_EQ(num(made, "opacity"), 0.5);
    // Cutting the corner from (50, 50) to (100, 100) out of "back" leaves an L shape, whose box is
    // still the full 100 by 100.
    EXPECT_EQ(QRectF(num(made, "x"), num(made, "y"), num(made, "width"), num(made, "height")), QRectF(0, 0, 100, 100));
    EXPECT_EQ(str(made, "constructionSources"), QStringLiteral(R"(["back","front"])"));
    EXPECT_EQ(str(made, "constructionOperation"), QStringLiteral("Subtract Front"));
    EXPECT_DOUBLE_EQ(num(made, "constructionRegions"), 7);
    EXPECT_DOUBLE_EQ(num(made, "constructionOffset"), 4);
    // Compared as a QJsonValue so that a missing key fails; toBool() would read it as false and
    // pass.
    EXPECT_EQ(made.value(QLatin1StringView("constructionReversed")), QJsonValue(false));
    EXPECT_DOUBLE_EQ(num(made, "constructionX"), 0);
    for (const char* source : {"back", "front"}) {
        EXPECT_TRUE(f.node(source).value(QLatin1StringView("hidden")).toBool());
        EXPECT_EQ(str(f.node(source), "constructionOwner"), id);
    }
    EXPECT_EQ(f.model->undoLabel(), QStringLiteral("Subtract Front"));

    // The constructed shape is offered its operations again, its sources back to front.
    EXPECT_EQ(constructionSources(*f.model), names({"back", "front"}));
    EXPECT_EQ(constructionIDs(*f.model), names({"back", "front"}));
    EXPECT_TRUE(canCombineShapes(*f.model));
    EXPECT_EQ(constructionTitle(*f.model), QStringLiteral("Combine Shapes"));
}

// With both orders at 1 the ids decide, and "a" sorts before "b" although the document text and
// the selection name "b" first. Subtraction is not symmetric, so without a fixed tie-break the
// result could lie in either box.
TEST(ConstructionEditing, EqualOrdersAreDecidedById)
{
    Fixture f;
    f.select({"b", "a"});
    EXPECT_EQ(constructionIDs(*f.model), names({"a", "b"}));
    f.run(C::subtract);
    const QJsonObject made = f.node(f.only());
    // "a" at (350, 50) is the back shape: the result lies in its box.
    EXPECT_EQ(QRectF(num(made, "x"), num(made, "y"), num(made, "width"), num(made, "height")),
              QRectF(350, 50, 100, 100));
    EXPECT_EQ(str(made, "constructionSources"), QStringLiteral(R"(["a","b"])"));
}

TEST(ConstructionEditing, RebuildingKeepsTheShapeAndFitsItsFrame)
{
    Fixture f;
    f.select({"back", "front"});
    f.run(C::subtract);
    const QString id = f.only();
    // The user moves and restyles the result.
    f.model->patch(json(R"({"x": 100, "fill": "#ABCDEF", "opacity": 0.3, "order": 9})"), id, QStringLiteral("Edit"));
    // The selection is still the constructed shape, so this recomputes it from its hidden sources
    // under the same id and does not make a second shape. What the user changed, here fill,
    // opacity, order and position, has to survive.
    f.run(C::unite);
    EXPECT_EQ(f.only(), id);
    const QJsonObject rebuilt = f.node(id);
    EXPECT_EQ(str(rebuilt, "name"), QStringLiteral("Union"));
    EXPECT_EQ(str(rebuilt, "constructionOperation"), QStringLiteral("Union"));
    EXPECT_EQ(str(rebuilt, "fill"), QStringLiteral("#ABCDEF"));
    EXPECT_DOUBLE_EQ(num(rebuilt, "opacity"), 0.3);
    EXPECT_DOUBLE_EQ(num(rebuilt, "order"), 9);
    // The union's box (0, 0) 150 by 150 moved with the shape, 100 to the right.
    EXPECT_EQ(QRectF(num(rebuilt, "x"), num(rebuilt, "y"), num(rebuilt, "width"), num(rebuilt, "height")),
              QRectF(100, 0, 150, 150));
    // constructionX holds the left edge of the box as computed from the sources, while x holds
    // where the user put it. Their difference is the move: the union starts at 0, the shape had
    // been moved by 100 - 0, so x becomes 100. Storing the moved value here would lose that offset
    // for the next rebuild.
    EXPECT_DOUBLE_EQ(num(rebuilt, "constructionX"), 0);
    EXPECT_DOUBLE_EQ(num(rebuilt, "pathWidth"), 150);
    EXPECT_EQ(str(rebuilt, "constructionSources"), QStringLiteral(R"(["back","front"])"));
    EXPECT_EQ(f.model->undoLabel(), QStringLiteral("Union"));

    // A name that an operation could have given is replaced on rebuild, including the lower-case
    // "Subtract front", while the user's own "Logo" stays. The stored operation is overwritten
    // with text equal to none of these names, so an exact match with it cannot be what identifies
    // them.
    const struct {
        const char* name;
        const char* after;
    } names[] = {
        {"Subtract", "Intersect"}, {"Shape Builder", "Intersect"}, {"Subtract front", "Intersect"}, {"Logo", "Logo"}};
    for (const auto& n : names) {
        f.model->patch(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(n.name)},
                                   {QStringLiteral("constructionOperation"), QStringLiteral("DIFFERENCE")}},
                       id, QStringLiteral("Rename"));
        f.run(C::intersection);
        EXPECT_EQ(str(f.node(id), "name"), QString::fromUtf8(n.after)) << n.name;
    }
}

TEST(ConstructionEditing, RestoreShowsTheSourcesAgain)
{
    Fixture f;
    f.select({"back", "front"});
    f.run(C::subtract);
    const QString id = f.only();

    // A locked source refuses the restore and changes nothing.
    f.model->patch(json(R"({"locked": true})"), QStringLiteral("front"), QStringLiteral("Lock"));
    // Taken after the lock, so the comparison below covers the refused restore alone.
    const QJsonObject before = f.model->document();
    f.run(C::restore);
    EXPECT_EQ(f.model->errorMessage(), QStringLiteral("Select an original constructed shape with its sources."));
    EXPECT_EQ(f.model->document(), before);
    EXPECT_EQ(f.only(), id);
    // Takes back the lock. This works only because the refused restore added no undo step of its
    // own.
    f.model->undo();
    // Clears the refusal's message so that the check after the next restore cannot see the old
    // one.
    f.model->setErrorMessage(std::nullopt);

    f.run(C::restore);
    EXPECT_FALSE(f.model->errorMessage());
    EXPECT_EQ(f.model->selectionIDs(), ids({"back", "front"}));
    for (const char* source : {"back", "front"}) {
        // The keys must be present with false and an empty string; a removed key would compare as
        // undefined and fail.
        EXPECT_EQ(f.node(source).value(QLatin1StringView("hidden")), QJsonValue(false));
        EXPECT_EQ(f.node(source).value(QLatin1StringView("constructionOwner")), QJsonValue(QString()));
    }
    // The constructed node stays in the document and is only marked as deleted.
    EXPECT_TRUE(f.node(id).value(QLatin1StringView("deleted")).toBool());
    EXPECT_EQ(f.model->undoLabel(), QStringLiteral("Restore Source Shapes"));

    // Plain shapes have nothing to restore.
    f.select({"disc"});
    f.run(C::restore);
    EXPECT_EQ(f.model->errorMessage(), QStringLiteral("Select an original constructed shape with its sources."));
}

TEST(ConstructionEditing, OutsetKeepsItsOneSource)
{
    Fixture f;
    f.select({"disc"});
    f.run(C::grow, 4);
    const QJsonObject made = f.node(f.only());
    EXPECT_EQ(str(made, "name"), QStringLiteral("Outset"));
    EXPECT_EQ(str(made, "constructionOperation"), QStringLiteral("Outset"));
    EXPECT_DOUBLE_EQ(num(made, "constructionOffset"), 4);
    EXPECT_DOUBLE_EQ(num(made, "constructionRegions"), 7);
    EXPECT_EQ(str(made, "constructionSources"), QStringLiteral(R"(["disc"])"));
    // The outline moves out by 4 on both sides: 100 + 2 × 4 = 108. The tolerance leaves room for
    // curve approximation.
    EXPECT_NEAR(num(made, "width"), 108, 0.01);
    EXPECT_TRUE(f.node("disc").value(QLatin1StringView("hidden")).toBool());
    // One source is no combination.
    EXPECT_FALSE(canCombineShapes(*f.model));
    EXPECT_EQ(constructionTitle(*f.model), QStringLiteral("Path Operations"));
}

TEST(ConstructionEditing, TextBecomesCurvesInOneStep)
{
    Vectorising vectorising;
    EditingServices::setContextMenuFeatures(&vectorising);
    // The global pointer refers to a local object, so it must be cleared before that object dies.
    // Being declared after it, this guard is destroyed first, and it also runs when an ASSERT
    // below leaves the test early.
    const AtExit clean{[] { EditingServices::setContextMenuFeatures(nullptr); }};
    Fixture f;
    f.select({"hi"});
    EXPECT_EQ(constructionTitle(*f.model), QStringLiteral("Text to Curves"));
    f.select({"hi", "yo"});
    f.run(C::type);
    // The message is dereferenced only if the assertion fails, which is exactly when the optional
    // holds one.
    ASSERT_FALSE(f.model->errorMessage()) << f.model->errorMessage()->toStdString();
    EXPECT_EQ(f.model->undoLabel(), QStringLiteral("Text to Curves"));
    ASSERT_EQ(f.model->selectionIDs().size(), 2);
    // The selection is an unordered set of new ids, so each result is found through the first id
    // in its constructionSources.
    QHash<QString, QJsonObject> bySource;
    for (const QString& id : f.model->selectionIDs()) {
        const QJsonObject made = f.node(id);
        bySource.insert(QJsonDocument::fromJson(str(made, "constructionSources").toUtf8()).array().at(0).toString(),
                        made);
        EXPECT_TRUE(isUpperUUID(id));
    }
    const QJsonObject hi = bySource.value(QStringLiteral("hi"));
    const QJsonObject yo = bySource.value(QStringLiteral("yo"));
    EXPECT_EQ(str(hi, "name"), QStringLiteral("Greeting · Curves"));
    EXPECT_EQ(str(yo, "name"), QStringLiteral("Text · Curves"));
    // Text keeps the order of its source, unlike a combined shape, which goes 0.01 above its front
    // source.
    EXPECT_DOUBLE_EQ(num(hi, "order"), 7);
    EXPECT_DOUBLE_EQ(num(yo, "order"), 8);
    EXPECT_EQ(str(hi, "gradientType"), QStringLiteral("linear"));
    EXPECT_DOUBLE_EQ(num(hi, "gradientAngle"), 45);
    EXPECT_FALSE(yo.contains(QLatin1StringView("gradientType")));
    EXPECT_EQ(str(hi, "constructionOperation"), QStringLiteral("Text to Curves"));
    EXPECT_DOUBLE_EQ(num(hi, "constructionX"), num(hi, "x"));
    // Curves made from text carry no region choice, whereas parentFrame is written even though
    // "hi" has none.
    EXPECT_FALSE(hi.contains(QLatin1StringView("constructionRegions")));
    EXPECT_TRUE(hi.contains(QLatin1StringView("parentFrame")));
    // The glyphs lie inside their frame.
    EXPECT_GE(num(hi, "x"), 10);
    EXPECT_LE(num(hi, "x") + num(hi, "width"), 210);
    // Guards against an empty or collapsed outline, which would pass the two bounds above.
    EXPECT_GT(num(hi, "width"), 10);
    for (const char* text : {"hi", "yo"}) {
        EXPECT_TRUE(f.node(text).value(QLatin1StringView("hidden")).toBool());
        EXPECT_TRUE(f.model->selectionIDs().contains(str(f.node(text), "constructionOwner")));
    }
}

// Passing regions to a union marks it as a builder result. The shape's name, its stored operation
// and the undo label then differ: "Shape Builder", "builder" and "Union".
TEST(ConstructionEditing, ShapeBuilderResultsAreNamedForIt)
{
    Fixture f;
    f.select({"disc", "ring"});
    f.run(C::unite, 4, 2);
    const QJsonObject made = f.node(f.only());
    EXPECT_EQ(str(made, "name"), QStringLiteral("Shape Builder"));
    EXPECT_EQ(str(made, "constructionOperation"), QStringLiteral("builder"));
    EXPECT_DOUBLE_EQ(num(made, "constructionRegions"), 2);
    EXPECT_EQ(f.model->undoLabel(), QStringLiteral("Union"));
    // The lens between the two discs.
    EXPECT_NEAR(num(made, "width"), 40, 0.01);
}

TEST(ConstructionEditing, FailuresChangeNothing)
{
    Fixture f;
    // The brace lists live as long as this local array, so the loop may read them. A copy of a
    // case that outlived the array would point at freed names.
    const struct {
        std::initializer_list<const char*> selection;
        C op;
        const char* message;
    } cases[] = {
        {{"back", "frame"}, C::unite, "Select unlocked artwork in the same group or page."},
        {{"back"}, C::unite, "Select two or more shapes."},
        {{"back", "hi"}, C::unite, "Select compatible shapes or text."},
        {{"back", "b"}, C::intersection, "The result contains no visible area."},
    };
    for (const auto& c : cases) {
        f.select(c.selection);
        const IdSet selected = f.model->selectionIDs();
        const QJsonObject before = f.model->document();
        // Reset for each case, so that a message left by the case before cannot satisfy the check.
        f.model->setErrorMessage(std::nullopt);
        f.run(c.op);
        EXPECT_EQ(f.model->errorMessage(), QString::fromUtf8(c.message));
        EXPECT_EQ(f.model->document(), before);
        EXPECT_EQ(f.model->selectionIDs(), selected);
    }

    // Kept out of the table because it needs a changed document. A locked shape is refused as not
    // editable, with a different message from the one for a frame.
    f.model->patch(json(R"({"locked": true})"), QStringLiteral("front"), QStringLiteral("Lock"));
    f.select({"back", "front"});
    f.model->setErrorMessage(std::nullopt);
    f.run(C::unite);
    EXPECT_EQ(f.model->errorMessage(), QStringLiteral("Select editable shapes."));
}

TEST(ConstructionEditing, ReadOnlyAndImageDocumentsOfferNothing)
{
    Fixture f;
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    f.model->setLive(connection);
    f.select({"back", "front"});
    EXPECT_FALSE(canCombineShapes(*f.model));
    // "back" and "front" are plain shapes, so restore would complain about missing sources in an
    // editable document. Getting this message instead shows that the right to edit is checked
    // first.
    for (C op : {C::unite, C::restore, C::type, C::grow}) {
        f.model->setErrorMessage(std::nullopt);
        const QJsonObject before = f.model->document();
        f.run(op);
        EXPECT_EQ(f.model->errorMessage(), QStringLiteral("Select editable shapes."));
        EXPECT_EQ(f.model->document(), before);
    }

    Fixture image(json(R"({"project": {"kind": "project", "documentType": "image"}})"));
    image.select({"back", "front"});
    EXPECT_FALSE(canCombineShapes(*image.model));
}

// Combining needs at least two visible shapes of suitable kinds that share page and parent. Each
// extra replaces "front" with a node that breaks one of these conditions or belongs to a
// component.
TEST(ConstructionEditing, WhatCanBeCombined)
{
    const struct {
        std::initializer_list<const char*> selection;
        const char* extra; // nodes over the document
        bool combines;
    } cases[] = {
        {{"back", "front"}, "{}", true},
        {{"back", "hi"}, "{}", false},
        {{"back", "frame"}, "{}", false},
        {{"back"}, "{}", false},
        {{"back", "front"}, R"({"front": {"kind": "rect", "page": "p1", "hidden": true}})", false},
        {{"back", "front"}, R"({"front": {"kind": "rect", "page": "p1", "parentFrame": "frame"}})", false},
        {{"back", "front"}, R"({"front": {"kind": "path", "page": "p1", "componentOwner": "c"}})", false},
        {{"back", "front"}, R"({"front": {"kind": "rect", "page": "p2"}})", false},
    };
    for (const auto& c : cases) {
        Fixture f(json(c.extra));
        f.select(c.selection);
        EXPECT_EQ(canCombineShapes(*f.model), c.combines) << c.extra;
    }
}

// A source list counts only if it parses as a non-empty array of strings, and its ids lead to live
// nodes that name this shape as their owner. One bad entry, such as "gone", voids the whole list.
TEST(ConstructionEditing, StaleSourceListsAreNoConstruction)
{
    const char* const owner = R"("made": {"kind": "path", "page": "p1", "x": 0, "y": 0, "width": 10, "height": 10,
        "pathWidth": 10, "pathHeight": 10, "path": "M 0 0 L 10 0 L 10 10 Z", "constructionSources": %1})";
    const struct {
        const char* sources;
        const char* source; // the one source's extra keys
        bool defined;
    } cases[] = {
        {R"("[\"s\"]")", R"("constructionOwner": "made")", true},
        {R"("[]")", R"("constructionOwner": "made")", false},
        {R"("not json")", R"("constructionOwner": "made")", false},
        {R"("[1]")", R"("constructionOwner": "made")", false},
        {R"("[\"s\", \"gone\"]")", R"("constructionOwner": "made")", false},
        {R"("[\"s\"]")", R"("constructionOwner": "other")", false},
        {R"("[\"s\"]")", R"("constructionOwner": "made", "deleted": true)", false},
    };
    for (const auto& c : cases) {
        const QString table =
            QStringLiteral("{%1, \"s\": {\"kind\": \"rect\", \"page\": \"p1\", \"hidden\": true, %2}}")
                .arg(QString::fromUtf8(owner).arg(QString::fromUtf8(c.sources)), QString::fromUtf8(c.source));
        Fixture f(QJsonDocument::fromJson(table.toUtf8()).object());
        f.select({"made"});
        EXPECT_EQ(constructionSources(*f.model).has_value(), c.defined) << c.sources << " " << c.source;
    }
}

// No ContextMenuFeatures are installed here, so the title for text does not depend on them.
TEST(ConstructionEditing, Titles)
{
    Fixture f;
    f.model->select(IdSet());
    EXPECT_EQ(constructionTitle(*f.model), QStringLiteral("Path Operations"));
    f.select({"back"});
    EXPECT_EQ(constructionTitle(*f.model), QStringLiteral("Path Operations"));
    f.select({"back", "front"});
    EXPECT_EQ(constructionTitle(*f.model), QStringLiteral("Combine Shapes"));
    f.select({"hi"});
    EXPECT_EQ(constructionTitle(*f.model), QStringLiteral("Text to Curves"));
}

// A command may touch several nodes, the result and its sources, yet one undo must take back all
// of it and nothing earlier.
TEST(ConstructionEditing, EachCommandIsOneUndoStepThatRestoresTheDocument)
{
    Vectorising vectorising;
    EditingServices::setContextMenuFeatures(&vectorising);
    const AtExit clean{[] { EditingServices::setContextMenuFeatures(nullptr); }};
    const struct {
        const char* name;
        std::function<void(Fixture&)> prepare;
        C op;
        std::optional<qint64> regions;
    } cases[] = {
        {"subtract",
         [](Fixture& f) {
             f.select({"back", "front"});
         },
         C::subtract, std::nullopt},
        {"rebuild",
         [](Fixture& f) {
             f.select({"back", "front"});
             f.run(C::subtract);
         },
         C::exclude, std::nullopt},
        {"restore",
         [](Fixture& f) {
             f.select({"back", "front"});
             f.run(C::subtract);
         },
         C::restore, std::nullopt},
        {"outset", [](Fixture& f) { f.select({"disc"}); }, C::grow, std::nullopt},
        {"builder",
         [](Fixture& f) {
             f.select({"disc", "ring"});
         },
         C::unite, 5},
        {"text",
         [](Fixture& f) {
             f.select({"hi", "yo"});
         },
         C::type, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.prepare(f);
        // Taken after prepare, whose own subtract is a separate undo step in the rebuild and
        // restore cases. There the label must return to "Subtract Front", which shows that the
        // undo stopped at the right step.
        const QJsonObject before = f.model->document();
        const QString undoBefore = f.model->undoLabel();
        f.run(c.op, 4, c.regions);
        ASSERT_FALSE(f.model->errorMessage());
        // Without this, a command that did nothing would pass the comparison after the undo.
        EXPECT_NE(f.model->document(), before);
        f.model->undo();
        EXPECT_EQ(f.model->document(), before);
        EXPECT_EQ(f.model->undoLabel(), undoBefore);
    }
}
