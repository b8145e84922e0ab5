// The "Corners" section driven offscreen on a real model.
#include "inspector/CornerRadiusControls.h"

#include "InspectorFixtures.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Every rect has a different radius, so a value read back tells which node it came from. The
// shortest side of "a" and "b" together is 40, which sets the limit for that pair.
const char* kLayers = R"({
  "a": {"kind": "rect", "width": 40, "height": 100, "radius": 4},
  "b": {"kind": "rect", "width": 200, "height": 80, "radius": 9},
  "c": {"kind": "rect", "width": 100, "height": 100, "radius": 12},
  "d": {"kind": "rect", "width": 100, "height": 100, "radius": 5},
  "e": {"kind": "ellipse", "width": 10, "height": 10}
})";

QStringList titles(const CornerRadiusControls& controls)
{
    QStringList out;
    // Hidden fields are found as well, so a list holding just "Radius" shows that no corner fields
    // exist in linked mode.
    for (NumericField* field : controls.findChildren<NumericField*>())
        out << field->options().title;
    return out;
}

// Look the field up again after a refresh(), since the set of fields changes between linked and
// independent corners. An unknown title gives null, which the callers here do not check for.
NumericField* field(const CornerRadiusControls& controls, const QString& title)
{
    for (NumericField* f : controls.findChildren<NumericField*>())
        if (f->options().title == title)
            return f;
    return nullptr;
}

} // namespace

TEST(CornerRadiusControls, LinkedIndependentMixedAndLimit)
{
    EditorModel model(pageDocument(kLayers));
    model.select(ids({"c"}));
    CornerRadiusControls controls(&model);
    controls.show();
    // The tests call refresh() by hand after each change of selection before they read the fields.
    controls.refresh();
    EXPECT_FALSE(controls.independentSwitch()->isChecked());
    EXPECT_EQ(titles(controls), QStringList{QStringLiteral("Radius")});
    EXPECT_EQ(field(controls, QStringLiteral("Radius"))->editor()->text(), QStringLiteral("12"));

    // Two radii: the first id's radius, marked mixed; a typed one sets both in one step.
    model.select(ids({"a", "b"}));
    controls.refresh();
    EXPECT_EQ(CornerRadius::value(model, {}, std::nullopt), 4);
    EXPECT_TRUE(CornerRadius::mixed(model, {}, std::nullopt));
    EXPECT_FALSE(CornerRadius::mixed(model, NodeValues{{QStringLiteral("a"), json(R"({"radius": 7})")}}, std::nullopt))
        << "no mixed mark while a preview is held";
    // The held preview of 7 wins over the stored 4 of "a".
    EXPECT_EQ(CornerRadius::value(model, NodeValues{{QStringLiteral("a"), json(R"({"radius": 7})")}}, std::nullopt), 7);
    EXPECT_EQ(CornerRadius::summary(model).limit, 20) << "half the smallest side";
    // The slider takes its upper end from the same limit: 40 / 2 = 20, although "b" alone would
    // allow 40.
    EXPECT_EQ(field(controls, QStringLiteral("Radius"))->sliderRange(), (ValueRange{0, 20}));
    QLineEdit* editor = field(controls, QStringLiteral("Radius"))->editor();
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("6"));
    // Return commits the typed text; the stored values are read only after it.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(storedValue(model, "a", "radius").toDouble(), 6);
    EXPECT_EQ(storedValue(model, "b", "radius").toDouble(), 6);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Change corner radius"));
    model.undo();
    EXPECT_EQ(storedValue(model, "a", "radius").toDouble(), 4) << "one undo step";
    EXPECT_EQ(storedValue(model, "b", "radius").toDouble(), 9);

    // Independent corners: four fields of the old radius.
    model.select(ids({"d"}));
    controls.refresh();
    // The click writes independentCorners to the node, and the refresh() after it swaps the single
    // field for four.
    controls.independentSwitch()->click();
    controls.refresh();
    EXPECT_EQ(storedValue(model, "d", "independentCorners"), QJsonValue(true));
    EXPECT_EQ(titles(controls), (QStringList{QStringLiteral("Top left"), QStringLiteral("Top right"),
                                             QStringLiteral("Bottom right"), QStringLiteral("Bottom left")}));
    EXPECT_EQ(field(controls, QStringLiteral("Bottom left"))->editor()->text(), QStringLiteral("5"));

    // Shapes without corners.
    model.select(ids({"e"}));
    EXPECT_FALSE(CornerRadius::summary(model).any);
    // With no cornered shape selected the value falls back to 0 rather than keeping the 5 of the
    // previous selection. These functions read the model directly, so no refresh() is needed.
    EXPECT_EQ(CornerRadius::value(model, {}, std::nullopt), 0);
}
