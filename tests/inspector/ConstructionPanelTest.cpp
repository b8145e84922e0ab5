/*
 * Drives a ConstructionPanel on a real EditorModel and checks which operations it offers, what it
 * previews and what Apply or Restore leaves in the document. Each panel test selects nodes of one
 * fixed document through Sheet, opens the panel and reads it back through its accessors. Previews
 * arrive asynchronously, so a test changes an input and pumps events until the panel calls its
 * preview current before it reads the new result. In the Shape Builder tests, bit k of the regions
 * number says whether piece k is kept.
 */
#include "inspector/ConstructionPanel.h"

#include "canvas/ConstructionEditing.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"
#include "vector/StrokeGeometry.h"
#include "model/FeatureState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;
using namespace brevant::test;

namespace {

// Tests depend on this geometry. Each rect overlaps the next by half: r1 spans x 0 to 40, r2 spans
// 20 to 60. The circles have radius 50 and centres (250,250), (310,250) and (280,300), about 60
// apart, so they overlap pairwise and all together, which gives the 7 non-empty pieces the builder
// tests count.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 800, "height": 600, "order": 0},
  "r1": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 40, "height": 40, "order": 1},
  "r2": {"kind": "rect", "page": "p1", "x": 20, "y": 0, "width": 40, "height": 40, "order": 2},
  "r3": {"kind": "rect", "page": "p1", "x": 40, "y": 0, "width": 40, "height": 40, "order": 3},
  "r4": {"kind": "rect", "page": "p1", "x": 60, "y": 0, "width": 40, "height": 40, "order": 4},
  "r5": {"kind": "rect", "page": "p1", "x": 80, "y": 0, "width": 40, "height": 40, "order": 5},
  "r6": {"kind": "rect", "page": "p1", "x": 100, "y": 0, "width": 40, "height": 40, "order": 6},
  "c1": {"kind": "ellipse", "page": "p1", "x": 200, "y": 200, "width": 100, "height": 100, "order": 7},
  "c2": {"kind": "ellipse", "page": "p1", "x": 260, "y": 200, "width": 100, "height": 100, "order": 8},
  "c3": {"kind": "ellipse", "page": "p1", "x": 230, "y": 250, "width": 100, "height": 100, "order": 9},
  "hi": {"kind": "text", "page": "p1", "x": 10, "y": 450, "width": 200, "height": 60, "order": 10, "text": "Hi",
         "fontSize": 40}
})";

struct Sheet {
    EditorModel model{documentFile(kDocument)};
    QWidget window;
    // Declared last so that it is destroyed first, while the window and the model it was given
    // still exist.
    std::unique_ptr<ConstructionPanel> panel;

    Sheet() { model.choosePage(QStringLiteral("p1"), false); }
    void select(std::initializer_list<const char*> names) { model.select(ids(names)); }
    // Each call replaces the panel, so a reference returned by an earlier call dangles afterwards.
    // The reference is only handed out once the first preview has arrived.
    ConstructionPanel& open(bool builder = false)
    {
        // Set before the panel is constructed, so the constructor already finds the requested mode
        // in the model's state.
        featureState<ConstructionPanelState>(model).setStartShapeBuilder(builder);
        panel = std::make_unique<ConstructionPanel>(&model, &window);
        panel->resize(460, 520);
        window.resize(460, 520);
        window.show();
        panel->show();
        settle();
        return *panel;
    }
    // Lets the worker's latest preview arrive.
    void settle()
    {
        // Returns at once, without handling events, if the preview is already current. A change
        // must therefore have marked the old preview outdated before this is called. The loop is
        // bounded, so a preview that never arrives fails the test instead of hanging it.
        for (int i = 0; i < 5000 && !panel->current(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        // A fatal assertion needs a function returning void and leaves only this helper; the
        // calling test carries on.
        ASSERT_TRUE(panel->current());
    }
    QStringList offered() const
    {
        QStringList titles;
        for (int i = 0; i < panel->picker()->count(); ++i)
            titles.append(panel->picker()->itemText(i));
        return titles;
    }
    // Types without pressing Return, so the panel has to react to each keystroke. "20000" passes
    // through 2, 20, 200 and 2000 on the way, and settle() waits for the preview of the last one.
    void typeOffset(const QString& typed)
    {
        QLineEdit* editor = panel->offsetField()->editor();
        editor->setFocus();
        // Without the selection the digits would be added to the old text instead of replacing it.
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        settle();
    }
    // A view point inside piece k, found by scanning the view.
    std::optional<QPointF> inside(qsizetype k) const
    {
        const ConstructionRegionView* view = panel->regionView();
        // Scans row by row in steps of 3 and accepts a point only if its diagonal neighbours 2
        // pixels away hit the same piece. That margin keeps the point inside after toPoint()
        // rounds it for a click. Starting at 2 keeps the lower neighbour at 0 or above. A piece
        // too thin for this gives nullopt, which callers assert on.
        for (int y = 2; y < view->height(); y += 3)
            for (int x = 2; x < view->width(); x += 3)
                if (view->pieceAt(QPointF(x, y)) == k && view->pieceAt(QPointF(x + 2, y + 2)) == k
                    && view->pieceAt(QPointF(x - 2, y - 2)) == k)
                    return QPointF(x, y);
        return std::nullopt;
    }
    // fitted() maps page to view, so its inverse takes a clicked point back to the page.
    QPointF page(QPointF viewPoint) const { return panel->regionView()->fitted().inverted().map(viewPoint); }
    // Relies on a construction leaving its result as the sole selection; with none or several
    // selected it returns a null string.
    QString made() const { return model.selectionIDs().size() == 1 ? *model.selectionIDs().begin() : QString(); }
    QJsonObject node(const QString& id) const { return model.document().value(id).toObject(); }
};

// The outline of a made shape in page coordinates.
QPainterPath pageShape(const QJsonObject& node)
{
    QPainterPath path = StrokeGeometry::path(node);
    // The rule decides whether an inner contour is a hole, so contains() depends on it. With the
    // middle piece of the three circles removed, the remaining outline surrounds such a hole.
    path.setFillRule(StrokeGeometry::qtFillRule(node));
    path.translate(node.value(QLatin1StringView("x")).toDouble(), node.value(QLatin1StringView("y")).toDouble());
    return path;
}

} // namespace

// Asks for the builder on purpose: the number of sources has to override the request.
TEST(ConstructionPanel, ManyShapesOfferTheCombiningOperationsWithoutTheBuilder)
{
    Sheet s;
    s.select({"r1", "r2", "r3", "r4", "r5", "r6"});
    ConstructionPanel& panel = s.open(true);
    EXPECT_EQ(panel.title()->text(), QStringLiteral("Combine Shapes"));
    EXPECT_FALSE(panel.builderToggle()->isVisible());
    EXPECT_FALSE(panel.builder()) << "six sources are too many for the Shape Builder";
    EXPECT_EQ(s.offered(), (QStringList{QStringLiteral("Union"), QStringLiteral("Subtract Front"),
                                        QStringLiteral("Intersect"), QStringLiteral("Exclude")}));
    EXPECT_EQ(panel.picker()->currentText(), QStringLiteral("Union"));
    EXPECT_FALSE(panel.offsetField()->isVisible());
    EXPECT_TRUE(panel.applyButton()->isEnabled());
    EXPECT_FALSE(panel.restoreButton()->isVisible());
}

TEST(ConstructionPanel, OneTextPreviewsItsGlyphOutlines)
{
    Sheet s;
    s.select({"hi"});
    ConstructionPanel& panel = s.open();
    EXPECT_EQ(panel.title()->text(), QStringLiteral("Text to Curves"));
    EXPECT_EQ(s.offered(), QStringList{QStringLiteral("Text to Curves")});
    ASSERT_TRUE(panel.applyButton()->isEnabled());
    ASSERT_EQ(panel.regionView()->paths().size(), 1);
    const QPainterPath glyphs = panel.regionView()->paths().first();
    EXPECT_GT(glyphs.elementCount(), 8) << "the outlines of two glyphs";
    // The text box spans x 10 to 210 and y 450 to 510; the rectangle is that box grown by 10 on
    // every side. Outlines left in local coordinates near the origin would fall outside it.
    EXPECT_TRUE(QRectF(0, 440, 220, 80).contains(glyphs.boundingRect())) << "in page coordinates of the text";
}

TEST(ConstructionPanel, OneShapeOffsetsByTheTypedDistance)
{
    Sheet s;
    s.select({"r1"});
    ConstructionPanel& panel = s.open(true);
    EXPECT_FALSE(panel.builderToggle()->isVisible());
    EXPECT_EQ(s.offered(),
              (QStringList{QStringLiteral("Outset"), QStringLiteral("Inset"), QStringLiteral("Outline Stroke")}));
    EXPECT_EQ(panel.operation(), Construction::grow);
    ASSERT_TRUE(panel.offsetField()->isVisible());
    EXPECT_EQ(panel.offsetField()->editor()->text(), QStringLiteral("4"));
    ASSERT_TRUE(panel.applyButton()->isEnabled());
    // The distance applies on both sides: 40 + 2 * 4 = 48, and 60 for the 10 typed below.
    EXPECT_NEAR(panel.regionView()->paths().first().boundingRect().width(), 48, 0.5);

    // A preview without a result still counts as current, so settle() returns here too. The valid
    // 10 afterwards shows that the panel recovers from this state.
    for (const char* typed : {"0", "20000"}) {
        s.typeOffset(QString::fromLatin1(typed));
        EXPECT_TRUE(panel.noResult()->isVisible()) << typed;
        EXPECT_FALSE(panel.applyButton()->isEnabled()) << typed;
    }
    s.typeOffset(QStringLiteral("10"));
    ASSERT_TRUE(panel.applyButton()->isEnabled());
    EXPECT_NEAR(panel.regionView()->paths().first().boundingRect().width(), 60, 0.5);
    EXPECT_FALSE(panel.noResult()->isVisible());
}

TEST(ConstructionPanel, ShapeBuilderKeepsTheRegionsLeftInTheAccent)
{
    Sheet s;
    s.select({"c1", "c2", "c3"});
    ConstructionPanel& panel = s.open(true);
    ASSERT_TRUE(panel.builder());
    EXPECT_TRUE(panel.builderToggle()->isChecked());
    EXPECT_FALSE(panel.picker()->isVisible());
    EXPECT_EQ(panel.regions(), 127);
    ConstructionRegionView* view = panel.regionView();
    ASSERT_EQ(view->paths().size(), 7);
    for (qsizetype k = 0; k < 7; ++k)
        EXPECT_TRUE(view->kept(k)) << k;
    // The view has one child widget per piece to carry its accessible name. The names count from
    // 1, while piece indexes count from 0.
    const QList<QWidget*> names = view->findChildren<QWidget*>();
    ASSERT_EQ(names.size(), 7);
    EXPECT_EQ(names.first()->accessibleName(), QStringLiteral("Region 1"));
    EXPECT_EQ(names.last()->accessibleName(), QStringLiteral("Region 7"));

    // The piece all three circles cover.
    QList<QPointF> pieces;
    // Points are collected for all seven pieces before anything is clicked, so the removed piece
    // can be probed later as well.
    for (qsizetype k = 0; k < 7; ++k) {
        const std::optional<QPointF> point = s.inside(k);
        ASSERT_TRUE(point) << k;
        pieces.append(*point);
    }
    QTest::mouseClick(view, Qt::LeftButton, {}, pieces[6].toPoint());
    EXPECT_FALSE(view->kept(6));
    // Piece 6 is bit 64, so 127 - 64 = 63.
    EXPECT_EQ(panel.regions(), 63);
    s.settle();
    QList<QPointF> onPage;
    // Converted while the panel still shows the sources; Apply then replaces the selection and
    // closes the construction.
    for (const QPointF& point : std::as_const(pieces))
        onPage.append(s.page(point));
    ASSERT_TRUE(panel.applyButton()->isEnabled());
    panel.applyButton()->click();
    EXPECT_FALSE(featureState<ConstructionPanelState>(s.model).showConstruction());
    const QJsonObject made = s.node(s.made());
    EXPECT_EQ(made.value(QLatin1StringView("name")).toString(), QStringLiteral("Shape Builder"));
    // The builder commits as a Union of the kept pieces; the node's name is what tells it apart.
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Union"));
    EXPECT_EQ(made.value(QLatin1StringView("constructionRegions")).toDouble(), 63);
    for (qsizetype k = 0; k < 7; ++k)
        EXPECT_EQ(pageShape(made).contains(onPage[k]), k != 6) << "piece " << k;
}

TEST(ConstructionPanel, NoRegionLeftDisablesApply)
{
    Sheet s;
    s.select({"c1", "c2", "c3"});
    ConstructionPanel& panel = s.open(true);
    // A piece already switched off must still be hit by pieceAt(), and one click per piece takes
    // the number from 127 to 0.
    for (int k = 0; k < 7; ++k) {
        const std::optional<QPointF> point = s.inside(k);
        ASSERT_TRUE(point) << k;
        QTest::mouseClick(panel.regionView(), Qt::LeftButton, {}, point->toPoint());
    }
    EXPECT_EQ(panel.regions(), 0);
    s.settle();
    EXPECT_FALSE(panel.applyButton()->isEnabled());
    EXPECT_TRUE(panel.regionView()->isVisible()) << "the greyed regions stay to be clicked again";
}

TEST(ConstructionPanel, ConstructedShapesReopenAsTheyWereMade)
{
    Sheet s;
    s.select({"c1", "c2", "c3"});
    // 0b1010110 keeps pieces 1, 2, 4 and 6. The uneven pattern would reveal a reset to all pieces
    // or a shifted index.
    construct(s.model, Construction::unite, 4, false, 0b1010110);
    const QString builder = s.made();
    ASSERT_FALSE(builder.isEmpty());
    // Opened with false, so the builder mode can only come from the constructed shape itself.
    ConstructionPanel& reopened = s.open(false);
    EXPECT_TRUE(reopened.builder());
    EXPECT_EQ(reopened.regions(), 0b1010110);
    EXPECT_TRUE(reopened.restoreButton()->isVisible());
    for (qsizetype k = 0; k < 7; ++k)
        EXPECT_EQ(reopened.regionView()->kept(k), bool((0b1010110 >> k) & 1)) << k;

    s.select({"r1"});
    construct(s.model, Construction::shrink, 6, false, std::nullopt);
    ConstructionPanel& inset = s.open(false);
    EXPECT_FALSE(inset.builder());
    EXPECT_EQ(inset.picker()->currentText(), QStringLiteral("Inset"));
    // 6 differs from the 4 a fresh shape starts with, so it must have been read from the stored
    // shape.
    EXPECT_EQ(inset.distance(), 6);
    EXPECT_EQ(inset.offsetField()->editor()->text(), QStringLiteral("6"));
    ASSERT_TRUE(inset.restoreButton()->isVisible());
    inset.restoreButton()->click();
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Restore Source Shapes"));
    EXPECT_EQ(s.model.selectionIDs(), ids({"r1"}));
    EXPECT_FALSE(featureState<ConstructionPanelState>(s.model).showConstruction());
}

TEST(ConstructionPanel, StoredRegionsStayWithinThePieces)
{
    struct Case {
        QJsonValue stored;
        qsizetype sources;
        qint64 expected;
    };
    const Case cases[] = {
        {QJsonValue(-5), 3, 0},     {QJsonValue(1e30), 3, 127},        {QJsonValue(200), 3, 127},
        {QJsonValue(-1e300), 5, 0}, {QJsonValue(3.7), 3, 3},           {QJsonValue(QStringLiteral("12")), 2, 7},
        {QJsonValue(), 4, 32767},   {QJsonValue(9e18), 5, 2147483647},
    };
    // n sources have 2^n - 1 pieces, so the full number is 7 for two sources, 127 for three and
    // 2147483647 for five. Numbers are clamped, not masked: 200 of three sources gives 127, where
    // masking would give 72. Fractions are cut off, and a missing value means every piece.
    for (const Case& c : cases)
        EXPECT_EQ(storedRegions(c.stored, c.sources, allConstructionPieces(c.sources)), c.expected)
            << c.stored.toVariant().toString().toStdString() << " of " << c.sources;
}

TEST(ConstructionPanel, OutOfRangeStoredRegionsReopenWithEveryPiece)
{
    Sheet s;
    s.select({"c1", "c2"});
    // Made with 3, pieces 0 and 1 only, so the 7 expected below cannot be the original number.
    construct(s.model, Construction::unite, 4, false, 3);
    const QString made = s.made();
    s.model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                {QStringLiteral("label"), QStringLiteral("Edit")},
                                {QStringLiteral("changes"),
                                 QJsonArray{QJsonObject{{QStringLiteral("id"), made},
                                                        {QStringLiteral("key"), QStringLiteral("constructionRegions")},
                                                        {QStringLiteral("value"), 1e40}}}}});
    ConstructionPanel& panel = s.open();
    EXPECT_EQ(panel.regions(), 7);
    EXPECT_EQ(panel.regionView()->paths().size(), 3);
}

TEST(ConstructionPanel, ALatePreviewOfAnOlderChangeIsDropped)
{
    Sheet s;
    s.select({"r1"});
    ConstructionPanel& panel = s.open();
    // Each change raises the generation, and a delivery carries the generation it was computed
    // for; deliver() must ignore any but the current one.
    const quint64 older = panel.generation();
    s.typeOffset(QStringLiteral("0"));
    ASSERT_GT(panel.generation(), older);
    ASSERT_FALSE(panel.applyButton()->isEnabled());

    ConstructionPreview::Result late;
    // A path of a single element marks the late result. If it were accepted, hasPreview would
    // enable Apply. Counting paths proves nothing, as both previews have one.
    late.paths = {QPainterPath(QPointF(0, 0))};
    late.hasPreview = true;
    panel.deliver(older, late);
    EXPECT_FALSE(panel.applyButton()->isEnabled());
    EXPECT_TRUE(panel.noResult()->isVisible());
    EXPECT_EQ(panel.regionView()->paths().size(), 1);
    EXPECT_NE(panel.regionView()->paths().first().elementCount(), 1) << "the older preview stays replaced";
}

TEST(ConstructionPanel, ApplyWaitsForTheCurrentPreview)
{
    Sheet s;
    s.select({"r1", "r2"});
    ConstructionPanel& panel = s.open();
    ASSERT_TRUE(panel.applyButton()->isEnabled());
    // Index 2 is Intersect. The next check comes before any event is handled, so Apply has to be
    // disabled within this call.
    panel.picker()->setCurrentIndex(2);
    EXPECT_FALSE(panel.applyButton()->isEnabled()) << "until the intersection's preview arrives";
    s.settle();
    ASSERT_TRUE(panel.applyButton()->isEnabled());
    panel.applyButton()->click();
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Intersect"));
}

TEST(ConstructionPanel, TheRegionsFollowADocumentChangeWhileOpen)
{
    Sheet s;
    s.select({"c1", "c2", "c3"});
    ConstructionPanel& panel = s.open(true);
    ASSERT_FALSE(panel.regionView()->paths().at(6).isEmpty()) << "the piece of all three circles";
    const std::optional<QPointF> point = s.inside(0);
    ASSERT_TRUE(point);
    QTest::mouseClick(panel.regionView(), Qt::LeftButton, {}, point->toPoint());
    s.settle();
    // Moves c3 to x 600, clear of c2, which ends at 360.
    s.model.command(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                    {QStringLiteral("label"), QStringLiteral("Move")},
                    {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("c3")},
                                                                       {QStringLiteral("key"), QStringLiteral("x")},
                                                                       {QStringLiteral("value"), 600}}}}});
    s.settle();
    // An emptied piece keeps its place in the list, so the bits of the regions number go on
    // meaning the same pieces: 127 - 1 = 126 after the click on piece 0.
    EXPECT_TRUE(panel.regionView()->paths().at(6).isEmpty()) << "the third circle no longer meets the others";
    EXPECT_EQ(panel.regions(), 126) << "the kept pieces stay as clicked";
}
