// The component marks of inspector fields, the override menu and the "Component
// instance" section, driven offscreen on a real model and engine.
#include "inspector/ComponentControls.h"

#include "InspectorFixtures.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorView.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// The member "m1" of instance "inst" stems from "s1" of the main component. Its fill #FF0000
// differs from the source's #111111, and ov_fill marks that as an override. The ampersand and the
// tags in the names are there to test how labels show them.
const char* const kInstance = R"({
  "main": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "main", "name": "Card & Co", "order": 1,
           "page": "p2", "width": 100, "height": 50},
  "s1": {"kind": "rect", "parentFrame": "main", "name": "Face", "fill": "#111111", "order": 2, "page": "p2",
         "width": 100, "height": 50},
  "inst": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "instance", "componentID": "main",
           "order": 4, "width": 100, "height": 50},
  "m1": {"kind": "rect", "parentFrame": "inst", "componentOwner": "inst", "componentSource": "s1",
         "name": "<b>Face</b>", "fill": "#FF0000", "ov_fill": "1", "order": 5, "width": 100, "height": 50}
})";

// Gives updates queued by a selection or model change several passes of the event loop before
// widgets are inspected.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The model is declared before the view because the view is built with its address and must be
// destroyed before it.
struct Inspector {
    EditorModel model;
    InspectorView view{&model};
    explicit Inspector(const char* layers = kInstance) : model(pageDocument(layers))
    {
        // The instance is inspected on this page, while its main component lies on "p2".
        model.setPageID(QStringLiteral("p1"));
        view.resize(300, 1400);
        view.show();
    }
    void select(const char* id)
    {
        model.select(IdSet{QString::fromLatin1(id)});
        settle();
    }
    // Finds the gutter of a property among those currently shown, skipping hidden ones with the
    // same key. Returns null if there is none.
    ComponentPropertyGutter* gutter(const char* key)
    {
        for (ComponentPropertyGutter* g : view.findChildren<ComponentPropertyGutter*>())
            if (g->key() == QLatin1StringView(key) && g->isVisibleTo(&view))
                return g;
        return nullptr;
    }
    ComponentInstanceControls* instance() { return view.findChild<ComponentInstanceControls*>(); }
};

} // namespace

TEST(ComponentControls, SwatchesReadShortAndAlphaForms)
{
    // In "#F80" each digit is doubled, giving FF, 88, 00. In "#11223380" the last pair is the
    // alpha, 0x80, unlike QColor's own eight-digit form, which puts alpha first. A missing "#",
    // four digits or a non-hex digit give no colour.
    const struct {
        const char* text;
        std::optional<QColor> colour;
    } cases[] = {
        {"#F80", QColor(0xFF, 0x88, 0x00)},
        {"#FF8000", QColor(0xFF, 0x80, 0x00)},
        {"#11223380", QColor(0x11, 0x22, 0x33, 0x80)},
        {"FF8000", std::nullopt},
        {"#FF80", std::nullopt},
        {"#GG8000", std::nullopt},
        {"12 px", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComponentInspector::swatchColour(QString::fromLatin1(c.text)), c.colour) << c.text;
    // Qt takes a single ampersand in a menu text as a mnemonic marker, so it is doubled to be
    // shown literally.
    EXPECT_EQ(menuText(QStringLiteral("Salt & Pepper")), QStringLiteral("Salt && Pepper"));
}

TEST(ComponentControls, FieldsOfAMemberShowTheGutterAndTheDotOnlyWhereOverridden)
{
    Inspector inspector;
    inspector.select("m1");
    // Two properties of the same member are compared: fill is overridden and opacity is not. Both
    // show the gutter, but only fill gets the dot.
    ComponentPropertyGutter* fill = inspector.gutter("fill");
    ComponentPropertyGutter* x = inspector.gutter("opacity");
    ASSERT_TRUE(fill && x);
    EXPECT_TRUE(fill->showsGutter());
    EXPECT_TRUE(fill->dot()->isVisibleTo(&inspector.view));
    EXPECT_TRUE(x->showsGutter());
    EXPECT_FALSE(x->dot()->isVisibleTo(&inspector.view));
    EXPECT_EQ(fill->dot()->toolTip(), QStringLiteral("Fill override · Main: #111111"));

    // The section lists the row without the layer's name.
    ComponentInstanceControls* section = inspector.instance();
    ASSERT_TRUE(section && section->isVisibleTo(&inspector.view));
    EXPECT_EQ(section->overrides()->heading()->text(), QStringLiteral("Overrides (1)"));
    // With a single member selected the list starts collapsed; with the whole instance selected it
    // starts expanded.
    EXPECT_FALSE(section->overrides()->expanded());

    // Remove Override returns the main colour, in one step.
    const QJsonObject before = inspector.model.document();
    QMenu* menu = fill->dot()->menu();
    // The menu is never popped up, so the signal is emitted by hand before its actions are looked
    // up by object name.
    Q_EMIT menu->aboutToShow();
    menu->findChild<QAction*>(QStringLiteral("Remove Override"))->trigger();
    EXPECT_EQ(storedValue(inspector.model, "m1", "fill").toString(), QStringLiteral("#111111"));
    expectOneUndoableStep(inspector.model, before, "Remove Fill override");

    // Outside an instance: no gutter at all.
    Inspector plain(R"({"r": {"kind": "rect", "width": 10, "height": 10, "order": 1}})");
    plain.select("r");
    // The field keeps its gutter widget outside an instance as well; it just reports that it shows
    // nothing.
    ASSERT_TRUE(plain.gutter("fill"));
    EXPECT_FALSE(plain.gutter("fill")->showsGutter());
}

// The whole instance is inspected by the group inspector; its parts are hosted here.
TEST(ComponentControls, TheWholeInstanceMarksNoFieldAndListsRowsWithTheirLayers)
{
    EditorModel model(pageDocument(kInstance));
    model.select(IdSet{u"inst"_qs});
    QWidget host;
    const std::optional<ComponentInspectorContext> context = ComponentInspectorContext::selection(model);
    ASSERT_TRUE(context);
    // The marks read their context from the host, so it has to be set before refreshAll and
    // refresh are called.
    ComponentInspector::setContext(&host, std::make_shared<const ComponentInspectorContext>(*context));
    auto* field = new QLabel(QStringLiteral("Fill"), &host);
    auto* gutter = static_cast<ComponentPropertyGutter*>(ComponentProperty::wrap(field, QStringLiteral("fill")));
    auto* section = new ComponentInstanceControls(&model, &host);
    host.show();
    ComponentProperty::refreshAll(&host);
    section->refresh();
    EXPECT_TRUE(gutter->showsGutter());
    EXPECT_FALSE(gutter->dot()->isVisibleTo(&host)) << "no dot while the whole instance is selected";
    EXPECT_TRUE(section->overrides()->expanded());
    // The layer's name is shown as it is written, never as markup.
    bool named = false;
    // The label must hold the tags literally and be set to plain text, since a QLabel would
    // otherwise detect "<b>" as rich text.
    for (QLabel* label : section->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("<b>Face</b>")) {
            named = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    // Without this the loop would pass even if no label carried the name.
    EXPECT_TRUE(named);
    QPushButton* main = nullptr;
    QPushButton* resetAll = nullptr;
    // The button to the main component is found by its tooltip, because its text is the
    // component's name.
    for (QPushButton* b : section->findChildren<QPushButton*>()) {
        if (b->toolTip() == QStringLiteral("Go to main component"))
            main = b;
        if (b->text() == QStringLiteral("Reset All"))
            resetAll = b;
    }
    ASSERT_TRUE(main && resetAll);
    EXPECT_EQ(main->text(), QStringLiteral("Card && Co")) << "no mnemonic from a name";
    ASSERT_TRUE(resetAll->isEnabled());
    const QJsonObject before = model.document();
    resetAll->click();
    EXPECT_EQ(storedValue(model, "m1", "fill").toString(), QStringLiteral("#111111"));
    // Undoing one step must bring back the document as it was before, however many overrides were
    // reset.
    expectOneUndoableStep(model, before, "Reset component overrides");

    // Nothing overridden any more: the hint, the count 0, and Reset All is off.
    resetAll->click();
    // The host holds a copy of the context taken before the reset, so a new one is built from the
    // model; otherwise the section would not see that the override is gone.
    ComponentInspector::setContext(
        &host, std::make_shared<const ComponentInspectorContext>(*ComponentInspectorContext::selection(model)));
    section->refresh();
    EXPECT_FALSE(resetAll->isEnabled());
    EXPECT_EQ(section->overrides()->heading()->text(), QStringLiteral("Overrides (0)"));
}

TEST(ComponentControls, LocksAndReadOnlyDocumentsDisableWhatTheyShould)
{
    // As in kInstance the member's fill is overridden, but the main component is locked.
    Inspector inspector(R"({
      "main": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "main", "locked": true, "order": 1,
               "page": "p2"},
      "s1": {"kind": "rect", "parentFrame": "main", "fill": "#111111", "order": 2, "page": "p2"},
      "inst": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "instance", "componentID": "main",
               "order": 4},
      "m1": {"kind": "rect", "parentFrame": "inst", "componentOwner": "inst", "componentSource": "s1",
             "fill": "#FF0000", "ov_fill": "1", "order": 5, "width": 10, "height": 10}
    })");
    inspector.select("m1");
    ComponentOverrideMenu* dot = inspector.gutter("fill")->dot();
    ASSERT_TRUE(dot->isEnabled());
    Q_EMIT dot->menu()->aboutToShow();
    // Applying the override would write to the locked main component, so it is off. Removing it
    // changes only the instance and stays available.
    EXPECT_FALSE(dot->menu()->findChild<QAction*>(QStringLiteral("Apply to Component"))->isEnabled());
    EXPECT_TRUE(dot->menu()->findChild<QAction*>(QStringLiteral("Remove Override"))->isEnabled());

    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    inspector.model.setLive(viewer);
    // Raises the revision so that the view has a change to react to after the switch to a viewer
    // connection; settle then lets the refresh happen.
    inspector.model.setRevision(inspector.model.revision() + 1);
    settle();
    // The gutter is looked up again instead of reusing the earlier pointer, which the refresh
    // might have replaced.
    EXPECT_FALSE(inspector.gutter("fill")->dot()->isEnabled());
    for (QPushButton* b : inspector.instance()->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Reset All")) {
            EXPECT_FALSE(b->isEnabled());
        }
        if (b->toolTip() == QStringLiteral("Go to main component")) {
            // Going to the main component edits nothing, so viewers may still use it.
            EXPECT_TRUE(b->isEnabled());
        }
    }
}
