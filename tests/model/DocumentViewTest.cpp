/*
 * Checks how EditorModel shows a single page or a facing spread, how it caches that answer and how
 * it steps from one spread to the next. Each test builds its own model from kBook, picks a page
 * with choosePage and a mode with setDocumentView, then reads pageView, whose layout object maps
 * page ids to frames. A new model starts in the canvas mode, where the page view is empty and has
 * no neighbours, so a test has to set another mode before it can look at frames or navigate.
 */
#include "ModelFixtures.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <vector>

using namespace brevant;
using namespace brevant::test;

namespace {

// Spreads in facing mode: [one], [two three], [front back] (the reverse side ordered
// first), [four].
const char* const kBook = R"({
  "one": {"kind": "page", "order": 1, "name": "Cover", "width": 100, "height": 200},
  "two": {"kind": "page", "order": 2, "width": 100, "height": 200},
  "three": {"kind": "page", "order": 3, "width": 120, "height": 200},
  "back": {"kind": "page", "order": 4, "name": "Card back", "duplexPair": "P", "pageSide": "back", "width": 50, "height": 40},
  "front": {"kind": "page", "order": 5, "name": "Card", "duplexPair": "P", "pageSide": "front", "width": 50, "height": 40},
  "four": {"kind": "page", "order": 6, "width": 100, "height": 200},
  "a": {"kind": "rect", "page": "two", "x": 1, "y": 1, "width": 5, "height": 5, "order": 1}
})";

// Turns the layout into strings such as "two@0,0 100x200", so a whole spread compares at once.
// QJsonObject iterates by key, so the list follows the page ids and not the places on screen:
// "three" comes before "two" although it lies to its right.
QStringList frames(const QJsonObject& view)
{
    QStringList out;
    const QJsonObject layout = view.value(QLatin1StringView("layout")).toObject();
    for (auto it = layout.begin(); it != layout.end(); ++it) {
        const QJsonObject r = it.value().toObject();
        out.append(QStringLiteral("%1@%2,%3 %4x%5")
                       .arg(it.key())
                       .arg(r.value(QLatin1StringView("x")).toDouble())
                       .arg(r.value(QLatin1StringView("y")).toDouble())
                       .arg(r.value(QLatin1StringView("width")).toDouble())
                       .arg(r.value(QLatin1StringView("height")).toDouble()));
    }
    return out;
}

} // namespace

TEST(DocumentView, SingleAndFacingViewsPlacePagesAndNameTheirNeighbours)
{
    struct Case {
        DocumentViewMode mode;
        const char* page;
        std::vector<const char*> frames;
        const char* label;
        const char* previous;
        const char* next;
    };
    // Expected frames are listed in key order, and nullptr means that there is no neighbour on
    // that side. In facing mode the neighbours belong to the spread: from three, previous is one
    // and next is front, the left page of the following spread. Three starts at x 100 because two
    // is 100 wide. A page without a name is labelled by number, as with Page 6 for four.
    const Case cases[] = {
        {DocumentViewMode::single, "two", {"two@0,0 100x200"}, "Page 2", "one", "three"},
        {DocumentViewMode::single, "one", {"one@0,0 100x200"}, "Cover", nullptr, "two"},
        {DocumentViewMode::facing, "one", {"one@0,0 100x200"}, "Cover", nullptr, "two"},
        {DocumentViewMode::facing,
         "three",
         {"three@100,0 120x200", "two@0,0 100x200"},
         "Page 2 – Page 3",
         "one",
         "front"},
        // The front lies left of its reverse side, whatever their page order.
        {DocumentViewMode::facing, "back", {"back@50,0 50x40", "front@0,0 50x40"}, "Card – Card back", "two", "four"},
        {DocumentViewMode::facing, "four", {"four@0,0 100x200"}, "Page 6", "front", nullptr},
    };
    for (const Case& c : cases) {
        EditorModel model(documentFile(kBook));
        model.choosePage(QString::fromLatin1(c.page), false);
        model.setDocumentView(c.mode);
        const QJsonObject& view = model.pageView();
        SCOPED_TRACE(std::string(c.page) + " " + EditorModel::documentViewName(c.mode).toStdString());
        QStringList expected;
        for (const char* frame : c.frames)
            expected.append(QString::fromLatin1(frame));
        EXPECT_EQ(frames(view), expected);
        // The spread labels hold an en dash, so they are decoded as UTF-8, while the ids are plain
        // ASCII.
        EXPECT_EQ(view.value(QLatin1StringView("label")).toString(), QString::fromUtf8(c.label));
        // A missing key reads as Undefined, which is not equal to null, so at either end the key
        // itself must be absent.
        EXPECT_EQ(view.value(QLatin1StringView("previous")),
                  c.previous ? QJsonValue(QString::fromLatin1(c.previous)) : QJsonValue(QJsonValue::Undefined));
        EXPECT_EQ(view.value(QLatin1StringView("next")),
                  c.next ? QJsonValue(QString::fromLatin1(c.next)) : QJsonValue(QJsonValue::Undefined));
        // The canvas takes the same frames for its pages.
        EXPECT_EQ(model.canvasPages().size(), qsizetype(c.frames.size()));
    }
}

TEST(DocumentView, ThePageViewIsAskedOncePerRevisionPageAndMode)
{
    EditorModel model(documentFile(kBook));
    model.choosePage(QStringLiteral("two"), false);
    model.setDocumentView(DocumentViewMode::facing);
    ASSERT_FALSE(model.pageView().isEmpty());
    // The cached answer (the very same object) comes back as long as nothing changed: the
    // engine is not asked again.
    QJsonObject cached = model.pageView();
    // The held copy keeps the old data alive, so a rebuilt view cannot reuse its memory and pass
    // for the cached one.
    EXPECT_TRUE(sharesData(model.pageView(), cached));
    EXPECT_TRUE(sharesData(model.pageView(), cached));

    // Moving a from x 1 to 3 leaves the page frames as they were; the new revision alone must drop
    // the cached view.
    model.patch(json(R"({"x": 3})"), QStringLiteral("a"), QStringLiteral("Move"));
    EXPECT_FALSE(sharesData(model.pageView(), cached));
    cached = model.pageView();
    model.choosePage(QStringLiteral("four"), false);
    EXPECT_FALSE(sharesData(model.pageView(), cached));
    cached = model.pageView();
    // Four stands alone in both modes with the same frame, so the mode has to count in the cache
    // as well.
    model.setDocumentView(DocumentViewMode::single);
    EXPECT_FALSE(sharesData(model.pageView(), cached));
    model.setDocumentView(DocumentViewMode::canvas);
    EXPECT_TRUE(model.pageView().isEmpty());
}

TEST(DocumentView, SwitchingEndsInPlaceEditingAndRefitsOnlyOnAChange)
{
    EditorModel model(documentFile(kBook));
    auto input = std::make_shared<FakeTextInput>();
    model.setActiveTextInput(input);
    model.setEditingTextID(QStringLiteral("a"));
    model.setEditingImageID(QStringLiteral("a"));
    model.setEditingMaskID(QStringLiteral("a"));
    model.setVectorAnchors({VectorAnchorSelection{0, 1}});
    const int fit = model.fitAllRequest();

    // The model is already in the canvas mode. Setting it again must neither finish the text
    // input, nor ask for a fit, nor end the editing.
    model.setDocumentView(DocumentViewMode::canvas);
    EXPECT_EQ(input->finished, 0);
    EXPECT_EQ(model.fitAllRequest(), fit);
    EXPECT_TRUE(model.editingTextID().has_value());

    model.setDocumentView(DocumentViewMode::facing);
    EXPECT_EQ(input->finished, 1);
    EXPECT_EQ(model.documentViewMode(), DocumentViewMode::facing);
    EXPECT_EQ(model.fitAllRequest(), fit + 1);
    for (const auto& id : {model.editingTextID(), model.editingImageID(), model.editingMaskID()})
        EXPECT_FALSE(id.has_value());
    EXPECT_TRUE(model.vectorAnchors().isEmpty());
}

TEST(DocumentView, NavigationStepsBySpreadAndStopsAtTheEnds)
{
    EditorModel model(documentFile(kBook));
    model.choosePage(QStringLiteral("one"), false);
    model.navigatePageView(true);
    EXPECT_EQ(model.pageID(), QStringLiteral("one")); // the canvas view has no neighbours

    model.setDocumentView(DocumentViewMode::facing);
    const int fit = model.fitRequest();
    // From one the steps reach two, front and four, passing over three and back, which share a
    // spread with the page before. The last three steps stay on four and ask for no fit, hence fit
    // + 3 after six steps.
    QStringList visited;
    for (int step = 0; step < 6; ++step) {
        model.navigatePageView(true);
        visited.append(model.pageID());
    }
    EXPECT_EQ(visited, (QStringList{QStringLiteral("two"), QStringLiteral("front"), QStringLiteral("four"),
                                    QStringLiteral("four"), QStringLiteral("four"), QStringLiteral("four")}));
    EXPECT_EQ(model.fitRequest(), fit + 3);
    model.navigatePageView(false);
    EXPECT_EQ(model.pageID(), QStringLiteral("front"));
}
