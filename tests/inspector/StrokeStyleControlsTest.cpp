// The stroke section driven offscreen on a real model.
#include "inspector/StrokeStyleControls.h"

#include "InspectorFixtures.h"
#include "inspector/NumericField.h"
#include "inspector/PaintControls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// The model is declared before the view because the view is built with its address and must be
// destroyed first.
struct Fixture {
    explicit Fixture(const char* layers) : model(pageDocument(layers)), view(&model, StrokeControls::defaultKinds())
    {
        view.show();
    }
    // Reads the row's own hidden state, so a folded section around it makes no difference. The
    // title must name an existing control, as the result is dereferenced unchecked.
    bool shown(const char* title) { return !view.control(QString::fromLatin1(title))->isHidden(); }
    EditorModel model;
    StrokeStyleControlsView view;
};

} // namespace

TEST(StrokeStyleControls, ToggleFoldsAndRestoresWidths)
{
    Fixture f(R"({"r": {"kind": "rect", "width": 10, "height": 10},
                  "w": {"kind": "rect", "width": 10, "height": 10, "strokeWidth": 4}})");
    f.model.select(ids({"r"}));
    PaintInspectorSection* section = f.view.section();
    EXPECT_FALSE(section->toggle()->isChecked());
    EXPECT_FALSE(section->expanded());
    EXPECT_FALSE(section->content()->isEnabled());
    section->toggle()->click();
    EXPECT_EQ(f.model.undoLabel(), QStringLiteral("Toggle stroke"));
    // "r" has no strokeWidth, so it starts switched off and gets 1 when switched on.
    EXPECT_EQ(storedValue(f.model, "r", "strokeWidth").toDouble(), 1);
    EXPECT_TRUE(section->expanded());

    f.model.select(ids({"w"}));
    section->toggle()->click();
    EXPECT_EQ(storedValue(f.model, "w", "strokeWidth"), QJsonValue(0));
    EXPECT_FALSE(section->expanded());
    section->toggle()->click();
    // The earlier width returns, not the 1 that "r" was given.
    EXPECT_EQ(storedValue(f.model, "w", "strokeWidth").toDouble(), 4);
}

TEST(StrokeStyleControls, RowsFollowStyleJoinAndPath)
{
    Fixture f(R"({"dashed": {"kind": "rect", "width": 10, "height": 10, "strokeWidth": 2, "strokeDash": 10},
                  "dotted": {"kind": "rect", "width": 10, "height": 10, "strokeWidth": 2, "strokeStyle": "dotted"},
                  "custom": {"kind": "rect", "width": 10, "height": 10, "strokeWidth": 2, "strokeStyle": "custom",
                             "strokeJoin": "round"},
                  "open": {"kind": "path", "path": "M 0 0 L 10 0", "width": 10, "height": 10, "strokeWidth": 1}})");
    // This layer has no strokeStyle; its strokeDash alone makes it count as dashed.
    f.model.select(ids({"dashed"}));
    EXPECT_TRUE(f.shown("Dash") && f.shown("Gap") && f.shown("Offset") && f.shown("Preview"));
    EXPECT_FALSE(f.shown("Pattern"));
    // The gap drawn: a set dash without a gap draws gaps as long.
    EXPECT_EQ(static_cast<NumericField*>(f.view.control(QStringLiteral("Gap")))->editor()->text(),
              QStringLiteral("10"));
    EXPECT_TRUE(f.view.control(QStringLiteral("Line cap"))->isEnabled());
    EXPECT_TRUE(f.shown("Miter limit"));
    EXPECT_TRUE(f.view.control(QStringLiteral("Position"))->isEnabled());
    EXPECT_FALSE(f.shown("Start"));

    // Dots have no dash length to set and their cap is not a choice, so Dash goes and the cap is
    // disabled, while the gap stays.
    f.model.select(ids({"dotted"}));
    EXPECT_FALSE(f.shown("Dash"));
    EXPECT_TRUE(f.shown("Gap"));
    EXPECT_FALSE(f.view.control(QStringLiteral("Line cap"))->isEnabled());

    f.model.select(ids({"custom"}));
    EXPECT_TRUE(f.shown("Pattern"));
    EXPECT_FALSE(f.shown("Dash") || f.shown("Gap"));
    // Hidden by the round join of this layer; "dashed", with no join stored, shows it.
    EXPECT_FALSE(f.shown("Miter limit"));

    // One open path in the selection is enough to disable Position and bring up Start and End,
    // although "dashed" alone had it the other way round.
    f.model.select(ids({"open", "dashed"}));
    EXPECT_FALSE(f.view.control(QStringLiteral("Position"))->isEnabled());
    EXPECT_TRUE(f.shown("Start") && f.shown("End"));
}
