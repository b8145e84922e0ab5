/*
 * Checks three pieces of the editor's interface against real widgets: the inspector's form
 * sections, the alignment buttons and the document view menu. The alignment and menu tests build
 * an EditorModel from a small document, act through the control as a user would, then read the
 * result back from the model. They also go the other way, changing selection, role or view mode on
 * the model and checking that the control follows. Some of those changes reach the control only
 * after a refresh() or the menu's aboutToShow signal.
 */
#include "app/InspectorForm.h"

#include "AppTestSupport.h"
#include "app/DocumentViewMenu.h"
#include "inspector/InspectorEnvironment.h"

#include <QAction>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Reads a layer's x from the stored document rather than from the control. A missing layer or
// field reads as 0, because Qt's JSON accessors fall back to defaults.
double x(EditorModel& model, const char* id)
{
    return model.document().value(QLatin1StringView(id)).toObject().value(QLatin1StringView("x")).toDouble();
}

} // namespace

TEST(InspectorForm, SectionsShowOnlyTheHeadersAndFootersTheyHave)
{
    InspectorForm form;
    // No header and no footer: this section must add no label at all, not even an empty one.
    InspectorFormRows* plain = form.addSection(QString());
    InspectorFormRows* titled = form.addSection(QStringLiteral("Position"), QStringLiteral("In page units."));
    auto* field = new QLineEdit;
    titled->addRow(QStringLiteral("X"), field);
    plain->addRow(QString(), new QLineEdit);
    EXPECT_EQ(form.sectionCount(), 2);
    QStringList texts;
    for (QLabel* label : form.widget()->findChildren<QLabel*>())
        texts.append(label->text());
    // Sorted because the test is about which labels exist, not the order in which findChildren
    // returns them.
    texts.sort();
    // The row label, the header and the footer; the plain section adds no label.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("In page units."), QStringLiteral("Position"), QStringLiteral("X")}));
    // The mask drops the vertical flags, so only the horizontal part is compared.
    EXPECT_EQ(titled->form()->labelAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // The field was never marked compact itself; it becomes so by sitting in the form. The
    // free-standing field below shows that this is not the default.
    EXPECT_TRUE(InspectorEnvironment::compact(field));
    QLineEdit outside;
    EXPECT_FALSE(InspectorEnvironment::compact(&outside));
}

TEST(AlignmentControl, AlignsTheSelectionToEachOtherOrToThePageAndNeverStaysSelected)
{
    EditorModel model(documentFile(kTwoPages));
    model.select(IdSet{QStringLiteral("a"), QStringLiteral("b")});
    AlignmentControl control(&model, false);
    EXPECT_EQ(control.accessibleName(), QStringLiteral("Align layers"));
    EXPECT_TRUE(control.isEnabled());
    QStringList tips;
    // The index order is part of the contract: segments 0 to 2 align horizontally, 3 to 5
    // vertically, and align() takes the same numbers.
    for (int i = 0; i < 6; ++i) {
        tips.append(control.segment(i)->toolTip());
        EXPECT_EQ(control.segment(i)->width(), AlignmentControl::kSegmentWidth);
    }
    EXPECT_EQ(tips, (QStringList{QStringLiteral("Align left"), QStringLiteral("Align horizontal centres"),
                                 QStringLiteral("Align right"), QStringLiteral("Align top"),
                                 QStringLiteral("Align vertical centres"), QStringLiteral("Align bottom")}));
    // Not yet aligning to the page, so the target is the selection's own left edge at 10, and `b`
    // moves there.
    control.segment(0)->click();
    EXPECT_EQ(x(model, "b"), 10);
    // The segments are momentary actions, so none may stay checked after a click.
    EXPECT_FALSE(control.segment(0)->isChecked());
    // From here on the page's edges are the target: the left edge is 0, so both layers leave 10.
    control.setToPage(true);
    control.segment(0)->click();
    EXPECT_EQ(x(model, "a"), 0);
    EXPECT_EQ(x(model, "b"), 0);
    // Each layer's x is 200 minus its width: 150 for `a`, which is 50 wide, and 170 for `b`, which
    // is 30 wide.
    control.segment(2)->click(); // right edge of the 200-wide page
    EXPECT_EQ(x(model, "a"), 150);
    EXPECT_EQ(x(model, "b"), 170);
    // One past the last index, 5; the call must leave the layers where they are.
    control.align(6); // not a segment
    EXPECT_EQ(x(model, "a"), 150);
}

TEST(AlignmentControl, IsDisabledWithoutAnEditableSelectionOrOnAReadOnlyDocument)
{
    // `a` is locked and `b` is not, so selecting one or the other shows whether a selection counts
    // as editable.
    EditorModel model(documentFile(R"({
      "p1": {"kind": "page", "width": 200, "height": 100, "order": 0},
      "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 5, "height": 5, "order": 1, "locked": true},
      "b": {"kind": "rect", "page": "p1", "x": 30, "y": 10, "width": 5, "height": 5, "order": 2}})"));
    AlignmentControl control(&model, false);
    // The control already exists, so these checks also show that it follows selection changes
    // without a refresh() call.
    model.select(IdSet{});
    EXPECT_FALSE(control.isEnabled());
    model.select(IdSet{QStringLiteral("a")});
    EXPECT_FALSE(control.isEnabled());
    model.select(IdSet{QStringLiteral("b")});
    EXPECT_TRUE(control.isEnabled());
    // `b` is still selected and unlocked, so the viewer role alone must turn the control off.
    // Unlike a selection change, the new connection is followed by an explicit refresh().
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    model.setLive(viewer);
    control.refresh();
    EXPECT_FALSE(control.isEnabled());
}

TEST(DocumentViewMenu, OffersTheThreeViewsAndMarksTheCurrentOne)
{
    EditorModel model(documentFile(kTwoPages));
    QMenu menu;
    addDocumentViewItems(&menu, &model);
    QStringList titles;
    for (QAction* item : menu.actions())
        titles.append(item->text());
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Canvas"), QStringLiteral("Single Page"), QStringLiteral("Facing Pages")}));
    EXPECT_TRUE(menu.actions().at(0)->isChecked());
    // Read before the trigger, because the model only counts requests: choosing a view must ask
    // for exactly one new fit.
    const int fit = model.fitAllRequest();
    menu.actions().at(2)->trigger();
    EXPECT_EQ(model.documentViewMode(), DocumentViewMode::facing);
    EXPECT_EQ(model.fitAllRequest(), fit + 1);
    // Changes the view behind the menu's back. The menu is never really opened here, so
    // aboutToShow is emitted by hand to have the check marks brought up to date.
    model.setDocumentView(DocumentViewMode::single);
    Q_EMIT menu.aboutToShow();
    EXPECT_TRUE(menu.actions().at(1)->isChecked());
    EXPECT_FALSE(menu.actions().at(2)->isChecked());
}
