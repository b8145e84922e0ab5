/*
 * Drives the grid placement panel on a real model and checks its controls, the layout it gets from
 * the engine, the preview it paints and what applying or cancelling does. A request is first put
 * into the model's GridPlacementState, either for new images or for an arrangement of selected
 * rectangles, and a panel is then built for it. The panel turns its settings into options and the
 * engine answers with cells or an error, which the preview, the error label and the apply button
 * reflect. The state's request is shared by model, panel and tests: it stays while a sheet is open
 * and is cleared by a successful apply or a cancel.
 */
#include "inspector/GridPlacementPanel.h"

#include "InspectorTestSupport.h"
#include "canvas/GridPlacement.h"
#include "inspector/NumericField.h"
#include "model/FeatureState.h"

#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Wraps the node table in the envelope with format and version that the model is constructed from.
QByteArray documentFile(const QJsonObject& nodes)
{
    return QJsonDocument(QJsonObject{{u"format"_s, u"brevant-prototype"_s}, {u"version"_s, 1}, {u"document"_s, nodes}})
        .toJson(QJsonDocument::Compact);
}

// Builds the selection from plain literals, so a test can list its node names in braces.
IdSet ids(std::initializer_list<const char*> names)
{
    IdSet set;
    for (const char* name : names)
        set.insert(QString::fromUtf8(name));
    return set;
}

// Two pages of different sizes and five rectangles on the first, spread apart.
QJsonObject table(double width = 1000, double height = 600)
{
    // p1 takes its size from the caller because the panel derives its margin and grid size from
    // the page. p2 differs in size, so a change of page shows in the layout.
    QJsonObject nodes{
        {u"p1"_s, QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, width}, {u"height"_s, height}, {u"order"_s, 0}}},
        {u"p2"_s, QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, 2000}, {u"height"_s, 1000}, {u"order"_s, 1}}}};
    // The widths grow from 60 to 100 while the left edges are 150 apart, so no two rectangles
    // overlap. y alternates between 30 and 100, which keeps them off a common row, and arranging
    // has something to move.
    for (int i = 0; i < 5; ++i)
        nodes.insert(u"r%1"_s.arg(i), QJsonObject{{u"kind"_s, u"rect"_s},
                                                  {u"page"_s, u"p1"_s},
                                                  {u"x"_s, 40 + 150 * i},
                                                  {u"y"_s, 30 + 70 * (i % 2)},
                                                  {u"width"_s, 60 + 10 * i},
                                                  {u"height"_s, 40},
                                                  {u"order"_s, i + 1}});
    return nodes;
}

// Owns a model with p1 as its active page. Requests record the active page, so p1 is chosen before
// a test can make one.
struct Fixture {
    std::unique_ptr<EditorModel> model;

    explicit Fixture(const QJsonObject& nodes = table())
    {
        model = std::make_unique<EditorModel>(documentFile(nodes));
        model->choosePage(u"p1"_s, false);
    }

    // The state belongs to the model, so what the panel clears or keeps can be read here without
    // asking the panel.
    GridPlacementState& state() const { return featureState<GridPlacementState>(*model); }

    // An image request of `count` items, each with a wide thumbnail when `thumbnails`.
    std::shared_ptr<const GridPlacementRequest> images(int count, bool thumbnails = true) const
    {
        auto request = std::make_shared<GridPlacementRequest>();
        request->id = QUuid::createUuid();
        // The page is fixed when the request is made. Applying after the active page has changed
        // is refused.
        request->pageID = model->pageID();
        request->images = true;
        request->baseline = model->document();
        for (int i = 0; i < count; ++i) {
            const QString id = u"img-%1"_s.arg(i);
            // Each image is 400 by 100, the same 4:1 shape as its thumbnail, so the fitting works
            // on equal proportions in both.
            request->items.append(QJsonObject{{u"id"_s, id},
                                              {u"x"_s, 0},
                                              {u"y"_s, 0},
                                              {u"width"_s, 400},
                                              {u"height"_s, 100},
                                              {u"src"_s, u"asset:%1"_s.arg(i)},
                                              {u"naturalWidth"_s, 400},
                                              {u"naturalHeight"_s, 100},
                                              {u"name"_s, u"Photo %1"_s.arg(i)}});
            // Thumbnails are keyed by item id; a request made without them leaves the map empty.
            if (thumbnails) {
                // The solid red lets a test recognise the thumbnail in painted pixels.
                QImage thumbnail(40, 10, QImage::Format_ARGB32_Premultiplied);
                thumbnail.fill(QColor(200, 30, 30));
                request->thumbnails.insert(id, thumbnail);
            }
        }
        // Replaces whatever request was there before. The same pointer is returned, so tests can
        // check later whether the state still holds this very request.
        state().setGridRequest(request);
        return request;
    }

    // The arrangement of the given rectangles, as the inspector's button opens it.
    std::shared_ptr<const GridPlacementRequest> arrangement(std::initializer_list<const char*> names) const
    {
        // The arrangement is made from the selection, so selecting comes first. The result is read
        // back from the state, and callers assert that it isn't null before using it.
        model->select(ids(names));
        openGridArrangement(*model);
        return state().gridRequest();
    }
};

// The panel inside a dialog of its own, as the editor window shows it.
struct Sheet {
    // The panel is a child of the dialog and is deleted with it, so the plain pointer below is
    // valid for as long as the sheet lives.
    QDialog dialog;
    GridPlacementPanel* panel;

    Sheet(EditorModel* model, std::shared_ptr<const GridPlacementRequest> request)
    {
        auto* layout = new QVBoxLayout(&dialog);
        panel = new GridPlacementPanel(model, std::move(request), new QPushButton(u"?"_s), &dialog);
        layout->addWidget(panel);
        dialog.resize(700, 480);
        // open() returns at once, unlike exec(), so the test can go on driving the panel while the
        // dialog is showing.
        dialog.open();
        settle();
    }
};

// Keeps the cells' frames and leaves out their images, so two previews can be compared for
// geometry alone.
QList<QRectF> frames(const QList<GridPreviewGeometry::Cell>& cells)
{
    QList<QRectF> out;
    for (const auto& cell : cells)
        out.append(cell.frame);
    return out;
}

// An index past the last cell gives (0, 0), because Qt's JSON classes answer with undefined values
// and empty objects instead of failing.
QPointF cellOrigin(const QJsonObject& layout, int index)
{
    const QJsonObject cell = layout.value(u"cells").toArray().at(index).toObject();
    return {cell.value(u"x").toDouble(), cell.value(u"y").toDouble()};
}

} // namespace

TEST(GridPlacementPanel, OpensWithTheSettingsOfItsRequestAndPage)
{
    // The opening columns are the square root of the item count rounded up: 3 and 4 give 2, 5
    // gives 3, 10 gives 4. Rows are the count over the columns, rounded up, so 10 in 4 columns
    // take 3. The margin is 5 % of the page's shorter side, 30 for 1000 by 600, and the grid is
    // the page less two margins: 940 by 540.
    const struct Case {
        const char* label;
        int images; // 0: an arrangement of all five rectangles
        double pageWidth, pageHeight;
        int columns; // after opening, then after `setColumns` when it is set
        QString counts;
        // 0 leaves the columns as they opened and skips the last check.
        int setColumns;
        QString countsAfter;
        // These are zero for the arrangement, which has no size fields and whose branch does not
        // compare them.
        double gridWidth, gridHeight, margin;
    } cases[] = {
        {"three images", 3, 1000, 600, 2, u"3 items · 2 rows"_s, 3, u"3 items · 1 rows"_s, 940, 540, 30},
        {"five images", 5, 1000, 600, 3, u"5 items · 2 rows"_s, 0, {}, 940, 540, 30},
        {"ten images", 10, 1000, 600, 4, u"10 items · 3 rows"_s, 0, {}, 940, 540, 30},
        {"a tall page", 4, 400, 1200, 2, u"4 items · 2 rows"_s, 1, u"4 items · 4 rows"_s, 360, 1160, 20},
        {"an arrangement", 0, 1000, 600, 3, u"5 items · 2 rows"_s, 2, u"5 items · 3 rows"_s, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture fixture(table(c.pageWidth, c.pageHeight));
        const auto request = c.images ? fixture.images(c.images, false)
                                      : fixture.arrangement({"r0", "r1", "r2", "r3", "r4"});
        ASSERT_NE(request, nullptr);
        GridPlacementPanel panel(fixture.model.get(), request, nullptr);
        panel.resize(700, 480);
        EXPECT_EQ(panel.columns(), c.columns);
        EXPECT_EQ(panel.columnsBox()->value(), c.columns);
        EXPECT_EQ(panel.columnsBox()->text(), u"Columns: %1"_s.arg(c.columns));
        EXPECT_EQ(panel.counts()->text(), c.counts);
        EXPECT_EQ(panel.gapX(), 16);
        EXPECT_EQ(panel.gapY(), 16);
        EXPECT_EQ(panel.fit(), u"cover");
        EXPECT_TRUE(panel.applyError().isEmpty());
        // isHidden() tells whether the label itself was hidden. isVisible() would be false in any
        // case, as this panel is never shown.
        EXPECT_TRUE(panel.errorLabel()->isHidden());
        // An assertion, not an expectation, as the layout is dereferenced below.
        ASSERT_TRUE(panel.layout()) << panel.layoutError().toStdString();
        EXPECT_EQ(panel.preview()->painted().size(), request->items.size());
        EXPECT_TRUE(panel.applyButton()->isEnabled());
        if (c.images) {
            EXPECT_EQ(panel.title()->text(), u"Place Image Grid");
            EXPECT_EQ(panel.applyButton()->text(), u"Place Images");
            EXPECT_EQ(panel.gridWidth(), c.gridWidth);
            EXPECT_EQ(panel.gridHeight(), c.gridHeight);
            const QJsonObject options = panel.options();
            EXPECT_EQ(options.value(u"mode"), u"place"_s);
            EXPECT_EQ(options.value(u"x").toDouble(), c.margin);
            EXPECT_EQ(options.value(u"y").toDouble(), c.margin);
            // The engine fills the grid's rectangle from the margin.
            EXPECT_EQ(cellOrigin(*panel.layout(), 0), QPointF(c.margin, c.margin));
            ASSERT_NE(panel.widthField(), nullptr);
            ASSERT_NE(panel.fitting(), nullptr);
            EXPECT_EQ(panel.fitting()->currentText(), u"Fill frames · crop");
            EXPECT_EQ(panel.note(), nullptr);
        } else {
            EXPECT_EQ(panel.title()->text(), u"Arrange in Grid");
            EXPECT_EQ(panel.applyButton()->text(), u"Arrange");
            EXPECT_EQ(panel.widthField(), nullptr);
            EXPECT_EQ(panel.heightField(), nullptr);
            EXPECT_EQ(panel.fitting(), nullptr);
            ASSERT_NE(panel.note(), nullptr);
            EXPECT_EQ(panel.note()->text(), u"Keeps object sizes, text formatting and groups intact.");
            // An arrangement is marked by the lack of a mode; placing images sets it to place.
            EXPECT_FALSE(panel.options().contains(u"mode"));
            // Without thumbnails every cell shows its number.
            const auto cells = panel.preview()->painted();
            for (qsizetype i = 0; i < cells.size(); ++i) {
                EXPECT_TRUE(cells[i].image.isEmpty());
                EXPECT_EQ(cells[i].number, i + 1);
            }
        }
        if (c.setColumns) {
            // Goes through the spin box, so the path from the control to the panel's columns and
            // counts is tested. Five items in 2 columns make 3 rows.
            panel.columnsBox()->setValue(c.setColumns);
            EXPECT_EQ(panel.columns(), c.setColumns);
            EXPECT_EQ(panel.counts()->text(), c.countsAfter);
        }
    }
}

TEST(GridPlacementPanel, TheColumnBoxStopsAtOneAndAtTheItemCount)
{
    Fixture fixture;
    GridPlacementPanel panel(fixture.model.get(), fixture.images(3), nullptr);
    QSpinBox* box = panel.columnsBox();
    EXPECT_EQ(box->minimum(), 1);
    EXPECT_EQ(box->maximum(), 3);
    // Three images open with 2 columns, so five steps in either direction run well past both
    // limits.
    for (int i = 0; i < 5; ++i)
        box->stepUp();
    EXPECT_EQ(panel.columns(), 3);
    for (int i = 0; i < 5; ++i)
        box->stepDown();
    EXPECT_EQ(panel.columns(), 1);
    // A value set in code is clamped like one from the box, and the box shows the clamped 3, not
    // the 9.
    panel.setColumns(9);
    EXPECT_EQ(panel.columns(), 3);
    EXPECT_EQ(box->value(), 3);
    panel.setColumns(-2);
    EXPECT_EQ(panel.columns(), 1);
    EXPECT_EQ(panel.options().value(u"columns").toInt(), 1);
}

TEST(GridPlacementPanel, TheFittingMovesThumbnailsButNotCells)
{
    Fixture fixture;
    GridPlacementPanel panel(fixture.model.get(), fixture.images(4), nullptr);
    panel.resize(700, 480);
    panel.show();
    settle();
    // Taken after the panel has settled, so the count compared at the end holds nothing from
    // opening.
    const int asked = panel.layoutsAsked();
    const auto cover = panel.preview()->painted();
    // Looks the entry up by its data, because the visible text is a description such as "Fill
    // frames · crop".
    panel.fitting()->setCurrentIndex(panel.fitting()->findData(u"contain"_s));
    EXPECT_EQ(panel.fit(), u"contain");
    const auto contain = panel.preview()->painted();
    ASSERT_EQ(cover.size(), 4);
    EXPECT_EQ(frames(cover), frames(contain));
    // In page units a cell is (940 - 16) / 2 = 462 wide and (540 - 16) / 2 = 262 high. A 4:1
    // thumbnail covers it at 1048 by 262 and fits inside it at 462 by 115.5.
    for (qsizetype i = 0; i < cover.size(); ++i) {
        // Wide thumbnails in tall cells: covering overflows the sides, fitting leaves room above and below.
        // Within rounding: the covering thumbnail meets the cell's top and bottom edges.
        constexpr double e = 1e-6;
        EXPECT_TRUE(cover[i].image.adjusted(-e, -e, e, e).contains(cover[i].frame)) << i;
        EXPECT_GT(cover[i].image.width(), cover[i].frame.width()) << i;
        EXPECT_TRUE(cover[i].frame.adjusted(-e, -e, e, e).contains(contain[i].image)) << i;
        EXPECT_LT(contain[i].image.height(), contain[i].frame.height()) << i;
        EXPECT_EQ(contain[i].image.center(), cover[i].frame.center()) << i;
    }
    EXPECT_EQ(panel.layoutsAsked(), asked) << "the fitting is not part of the engine's layout";

    // As painted: the cell's top edge region shows the thumbnail only when covering.
    const QRectF frame = contain[0].frame;
    // The point lies halfway between the cell's top edge and the top of the fitted thumbnail:
    // inside the cell in both modes, but on the thumbnail only when it covers.
    const QPoint probe =
        QPointF(frame.center().x(), frame.top() + (contain[0].image.top() - frame.top()) / 2).toPoint();
    const auto red = [&] {
        // Renders the widget afresh on each call, so the check sees what is really painted, not
        // the stored geometry.
        const QImage shot = panel.preview()->grab().toImage();
        const QColor colour = shot.pixelColor(probe);
        return colour.red() > 150 && colour.green() < 80;
    };
    EXPECT_FALSE(red());
    // Now the other way round: set in code, and the combo box has to follow.
    panel.setFit(u"cover"_s);
    EXPECT_EQ(panel.fitting()->currentData().toString(), u"cover");
    EXPECT_TRUE(red());
}

TEST(GridPlacementPanel, TheEngineRefusesUnusableSettingsUntilTheyAreMended)
{
    Fixture fixture;
    Sheet sheet(fixture.model.get(), fixture.images(3));
    GridPlacementPanel& panel = *sheet.panel;
    ASSERT_TRUE(panel.layout());
    const int before = panel.layoutsAsked();
    // The field lets -5 through unclamped; it is the engine that refuses it. The panel therefore
    // keeps the typed value and shows the engine's message.
    type(panel.widthField()->editor(), u"-5"_s);
    EXPECT_EQ(panel.gridWidth(), -5);
    EXPECT_GT(panel.layoutsAsked(), before);
    EXPECT_FALSE(panel.layout());
    EXPECT_EQ(panel.layoutError(), u"Choose a grid size and gaps that leave room for every cell.");
    EXPECT_EQ(panel.errorLabel()->text(), panel.layoutError());
    EXPECT_FALSE(panel.errorLabel()->isHidden());
    EXPECT_EQ(panel.errorLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(panel.applyButton()->isEnabled());
    // No layout, no cells: the former preview must not linger beside the error.
    EXPECT_TRUE(panel.preview()->painted().isEmpty());
    EXPECT_TRUE(sheet.dialog.isVisible()) << "Return in a field does not close a sheet that cannot apply";
    EXPECT_NE(fixture.state().gridRequest(), nullptr);

    // Setting a usable width in code also rewrites the field, clears the error and enables
    // applying, without reopening the sheet.
    panel.setGridWidth(600);
    EXPECT_TRUE(panel.layout());
    EXPECT_EQ(panel.widthField()->editor()->text(), u"600");
    EXPECT_TRUE(panel.errorLabel()->isHidden());
    EXPECT_TRUE(panel.applyButton()->isEnabled());
    EXPECT_EQ(panel.preview()->painted().size(), 3);
}

TEST(GridPlacementPanel, ThePreviewFollowsEditsAndThePageButNotPaints)
{
    Fixture fixture;
    GridPlacementPanel panel(fixture.model.get(), fixture.images(4), nullptr);
    panel.resize(700, 480);
    panel.show();
    settle();
    ASSERT_TRUE(panel.layout());
    // With the opening gap of 16 a cell is (940 - 16) / 2 = 462 wide, so the second one starts at
    // 30 + 462 + 16 = 508. A gap of 100 moves it to 550.
    const QPointF second = cellOrigin(*panel.layout(), 1);
    panel.setGapX(100);
    ASSERT_TRUE(panel.layout());
    // Two columns across 940: each (940 - 100) / 2 wide, the second starting a gap after the first.
    EXPECT_EQ(cellOrigin(*panel.layout(), 1), QPointF(30 + 420 + 100, 30));
    EXPECT_NE(cellOrigin(*panel.layout(), 1), second);
    EXPECT_EQ(panel.gapXField()->editor()->text(), u"100");

    // Painting has to draw from the layout at hand. Asking the engine on each repaint would raise
    // this count.
    const int asked = panel.layoutsAsked();
    for (int i = 0; i < 3; ++i)
        panel.preview()->repaint();
    EXPECT_EQ(panel.layoutsAsked(), asked);

    // Another page, another margin: the grid starts 5 % of 1000 in.
    fixture.model->choosePage(u"p2"_s, false);
    ASSERT_TRUE(panel.layout());
    EXPECT_EQ(cellOrigin(*panel.layout(), 0), QPointF(50, 50));
    EXPECT_EQ(panel.gridWidth(), 940) << "the typed size stays";
}

TEST(GridPlacementPanel, AReadOnlyDocumentDrawsThePreviewButCannotApply)
{
    Fixture fixture;
    // The request is made while the document can still be edited; the viewer role comes
    // afterwards.
    const auto request = fixture.images(3);
    fixture.model->setLive(std::make_shared<RoleConnection>(u"viewer"_s));
    ASSERT_TRUE(fixture.model->readOnly());
    GridPlacementPanel panel(fixture.model.get(), request, nullptr);
    panel.resize(700, 480);
    EXPECT_EQ(panel.preview()->painted().size(), 3);
    EXPECT_FALSE(panel.applyButton()->isEnabled());
    // Called directly, past the disabled button: apply() has to refuse by itself, leaving the very
    // same request in place.
    panel.apply();
    EXPECT_EQ(fixture.state().gridRequest(), request);
    // Ending the live connection makes the document editable again, and the open panel must notice
    // without being rebuilt.
    fixture.model->setLive(nullptr);
    EXPECT_TRUE(panel.applyButton()->isEnabled());
}

TEST(GridPlacementPanel, ArrangingIsOneUndoStepAndClosesTheSheet)
{
    Fixture fixture;
    const NodeTable before = fixture.model->document();
    const auto request = fixture.arrangement({"r0", "r1", "r2", "r3", "r4"});
    ASSERT_NE(request, nullptr);
    Sheet sheet(fixture.model.get(), request);
    GridPlacementPanel& panel = *sheet.panel;
    panel.columnsBox()->setValue(2);
    ASSERT_TRUE(panel.layout());
    // A copy, because applying closes the sheet and the positions are compared with the document
    // afterwards.
    const QJsonObject layout = *panel.layout();
    // Return reaches the default button.
    QTest::keyClick(&sheet.dialog, Qt::Key_Return);
    settle();
    EXPECT_FALSE(sheet.dialog.isVisible());
    EXPECT_EQ(sheet.dialog.result(), QDialog::Accepted);
    EXPECT_EQ(fixture.state().gridRequest(), nullptr);
    EXPECT_EQ(fixture.model->undoLabel(), u"Arrange in grid");
    const QJsonArray cells = layout.value(u"cells").toArray();
    ASSERT_EQ(cells.size(), 5);
    for (const QJsonValue& value : cells) {
        const QJsonObject cell = value.toObject();
        // Cells carry the ids of the nodes they place, so each node is looked up by id and not by
        // its place in the list.
        const QJsonObject node = fixture.model->document().value(cell.value(u"id").toString()).toObject();
        EXPECT_EQ(node.value(u"x").toDouble(), cell.value(u"x").toDouble());
        EXPECT_EQ(node.value(u"y").toDouble(), cell.value(u"y").toDouble());
    }
    // A single undo has to bring back the whole table, which shows that the five moves were stored
    // as one step.
    fixture.model->undo();
    EXPECT_EQ(fixture.model->document(), before);
}

TEST(GridPlacementPanel, AFailedApplyStaysInRedUntilCancelled)
{
    Fixture fixture;
    const NodeTable before = fixture.model->document();
    Sheet sheet(fixture.model.get(), fixture.images(3));
    GridPlacementPanel& panel = *sheet.panel;
    // The request was made for p1. The button stays enabled after the switch, since the mismatch
    // is found when applying.
    fixture.model->choosePage(u"p2"_s, false);
    ASSERT_TRUE(panel.applyButton()->isEnabled());
    panel.applyButton()->click();
    const QString message = u"The active page changed. Reopen the grid to continue."_s;
    EXPECT_EQ(panel.applyError(), message);
    EXPECT_EQ(panel.errorLabel()->text(), message);
    EXPECT_FALSE(panel.errorLabel()->isHidden());
    EXPECT_TRUE(sheet.dialog.isVisible());
    EXPECT_NE(fixture.state().gridRequest(), nullptr);
    // The failure outlasts edits the engine accepts and refuses alike.
    panel.setGapY(4);
    EXPECT_EQ(panel.errorLabel()->text(), message);
    // The engine refuses this height, yet the label keeps the apply failure, which takes
    // precedence over a layout error. The button still goes by the layout and is disabled.
    panel.setGridHeight(-1);
    EXPECT_EQ(panel.errorLabel()->text(), message);
    EXPECT_FALSE(panel.applyButton()->isEnabled());
    EXPECT_EQ(fixture.model->document(), before);

    // Escape clicks Cancel the way a shortcut clicks a button: shown pressed for a moment.
    QTest::keyClick(&sheet.dialog, Qt::Key_Escape);
    // The click finishes a moment later in the event loop, so the test waits up to two seconds
    // instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.dialog.isVisible(); }, 2000));
    EXPECT_EQ(fixture.state().gridRequest(), nullptr);
    EXPECT_EQ(fixture.model->document(), before);
}

TEST(GridPlacementPanel, CancelLeavesANewerRequestAlone)
{
    Fixture fixture;
    const auto first = fixture.images(2);
    GridPlacementPanel panel(fixture.model.get(), first, nullptr);
    // Replaces the first request in the state while the first panel is still open. Cancelling that
    // panel may clear just its own request; otherwise it would close the newer one as well.
    const auto second = fixture.images(3);
    panel.cancelButton()->click();
    EXPECT_EQ(fixture.state().gridRequest(), second);
}
