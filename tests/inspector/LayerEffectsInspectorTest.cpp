// The Effects tab and its effect rows, offscreen on a real model and engine.
#include "inspector/LayerEffectsInspector.h"

#include "InspectorTestSupport.h"
#include "inspector/EffectStack.h"
#include "inspector/InspectorSection.h"
#include "inspector/LayerEffectRow.h"
#include "inspector/MultiInspectorControls.h"
#include "inspector/ValueSlider.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Fixture for the tests that bring no layers of their own. Layers differ in the state that
// matters: `one` has a single effect and `two` has two, `legacy` holds a blur behind
// `effectsEnabled` false, and `word` and `word2` are text. Changing a layer's effects here shifts
// the row, divider and menu expectations below.
const char* const kLayers = R"({
  "solid": {"kind": "rect", "width": 50, "height": 50, "order": 1, "extrudeEnabled": true},
  "one": {"kind": "rect", "width": 50, "height": 50, "order": 2, "blur": 3},
  "two": {"kind": "ellipse", "width": 50, "height": 50, "order": 3, "blur": 3, "sepia": 0.5},
  "adjust": {"kind": "adjustment", "order": 4, "exposure": 1, "maskType": "ellipse"},
  "legacy": {"kind": "rect", "width": 50, "height": 50, "order": 5, "effectsEnabled": false, "blur": 2},
  "word": {"kind": "text", "text": "Hi", "width": 50, "height": 50, "order": 6},
  "word2": {"kind": "text", "text": "Ho", "width": 50, "height": 50, "order": 7},
  "masked": {"kind": "rect", "width": 50, "height": 50, "order": 8, "maskType": "linear",
             "shadowOpacity": 0.3, "effect_shadow_present": true, "brightness": 0.2}
})";

// Keeps a model and the view on it together. The order of the members matters: the view takes the
// model's address, so the model must be built first, and reverse destruction then takes the view
// down before the model.
struct Tab {
    EditorModel model;
    LayerEffectsInspector view{&model};
    explicit Tab(const char* layers = kLayers) : model(pageDocument(layers)) { view.show(); }
    // Replaces the selection, then refreshes by hand so that callers can read rows and notes at
    // once, without running the event loop. An empty list clears the selection.
    void select(std::initializer_list<const char*> ids)
    {
        IdSet set;
        for (const char* id : ids)
            set.insert(QString::fromLatin1(id));
        model.select(set);
        view.refresh();
    }
    // Fills the menu anew before reading it, so the entries match the current selection. The
    // result maps entry text to its enabled state. `value()` gives false for an entry that is
    // absent as well as for one that is disabled; a test that must tell them apart has to use
    // `contains()`.
    QMap<QString, bool> actions()
    {
        view.fillActions();
        QMap<QString, bool> out;
        for (QAction* a : view.actions()->menu()->actions())
            if (!a->isSeparator())
                out.insert(a->text(), a->isEnabled());
        return out;
    }
    // Does the same for the Add Effect menu, with the same double meaning of false from `value()`.
    QMap<QString, bool> addItems()
    {
        view.fillAddMenu();
        QMap<QString, bool> out;
        for (QAction* a : view.addEffect()->menu()->actions())
            if (!a->isSeparator())
                out.insert(a->text(), a->isEnabled());
        return out;
    }
    // Lets the first label with exactly this text decide. `isVisibleTo` asks whether the label
    // would show if the view did, so the answer depends on what the view hid and not on the window
    // system. A text that no label carries counts as not shown.
    bool noteShown(const char* text)
    {
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == QString::fromUtf8(text))
                return label->isVisibleTo(&view);
        return false;
    }
    // Adds each comparison as 0 or 1, so the sum counts the horizontal lines that are not hidden
    // within the view.
    int dividers()
    {
        int n = 0;
        for (QFrame* f : view.findChildren<QFrame*>())
            n += f->frameShape() == QFrame::HLine && f->isVisibleTo(&view);
        return n;
    }
    QStringList rowIDs()
    {
        QStringList out;
        for (LayerEffectRow* row : view.rows())
            out.append(row->effect().id);
        return out;
    }
};

// These texts are compared whole with the label texts, so a changed word in the view makes
// `noteShown` return false until it is changed here as well.
const char* const kOrder = "Applied from top to bottom. Drag the handles to reorder.";
const char* const kMulti = "Changes apply to selected layers that contain each effect.";
const char* const kEmpty = "No effects. Add an effect to start, or paste effects copied from another layer.";
const char* const kAdjustment = "Adjusts the visible layers beneath it. Add a mask to limit the adjustment.";

} // namespace

TEST(LayerEffectsInspector, ShowsWhatEachSelectionHas)
{
    Tab tab;
    tab.select({"solid"});
    // Extrusion gets a row although it comes from `extrudeEnabled` and not from a numeric effect
    // value. With one row there is nothing to reorder, so the order note stays away.
    EXPECT_EQ(tab.rowIDs(), QStringList{u"extrusion"_qs});
    EXPECT_FALSE(tab.noteShown(kOrder));
    EXPECT_TRUE(tab.actions().value(u"Copy All Effects"_qs));
    EXPECT_TRUE(tab.actions().value(u"Remove All Effects"_qs));

    tab.select({"one"});
    EXPECT_EQ(tab.rowIDs(), QStringList{u"blur"_qs});
    // Dividers stand between rows: one row gives 0, two rows give 1.
    EXPECT_EQ(tab.dividers(), 0);
    EXPECT_FALSE(tab.noteShown(kOrder));
    tab.select({"two"});
    EXPECT_EQ(tab.rowIDs(), (QStringList{u"blur"_qs, u"sepia"_qs}));
    EXPECT_EQ(tab.dividers(), 1);
    EXPECT_TRUE(tab.noteShown(kOrder));

    tab.select({"one", "two"});
    EXPECT_TRUE(tab.noteShown(kMulti));
    // Looked up by its own type: a class without its meta-object would match any widget.
    auto* multi = tab.view.findChild<MultiInspectorControls*>();
    ASSERT_TRUE(multi);
    EXPECT_STREQ(multi->metaObject()->className(), "brevant::MultiInspectorControls");
    EXPECT_TRUE(multi->isVisibleTo(&tab.view));
    // Copying is off for two layers, while removal still works across the selection.
    EXPECT_FALSE(tab.actions().value(u"Copy All Effects"_qs));
    EXPECT_TRUE(tab.actions().value(u"Remove All Effects"_qs));

    // The `multi` pointer found earlier is used again after this change of selection, so the test
    // relies on the view hiding that widget and not deleting it.
    tab.select({"adjust"});
    EXPECT_FALSE(multi->isVisibleTo(&tab.view));
    EXPECT_FALSE(tab.view.compositing()->isVisibleTo(&tab.view));
    EXPECT_TRUE(tab.noteShown(kAdjustment));
    EXPECT_FALSE(tab.addItems().value(u"Drop Shadow"_qs)) << "an adjustment layer takes no shadow";
    EXPECT_TRUE(tab.addItems().value(u"Blur"_qs));
    EXPECT_FALSE(tab.addItems().value(u"Exposure"_qs)) << "already there";

    tab.select({"word", "word2"});
    // Extrusion must be absent for text layers and not just disabled, which is why this asks
    // `contains()` where the neighbours ask `value()`.
    EXPECT_FALSE(tab.addItems().contains(u"3D Extrusion"_qs));
    EXPECT_TRUE(tab.addItems().value(u"Drop Shadow"_qs));

    tab.select({});
    EXPECT_TRUE(tab.noteShown(kEmpty));
    EXPECT_FALSE(tab.view.addEffect()->isEnabled());
}

TEST(LayerEffectsInspector, EnableAdjustmentsBlendAndAdd)
{
    Tab tab;
    tab.select({"legacy"});
    ASSERT_TRUE(tab.view.enableAdjustments()->isVisibleTo(&tab.view));
    EXPECT_FALSE(tab.view.enableAdjustments()->isChecked());
    // The click writes to the model at once, but the view catches up at the next refresh. After it
    // the switch is hidden, since the layer's adjustments are now on.
    tab.view.enableAdjustments()->click();
    EXPECT_EQ(tab.model.undoLabel(), QStringLiteral("Toggle adjustments"));
    tab.view.refresh();
    EXPECT_FALSE(tab.view.enableAdjustments()->isVisibleTo(&tab.view));

    tab.select({"one"});
    // The section is expanded and refreshed before its combo box is looked up and used.
    tab.view.compositing()->setExpanded(true);
    tab.view.refresh();
    QComboBox* blend = tab.view.compositing()->findChild<QComboBox*>();
    ASSERT_TRUE(blend);
    // Emits the signal directly because Qt sends `activated` for a choice by the user, and setting
    // the index in code would not send it.
    blend->activated(blend->findData(QStringLiteral("multiply")));
    EXPECT_EQ(tab.model.undoLabel(), QStringLiteral("Change blend mode"));
    EXPECT_EQ(tab.model.document().value(u"one").toObject().value(u"blendMode").toString(), QStringLiteral("multiply"));

    // The menu must be filled before its actions can be found. Triggering a disabled action does
    // nothing, so the undo label would then still read "Change blend mode" and the check below
    // would fail.
    tab.view.fillAddMenu();
    for (QAction* a : tab.view.addEffect()->menu()->actions())
        if (a->text() == QStringLiteral("Drop Shadow"))
            a->trigger();
    EXPECT_EQ(tab.model.undoLabel(), QStringLiteral("Add Drop Shadow"));
}

TEST(LayerEffectsInspector, ReadOnlyDocumentsCopyOnlyAndBadPastesAreReported)
{
    Tab tab;
    // The viewer role is set before the selection, so the refresh inside `select` already sees a
    // read-only document. Copying changes nothing in the document and stays on; the three entries
    // that write are off.
    tab.model.setLive(std::make_shared<RoleConnection>(QStringLiteral("viewer")));
    tab.select({"two"});
    EXPECT_FALSE(tab.view.addEffect()->isEnabled());
    const QMap<QString, bool> items = tab.actions();
    EXPECT_TRUE(items.value(u"Copy All Effects"_qs));
    EXPECT_FALSE(items.value(u"Paste Effects"_qs));
    EXPECT_FALSE(items.value(u"Replace Effects"_qs));
    EXPECT_FALSE(items.value(u"Remove All Effects"_qs));

    Tab editable;
    editable.select({"one"});
    // The clipboard is shared by the whole process, so it is emptied first; effects copied earlier
    // could otherwise make the paste succeed.
    QGuiApplication::clipboard()->clear();
    // Called just to fill the menu; the returned map is dropped.
    editable.actions();
    for (QAction* a : editable.view.actions()->menu()->actions())
        if (a->text() == QStringLiteral("Paste Effects"))
            a->trigger();
    EXPECT_EQ(editable.model.errorMessage(), QStringLiteral("Copy an effect or Copy All Effects in Vesk first."));
    // A refused paste must leave no undo step behind, only the message.
    EXPECT_FALSE(editable.model.canUndo());
}

TEST(LayerEffectsInspector, ThePreviewEndsWithTheSelectionAndTheTab)
{
    Tab tab;
    tab.select({"one"});
    EXPECT_TRUE(tab.view.preview()->isVisibleTo(&tab.view)) << "a blur is an adjustment";
    tab.view.preview()->click();
    EXPECT_TRUE(tab.model.previewOriginal());
    // Selecting another layer has to end the preview without a second click. The button is then
    // pressed again, so that hiding the tab has a running preview to end.
    tab.select({"two"});
    EXPECT_FALSE(tab.model.previewOriginal());
    tab.view.preview()->click();
    tab.view.hide();
    EXPECT_FALSE(tab.model.previewOriginal());
}

TEST(LayerEffectsInspector, AdjustmentsCountOnlyWhereTheyShow)
{
    // Five cases that must not count and one that must. The last differs from the first just by
    // lacking `hidden`, which shows that visibility makes the difference. Exposure counts as
    // switched off when its live value is 0, even though a saved value of 1 is kept beside it.
    const struct {
        const char* name;
        const char* layers;
        bool expected;
    } cases[] = {
        {"a hidden layer", R"({"a": {"kind": "rect", "hidden": true, "exposure": 1}})", false},
        {"inside a hidden frame",
         R"({"f": {"kind": "rect", "isFrame": true, "hidden": true}, "a": {"kind": "rect", "parentFrame": "f", "exposure": 1}})",
         false},
        {"a drop shadow only", R"({"a": {"kind": "rect", "shadowOpacity": 0.5}})", false},
        {"exposure switched off",
         R"({"a": {"kind": "rect", "exposure": 0, "effect_exposure_present": true, "effect_exposure_saved": "{\"exposure\":1}"}})",
         false},
        {"saturation at its neutral value", R"({"a": {"kind": "rect", "saturation": 1.0}})", false},
        {"exposure on", R"({"a": {"kind": "rect", "exposure": 1}})", true},
    };
    for (const auto& c : cases) {
        // Builds a new model for each case and selects nothing, so the answer comes from the
        // document's layers and not from a selection.
        EditorModel model(pageDocument(c.layers));
        EXPECT_EQ(hasAdjustments(model), c.expected) << c.name;
    }
}

TEST(LayerEffectRow, ControlsWriteWithTheirLabelsAndRanges)
{
    Tab tab(R"({
      "r": {"kind": "rect", "width": 50, "height": 50, "order": 1, "brightness": 0.1, "sepia": 0.5,
            "shadowOpacity": 0.3, "effect_shadow_present": true, "maskType": "ellipse",
            "effectOrder": "[\"brightness\",\"sepia\",\"mask\",\"shadow\"]"}
    })");
    tab.select({"r"});
    // Looks the row up afresh on each call, so no row pointer is kept across the refreshes in this
    // test. An id without a row gives null, hence the assertion before the first use.
    const auto row = [&](const char* id) -> LayerEffectRow* {
        for (LayerEffectRow* r : tab.view.rows())
            if (r->effect().id == QLatin1StringView(id))
                return r;
        return nullptr;
    };
    ASSERT_TRUE(row("brightness") && row("sepia") && row("shadow") && row("mask"));
    // Typed percentages are divided by 100; brightness has no typed bound, sepia stops at 1.
    type(row("brightness")->findChild<ValueSlider*>()->field()->editor(), QStringLiteral("150"));
    EXPECT_EQ(tab.model.undoLabel(), QStringLiteral("Change Brightness"));
    EXPECT_DOUBLE_EQ(tab.model.document().value(u"r").toObject().value(u"brightness").toDouble(), 1.5);
    tab.view.refresh();
    // Traced: 150 becomes 1.5 and is then cut to 1, whereas the same text gave brightness the full
    // 1.5.
    type(row("sepia")->findChild<ValueSlider*>()->field()->editor(), QStringLiteral("150"));
    EXPECT_DOUBLE_EQ(tab.model.document().value(u"r").toObject().value(u"sepia").toDouble(), 1);

    // The shadow's Y shows 8 when the layer has none.
    tab.view.refresh();
    QStringList shown;
    // Joins title and text into strings such as `Y=8`, so one lookup checks both the field and its
    // default, and a failure prints every field.
    for (NumericField* field : row("shadow")->findChildren<NumericField*>())
        shown.append(field->options().title + u'=' + field->editor()->text());
    EXPECT_TRUE(shown.contains(u"Y=8"_qs)) << shown.join(u' ').toStdString();

    // The mask's third control follows its shape.
    const auto third = [&] {
        // Gathers whichever of the three controls are visible, without stopping at the first. The
        // comparison with a one-element list therefore also fails when a control from the previous
        // shape stays on show beside the new one.
        QStringList out;
        for (QWidget* w : row("mask")->body()->findChildren<QWidget*>())
            if (w->isVisibleTo(row("mask")->body())) {
                if (auto* s = qobject_cast<ValueSlider*>(w); s && s->field()->options().title == u"Inset")
                    out.append(u"inset"_qs);
                if (auto* b = qobject_cast<QPushButton*>(w); b && b->text() == u"Choose Mask Image…")
                    out.append(u"image"_qs);
                if (w->metaObject()->className() == QByteArray("brevant::AngleField"))
                    out.append(u"angle"_qs);
            }
        return out;
    };
    EXPECT_EQ(third(), QStringList{u"inset"_qs});
    // The ellipse was checked above with its inset; here linear must bring the angle and image the
    // button. The pairs hold the mask type and the name that `third` reports.
    for (const auto& [type, expected] : {std::pair{"linear", "angle"}, std::pair{"image", "image"}}) {
        tab.model.patch(QJsonObject{{QStringLiteral("maskType"), QString::fromLatin1(type)}}, u"r"_qs, u"t"_qs);
        tab.view.refresh();
        EXPECT_EQ(third(), QStringList{QString::fromLatin1(expected)}) << type;
    }

    // Move Up on the first movable effect is off; Move Down on the last is off.
    QMenu menu;
    row("brightness")->fillMenu(&menu, false);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Move Up"));
    EXPECT_FALSE(menu.actions().at(0)->isEnabled());
    // The same menu is filled three times, and entries are read by position. This works only
    // because filling replaces the old entries; if it added to them, position 1 would still be the
    // Move Down of brightness.
    row("shadow")->fillMenu(&menu, false);
    EXPECT_FALSE(menu.actions().at(1)->isEnabled());
    // Sepia stands between other effects, so its Move Down is open and triggering it must change
    // the order.
    row("sepia")->fillMenu(&menu, false);
    menu.actions().at(1)->trigger();
    EXPECT_EQ(tab.model.undoLabel(), QStringLiteral("Reorder effects"));

    // Switching the effect off greys its controls out.
    tab.view.refresh();
    row("brightness")->toggle()->click();
    EXPECT_EQ(tab.model.undoLabel(), QStringLiteral("Disable Brightness"));
    tab.view.refresh();
    EXPECT_FALSE(row("brightness")->body()->isEnabled());
}

TEST(EffectStack, DropsMoveTheGripsEffectOnlyForItsOwnLayer)
{
    Tab tab(R"({
      "r": {"kind": "rect", "width": 50, "height": 50, "order": 1, "blur": 2, "sepia": 0.5, "shadowOpacity": 0.3,
            "effect_shadow_present": true, "effectOrder": "[\"blur\",\"sepia\",\"shadow\"]"},
      "q": {"kind": "rect", "width": 50, "height": 50, "order": 2}
    })");
    // Drop positions are measured against the rows, so the view needs a real size and a finished
    // layout before any drag call.
    tab.view.resize(300, 900);
    tab.select({"r"});
    settle();
    EffectStack* stack = tab.view.stack();
    const QList<LayerEffectRow*> rows = tab.view.rows();
    ASSERT_EQ(rows.size(), 3);
    EffectGrip* shadow = rows[2]->grip();
    ASSERT_TRUE(shadow->isVisibleTo(&tab.view));

    // Above the first row: the line sits at the top, clamped to 0.
    ASSERT_TRUE(stack->enter(shadow, -50));
    ASSERT_TRUE(stack->target());
    EXPECT_EQ(stack->target()->before, QStringLiteral("blur"));
    EXPECT_TRUE(stack->line()->isVisibleTo(stack));
    EXPECT_EQ(stack->line()->geometry().top(), 0);
    // Past the last row the line stays inside the surface.
    stack->move(stack->height() + 50);
    // Dropping the last effect below the last row would change nothing, so there is no target.
    EXPECT_FALSE(stack->target()) << "the shadow is last already";
    // Goes back above the first row, since the drop needs a target again.
    stack->move(-50);
    ASSERT_TRUE(stack->drop(-50));
    EXPECT_FALSE(stack->line()->isVisibleTo(stack));
    EXPECT_EQ(tab.model.undoLabel(), QStringLiteral("Reorder effects"));
    QStringList order;
    // Reads the order from the document and not from the rows, which proves that the drop was
    // written: blur, sepia, shadow has become shadow, blur, sepia.
    for (const LayerEffect* e : LayerEffect::ordered(tab.model.document().value(u"r").toObject()))
        order.append(e->id);
    EXPECT_EQ(order, (QStringList{u"shadow"_qs, u"blur"_qs, u"sepia"_qs}));

    // A grip of another model is refused, and a second layer selected mid-drag clears it.
    EditorModel other(pageDocument(R"({"r": {"kind": "rect", "blur": 2, "order": 1}})"));
    // Uses the same layer id, `r`, as the stack's own layer, so the model is the one thing that
    // can cause the refusal.
    EffectGrip foreign(&other, u"r"_qs, *LayerEffect::named(u"blur"));
    EXPECT_FALSE(stack->enter(&foreign, 10));
    tab.view.refresh();
    // After the refresh the third row is sepia, because the shadow has moved to the top. The drag
    // must start validly, or the checks after it would prove nothing.
    ASSERT_TRUE(stack->enter(tab.view.rows()[2]->grip(), -50));
    // Changes the selection in the model without refreshing the view, so the drag itself has to
    // notice it on the next move.
    tab.model.select(IdSet{u"r"_qs, u"q"_qs});
    stack->move(-50);
    EXPECT_FALSE(stack->target());
    EXPECT_FALSE(stack->drop(-50));
}
