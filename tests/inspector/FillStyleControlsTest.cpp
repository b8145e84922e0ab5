// The fill section driven offscreen on a real model.
#include "inspector/FillStyleControls.h"

#include "InspectorFixtures.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorRows.h"
#include "inspector/NumericField.h"
#include "inspector/StrokeStyleControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Absent keys matter here: "plain" has no fill, so its button shows the default colour, and
// "path1" has no fillRule, in contrast to "path2". "off" differs from "plain" in both colour and
// fillEnabled, which makes the pair mixed.
const char* kLayers = R"({
  "plain": {"kind": "rect", "width": 10, "height": 10},
  "off": {"kind": "rect", "width": 10, "height": 10, "fillEnabled": false, "fill": "#FF0000"},
  "linear": {"kind": "rect", "width": 10, "height": 10, "gradientType": "linear"},
  "radial": {"kind": "ellipse", "width": 10, "height": 10, "gradientType": "radial"},
  "path1": {"kind": "path", "path": "M 0 0 L 10 0 L 10 10 Z", "width": 10, "height": 10},
  "path2": {"kind": "path", "path": "M 0 0 L 10 0 L 10 10 Z", "width": 10, "height": 10, "fillRule": "nonzero"}
})";

void type(QWidget* field, const char* text)
{
    // The cast is unchecked, so the control passed in must be a NumericField. Selecting all first
    // makes the text replace the old value, and Return commits it.
    QLineEdit* editor = static_cast<NumericField*>(field)->editor();
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromLatin1(text));
    QTest::keyClick(editor, Qt::Key_Return);
}

} // namespace

// The view is never refreshed by hand: it has to follow each model.select() on its own, within the
// call.
TEST(FillStyleControls, SelectionAndPage)
{
    EditorModel model(pageDocument(kLayers));
    model.select(ids({"plain"}));
    FillStyleControlsView view(&model, false);
    view.show();
    EXPECT_TRUE(view.section()->toggle()->isChecked());
    EXPECT_TRUE(view.section()->expanded());
    EXPECT_EQ(view.findChild<QPushButton*>()->text(), QStringLiteral("#203B30"));
    EXPECT_TRUE(view.control(QStringLiteral("Mixed colours"))->isHidden());

    model.select(ids({"plain", "off"}));
    EXPECT_FALSE(view.control(QStringLiteral("Mixed colours"))->isHidden());
    // One of the two fills is on and the other off. The click switches both off rather than
    // inverting each, which would have turned "off" on.
    view.section()->toggle()->click();
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Toggle fill"));
    EXPECT_EQ(storedValue(model, "off", "fillEnabled"), QJsonValue(false));
    EXPECT_EQ(storedValue(model, "plain", "fillEnabled"), QJsonValue(false));

    // The page's background, with nothing selected.
    model.select(IdSet{});
    // The second argument makes this view edit the page. The first view stays alive beside it and
    // must hide itself once the selection is empty.
    FillStyleControlsView page(&model, true);
    page.show();
    EXPECT_FALSE(page.isHidden());
    EXPECT_EQ(page.findChild<QPushButton*>()->text(), QStringLiteral("#FFFFFF"));
    EXPECT_TRUE(view.isHidden()) << "no fill targets";
}

TEST(FillStyleControls, GradientAndRuleControls)
{
    EditorModel model(pageDocument(kLayers));
    model.select(ids({"linear"}));
    FillStyleControlsView view(&model, false);
    view.show();
    EXPECT_TRUE(view.control(QStringLiteral("Colour"))->isHidden());
    EXPECT_FALSE(view.control(QStringLiteral("Stops"))->isHidden());
    EXPECT_FALSE(view.control(QStringLiteral("Angle"))->isHidden());
    static_cast<InspectorDisclosure*>(view.control(QStringLiteral("Position and size")))->setExpanded(true);
    type(view.control(QStringLiteral("Size")), "150");
    // The field shows percent while the node stores a factor: 150 becomes 1.5, and 25 for X
    // becomes 0.25.
    EXPECT_EQ(storedValue(model, "linear", "gradientScale").toDouble(), 1.5);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Resize gradient"));
    type(view.control(QStringLiteral("X")), "25");
    EXPECT_EQ(storedValue(model, "linear", "gradientCenterX").toDouble(), 0.25);
    static_cast<QPushButton*>(view.control(QStringLiteral("Reset Gradient Position")))->click();
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Reset gradient position"));
    // Undoes the 1.5 typed above, so the reset covers the size as well as the position its button
    // names.
    EXPECT_EQ(storedValue(model, "linear", "gradientScale"), QJsonValue(1));

    model.select(ids({"radial"}));
    EXPECT_TRUE(view.control(QStringLiteral("Angle"))->isHidden());
    EXPECT_TRUE(view.control(QStringLiteral("Fill rule"))->isHidden());

    // One target that is not a path is enough to hide the rule, even though "path1" alone would
    // have one.
    model.select(ids({"path1", "plain"}));
    EXPECT_TRUE(view.control(QStringLiteral("Fill rule"))->isHidden());
    model.select(ids({"path2"}));
    auto* rule = static_cast<InspectorDisclosure*>(view.control(QStringLiteral("Fill rule")));
    EXPECT_FALSE(rule->isHidden());
    EXPECT_TRUE(rule->expanded()) << "a non-zero rule opens the group";
}

TEST(FillStyleControls, TheGradientButtonStartsAndEndsEditingOnTheCanvas)
{
    EditorModel model(pageDocument(kLayers));
    model.select(ids({"linear"}));
    FillStyleControlsView view(&model, false);
    view.show();
    auto* button = static_cast<QPushButton*>(view.control(QStringLiteral("Edit gradient")));
    // isVisibleTo() asks whether the button would show if the view did, so a hidden parent group
    // counts as well as the button's own flag.
    ASSERT_TRUE(button->isVisibleTo(&view));
    EXPECT_EQ(button->text(), QStringLiteral("Edit Gradient on Canvas…"));
    button->click();
    EXPECT_EQ(model.editingGradientID(), QStringLiteral("linear"));
    EXPECT_EQ(button->text(), QStringLiteral("Done editing gradient"));
    button->click();
    EXPECT_FALSE(model.editingGradientID());
    EXPECT_EQ(button->text(), QStringLiteral("Edit Gradient on Canvas…"));

    // A gradient being edited elsewhere gives way to this one.
    model.setEditingGradientID(QStringLiteral("radial"));
    EXPECT_EQ(button->text(), QStringLiteral("Edit Gradient on Canvas…"));
    button->click();
    EXPECT_EQ(model.editingGradientID(), QStringLiteral("linear"));

    model.select(ids({"linear", "radial"}));
    EXPECT_FALSE(button->isVisibleTo(&view)) << "one target only";
    model.select(ids({"plain"}));
    EXPECT_FALSE(button->isVisibleTo(&view)) << "a plain fill";
}

TEST(FillStyleControls, ChoosingAGradientForOneTargetStartsEditingIt)
{
    // Each pass builds a fresh model, so the gradient set in the first cannot leak into the
    // second.
    for (const bool one : {true, false}) {
        EditorModel model(pageDocument(kLayers));
        model.select(one ? ids({"plain"}) : ids({"plain", "path1"}));
        FillStyleControlsView view(&model, false);
        view.show();
        QComboBox* picker = static_cast<InspectorMenu*>(view.control(QStringLiteral("Type")))->picker();
        // QComboBox sends activated() only for a user's choice, not for setCurrentIndex(), so the
        // signal is emitted directly. The index is looked up by the item's data, not by its
        // visible text.
        Q_EMIT picker->activated(picker->findData(QStringLiteral("radial")));
        EXPECT_EQ(storedValue(model, "plain", "gradientType"), QJsonValue(QStringLiteral("radial")));
        // Both selections get the gradient type, but editing on the canvas starts only with a
        // single target.
        EXPECT_EQ(model.editingGradientID().has_value(), one);
    }
}
