// The "Responsive" inspector section on a real editor model and engine: which blocks a
// node shows, what each menu offers and the action and label every control sends.
#include "ForwardingEngine.h"
#include "InspectorTestSupport.h"

#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"
#include "inspector/ResponsiveControls.h"
#include "inspector/ResponsiveGraphics.h"

#include <QCheckBox>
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

// Page p1 is free; p2 arranges its children in a column.
const char* kLayers = R"({
  "p2": {"kind": "page", "name": "Stacked", "width": 400, "height": 600, "order": 1, "rdLayout": "column"},
  "r": {"kind": "rect", "x": 10, "y": 10, "width": 50, "height": 50},
  "t": {"kind": "text", "text": "Hi", "x": 10, "y": 100, "width": 80, "height": 20},
  "ff": {"kind": "rect", "isFrame": true, "x": 0, "y": 200, "width": 300, "height": 100},
  "fr": {"kind": "rect", "isFrame": true, "rdLayout": "row", "x": 0, "y": 300, "width": 300, "height": 100},
  "col": {"kind": "rect", "isFrame": true, "rdLayout": "column", "x": 400, "y": 0, "width": 200, "height": 400},
  "k": {"kind": "rect", "parentFrame": "col", "x": 400, "y": 0, "width": 40, "height": 40},
  "k2": {"kind": "rect", "parentFrame": "col", "x": 400, "y": 50, "width": 40, "height": 40},
  "hid": {"kind": "rect", "parentFrame": "col", "hidden": true, "x": 400, "y": 0, "width": 10, "height": 10},
  "msk": {"kind": "rect", "parentFrame": "col", "isMask": true, "x": 400, "y": 0, "width": 10, "height": 10},
  "ad": {"kind": "rect", "isFrame": true, "rdLayout": "adaptive", "rdSwitch": 600, "width": 600, "height": 50},
  "ad2": {"kind": "rect", "isFrame": true, "rdLayout": "adaptive", "rdSwitch": 600, "width": 601, "height": 50},
  "g0": {"kind": "rect", "isFrame": true, "rdLayout": "grid", "x": 0, "y": 500, "width": 300, "height": 100},
  "g3": {"kind": "rect", "isFrame": true, "rdLayout": "grid", "rdColumns": 3, "width": 300, "height": 100},
  "gr": {"kind": "rect", "isGroup": true, "x": 0, "y": 0, "width": 10, "height": 10},
  "orphan": {"kind": "rect", "page": "p2", "parentFrame": "nothing", "x": 0, "y": 0, "width": 10, "height": 10},
  "ov": {"kind": "rect", "rdOverrides": ",rdGap,,opacity", "width": 10, "height": 10},
  "ov0": {"kind": "rect", "rdOverrides": ",,", "width": 10, "height": 10},
  "amp": {"kind": "rect", "rdOverrides": "fill&stroke", "width": 10, "height": 10},
  "lk": {"kind": "rect", "locked": true, "width": 10, "height": 10}
})";

// Reads the text as UTF-8, so titles, ids and keys can be written as plain literals throughout the
// tests.
QString s(const char* text) { return QString::fromUtf8(text); }

// Records every responsive action; the engine answers "set" and "constraint", and a
// reset is answered with a small change so its label becomes the undo step's.
class RecordingEngine : public brevant_test::ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    QList<QJsonObject> actions;
    // Unlike a pure recorder, this passes everything but a reset on to the real engine, so the
    // controls act on a document that really changes.
    QJsonArray publication(const QString& method, const QJsonObject& document, const QJsonValue& options) override
    {
        // Other publication calls are forwarded but not recorded. The test that expects exactly
        // one action per gesture depends on this filter.
        if (method == u"responsiveAction")
            actions.append(options.toObject());
        const QJsonObject action = options.toObject();
        // A reset of "ov" comes back as one change that sets its name to "reset". It is never
        // forwarded, so the overrides of the layer stay as they are, and only the action and the
        // label can be checked.
        if (action.value(QLatin1StringView("action")).toString() == u"reset")
            return QJsonArray{QJsonObject{{QStringLiteral("id"), action.value(QLatin1StringView("id"))},
                                          {QStringLiteral("key"), QStringLiteral("name")},
                                          {QStringLiteral("value"), QStringLiteral("reset")}}};
        return ForwardingEngine::publication(method, document, options);
    }
};

// One inspector section on a model of its own. The lookups below return only what is shown at the
// moment, so a null result means either absent or hidden, and tests use it as "not shown".
struct Section {
    EditorModel model{pageDocument(kLayers)};
    // Declared after the model because it is taken from the model's session, and initialised
    // before the controls are created, so no action of theirs can miss the recorder.
    RecordingEngine& engine = brevant_test::wrapEngine<RecordingEngine>(model.session());
    // The host is the Qt parent of the controls and deletes them, which is why the raw pointer
    // below is never deleted. Being declared after the model, the host goes first and the controls
    // never outlive the model they point to.
    QWidget host;
    ResponsiveControls* controls = nullptr;

    explicit Section(const char* id)
    {
        model.setPageID(QStringLiteral("p1"));
        InspectorEnvironment::setReduceMotion(&host, true);
        controls = new ResponsiveControls(&model, s(id), &host);
        // A layer's section can start folded, as it does for "r" in a document that isn't
        // responsive yet. Its rows would then be hidden and none of the lookups could find them.
        controls->section()->setExpanded(true);
        host.resize(280, 1400);
        controls->resize(280, 1400);
        host.show();
        refresh();
    }
    // Brings the controls up to date after an edit. A widget that was hidden before may be shown
    // now, so tests look fields and menus up again after calling it.
    void refresh()
    {
        settle();
        controls->refresh();
    }
    void show(const char* id) { controls->setID(s(id)), settle(); }
    // Accepts null, so an absent block simply counts as not visible. Visibility is asked relative
    // to the controls, which keeps the answer independent of the state of the window around them.
    bool visible(QWidget* widget) const { return widget && widget->isVisibleTo(controls); }
    // Returns the first visible match, so a hidden widget with the same title doesn't get in the
    // way. Callers have to name T, because it can't be deduced from a lambda passed as a
    // std::function.
    template <typename T> T* find(const std::function<bool(T*)>& match) const
    {
        for (T* widget : controls->findChildren<T*>())
            if (visible(widget) && match(widget))
                return widget;
        return nullptr;
    }
    NumericField* field(const char* title) const
    {
        return find<NumericField>([&](NumericField* f) { return f->options().title == s(title); });
    }
    InspectorMenu* menu(const char* title) const
    {
        return find<InspectorMenu>([&](InspectorMenu* m) { return m->titleLabel()->text() == s(title); });
    }
    QCheckBox* toggle(const char* title) const
    {
        return find<QCheckBox>([&](QCheckBox* b) { return b->text() == s(title); });
    }
    // A null box gives an empty list: the loop condition tests the pointer before the count is
    // asked.
    QStringList items(QComboBox* box) const
    {
        QStringList list;
        for (int i = 0; box && i < box->count(); ++i)
            list.append(box->itemText(i));
        return list;
    }
    // Picks an entry by its stored value and not by its displayed text. The fatal check only
    // leaves this helper, so after a missing value the test itself goes on and fails at its own
    // checks.
    void choose(QComboBox* box, const char* value)
    {
        const int index = box->findData(s(value));
        ASSERT_GE(index, 0) << value;
        box->setCurrentIndex(index);
        // Qt emits activated only when a user chooses an entry, not when the index is set from
        // code, so the signal is sent by hand to stand for the choice.
        Q_EMIT box->activated(index);
        refresh();
    }
    // Reads from the model's document and not from the widgets, so a check shows what was really
    // saved. An unknown id gives an empty object.
    QJsonObject stored(const char* id) const { return model.document().value(s(id)).toObject(); }
};

QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* t : texts)
        list.append(QString::fromUtf8(t));
    return list;
}

} // namespace

TEST(ResponsiveControls, DerivesParentFlowAndColumnFromTheNodeAndItsParent)
{
    struct Case {
        const char* id;
        bool container, parentFlows, column;
    };
    EditorModel model(pageDocument(kLayers));
    // "k", "hid" and "msk" share the parent "col", but only "k" flows. The parent of "orphan"
    // doesn't exist, so its page p2 counts, which is a column. "ad" is 600 wide with a switch at
    // 600 and is a column; "ad2" is 601 wide and is not. A group is a container without a
    // direction, and an unknown id gives false for all three.
    for (const Case c :
         {Case{"r", false, false, false}, Case{"k", false, true, false}, Case{"hid", false, false, false},
          Case{"msk", false, false, false}, Case{"orphan", false, true, false}, Case{"col", true, false, true},
          Case{"ad", true, false, true}, Case{"ad2", true, false, false}, Case{"p2", true, false, true},
          Case{"gr", true, false, false}, Case{"missing", false, false, false}}) {
        SCOPED_TRACE(c.id);
        const ResponsiveNode n = ResponsiveNode::of(model.document(), s(c.id));
        EXPECT_EQ(n.container, c.container);
        EXPECT_EQ(n.parentFlows, c.parentFlows);
        EXPECT_EQ(n.column, c.column);
    }
}

TEST(ResponsiveControls, AnAdaptiveStackIsAColumnUpToItsSwitchWidth)
{
    struct Case {
        const char* id;
        const char* horizontalKey;
        const char* verticalKey;
        QStringList horizontal;
        QStringList vertical;
    };
    // In a column the horizontal axis runs across the stack, so it edits rdAlign and offers
    // Stretch, while the vertical one edits rdJustify and offers Space between. In a row the two
    // swap. One pixel of width, 600 against 601, decides between them here.
    const Case cases[] = {
        {"ad", "rdAlign", "rdJustify", strings({"Left", "Centre", "Right", "Stretch"}),
         strings({"Top", "Centre", "Bottom", "Space between"})},
        {"ad2", "rdJustify", "rdAlign", strings({"Left", "Centre", "Right", "Space between"}),
         strings({"Top", "Centre", "Bottom", "Stretch"})},
    };
    // One section serves both cases, so the same diagram has to change its keys and entries when
    // another node is shown, not only when it is built.
    Section section("ad");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        section.show(c.id);
        ResponsiveDiagram* stack = section.controls->stackDiagram();
        ASSERT_TRUE(section.visible(stack));
        EXPECT_EQ(stack->axis(true)->key(), s(c.horizontalKey));
        EXPECT_EQ(stack->axis(false)->key(), s(c.verticalKey));
        EXPECT_EQ(section.items(stack->axis(true)->picker()), c.horizontal);
        EXPECT_EQ(section.items(stack->axis(false)->picker()), c.vertical);
        EXPECT_TRUE(section.field("Stack below"));
        // The switch width can be edited on either side of the switch, so the field shows 600 for
        // the column and for the row.
        EXPECT_EQ(section.field("Stack below")->shownValue(), 600);
    }
}

TEST(ResponsiveControls, ShowsTheContainerLayoutItsModeAsks)
{
    struct Case {
        const char* id;
        QStringList shown;
        QStringList hidden;
        const char* mode;
    };
    // "g0" and "g3" are both grids and differ in rdColumns: without a number the columns fit
    // themselves and ask for a minimum cell, with 3 they don't. A free frame offers nothing below
    // the mode picker.
    const Case cases[] = {
        {"ff", {}, strings({"Stack below", "Columns", "Min. cell", "Align", "Wrap", "Gap", "Padding"}), "Free"},
        {"g3", strings({"Columns", "Align", "Gap", "Padding", "Reverse order"}), strings({"Min. cell", "Wrap"}),
         "Grid"},
        {"g0", strings({"Columns", "Min. cell", "Align", "Gap", "Padding", "Reverse order"}), strings({"Wrap"}),
         "Grid"},
        {"fr", strings({"Wrap", "Gap", "Padding", "Reverse order"}), strings({"Columns", "Min. cell", "Stack below"}),
         "Horizontal"},
    };
    Section section("ff");
    // A title may belong to a field, a menu or a check box, so all three are tried. The bytes are
    // kept in a local because the pointer handed to the lookups would dangle with a temporary.
    const auto present = [&](const QString& title) {
        const QByteArray name = title.toUtf8();
        return section.field(name.constData()) || section.menu(name.constData()) || section.toggle(name.constData());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        section.show(c.id);
        EXPECT_TRUE(section.visible(section.controls->layoutMode()));
        EXPECT_EQ(section.controls->layoutMode()->shownTitle(), s(c.mode));
        for (const QString& title : c.shown)
            EXPECT_TRUE(present(title)) << qPrintable(title);
        for (const QString& title : c.hidden)
            EXPECT_FALSE(present(title)) << qPrintable(title);
        // Of these four only the row has the stack diagram. The grids use the plain Align menu
        // instead, and the free frame has neither.
        EXPECT_EQ(section.visible(section.controls->stackDiagram()), s(c.id) == u"fr");
    }
    section.show("g0");
    EXPECT_EQ(section.menu("Columns")->picker()->currentText(), QStringLiteral("Auto-fit"));
    section.show("g3");
    EXPECT_EQ(section.menu("Columns")->picker()->currentText(), QStringLiteral("3"));
}

TEST(ResponsiveControls, SizingMenusOfferHugOnlyWhereTheContentCanSetTheHeight)
{
    struct Case {
        const char* id;
        const char* menu;
        int count;
        const char* last;
    };
    // Four entries are common to all menus, ending in Percentage. A fifth is added to the height
    // alone: "Hug text" for a text layer, "Hug contents" for a frame with a row or grid layout. A
    // free frame doesn't get it, since nothing arranges its children.
    const Case cases[] = {{"r", "Width", 4, "Percentage"},   {"t", "Width", 4, "Percentage"},
                          {"fr", "Width", 4, "Percentage"},  {"r", "Height", 4, "Percentage"},
                          {"t", "Height", 5, "Hug text"},    {"fr", "Height", 5, "Hug contents"},
                          {"ff", "Height", 4, "Percentage"}, {"g0", "Height", 5, "Hug contents"}};
    Section section("r");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.menu);
        section.show(c.id);
        InspectorMenu* menu = section.menu(c.menu);
        ASSERT_TRUE(menu);
        const QStringList items = section.items(menu->picker());
        EXPECT_EQ(items.size(), c.count);
        // value() returns an empty text for an index outside the list, so an empty menu fails the
        // comparison instead of stopping the run on a bad index.
        EXPECT_EQ(items.value(items.size() - 1), s(c.last));
        // None of these layers stores a sizing mode, and the missing value is shown as Auto.
        EXPECT_EQ(menu->picker()->currentText(), QStringLiteral("Auto"));
    }
}

TEST(ResponsiveControls, APercentageWidthShowsItsFieldAtOneHundredUntilSet)
{
    Section section("r");
    EXPECT_FALSE(section.field("Percentage"));
    section.choose(section.menu("Width")->picker(), "percent");
    EXPECT_EQ(section.stored("r").value(QLatin1StringView("rdWidth")).toString(), QStringLiteral("percent"));
    // Looked up only now, because the field was hidden until the width mode became a percentage.
    NumericField* percentage = section.field("Percentage");
    ASSERT_TRUE(percentage);
    EXPECT_EQ(percentage->shownValue(), 100);
    EXPECT_EQ(percentage->options().suffix, QStringLiteral("%"));
    type(percentage->editor(), QStringLiteral("40"));
    section.refresh();
    // The typed number is stored as it is, 40 and not 0.4, unlike opacity, which is kept as a
    // fraction.
    EXPECT_EQ(section.stored("r").value(QLatin1StringView("rdPercentW")).toDouble(), 40);
    EXPECT_EQ(section.field("Percentage")->shownValue(), 40);
}

TEST(ResponsiveControls, AFlowingLayerShowsItsPlaceInTheFlowUntilMadeAbsolute)
{
    // This layer names a parent frame that doesn't exist, so the flow it belongs to is that of its
    // page p2.
    Section section("orphan");
    QWidget* position = section.controls->positionPicker();
    ASSERT_TRUE(section.visible(position));
    const QList<QToolButton*> segments = position->findChildren<QToolButton*>();
    // Fatal because the segments are used by index: 0 keeps the layer in the flow and 1 takes it
    // out.
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0]->text(), QStringLiteral("In layout"));
    EXPECT_TRUE(segments[0]->isChecked());
    EXPECT_TRUE(section.field("Layout order"));
    EXPECT_FALSE(section.visible(section.controls->constraintDiagram()));

    segments[1]->click();
    section.refresh();
    EXPECT_TRUE(section.stored("orphan").value(QLatin1StringView("rdAbsolute")).toBool());
    // The picker has to stay once the layer is absolute, as it is the way back into the flow.
    // Around it the order field gives way to the constraint diagram, since a layer out of the flow
    // has a position but no place in the order.
    EXPECT_TRUE(section.visible(position));
    EXPECT_TRUE(segments[1]->isChecked());
    EXPECT_TRUE(section.visible(section.controls->constraintDiagram()));
    EXPECT_FALSE(section.field("Layout order"));
}

TEST(ResponsiveControls, HiddenLayersAndMasksNeverFlow)
{
    // "k" is the counter-example: it has the same parent as "hid" and "msk" and does show the
    // picker. "r" lies on a free page and has no flow to join.
    Section section("k");
    EXPECT_TRUE(section.visible(section.controls->positionPicker()));
    for (const char* id : {"hid", "msk", "r"}) {
        SCOPED_TRACE(id);
        section.show(id);
        EXPECT_FALSE(section.visible(section.controls->positionPicker()));
        EXPECT_TRUE(section.visible(section.controls->constraintDiagram()));
        EXPECT_FALSE(section.field("Layout order"));
    }
}

TEST(ResponsiveControls, APageShowsItsLayoutWithoutPlacementAndAFrameBoth)
{
    struct Case {
        const char* id;
        bool placement, divider, layout;
    };
    Section section("p1");
    // The divider stands between the two blocks, so it shows only where both are present: for the
    // frame and the group, but not for pages, which have no placement, or for the plain rectangle,
    // which has no layout.
    for (const Case c : {Case{"p1", false, false, true}, Case{"p2", false, false, true}, Case{"ff", true, true, true},
                         Case{"gr", true, true, true}, Case{"r", true, false, false}}) {
        SCOPED_TRACE(c.id);
        section.show(c.id);
        EXPECT_EQ(section.visible(section.controls->placement()), c.placement);
        EXPECT_EQ(section.visible(section.controls->divider()), c.divider);
        EXPECT_EQ(section.visible(section.controls->layoutBlock()), c.layout);
        // The size limits have no column of their own in the table: they appear exactly where the
        // placement does.
        EXPECT_EQ(section.visible(section.controls->sizeLimits()), c.placement);
        EXPECT_FALSE(section.visible(section.controls->breakpointArea())) << "nothing given yet";
    }
    // The breakpoint list, once given, leads a page's section and nothing else's.
    auto* list = new QLabel(QStringLiteral("breakpoints"));
    int updates = 0;
    section.show("p1");
    section.controls->setBreakpoints(list, [&] { ++updates; });
    EXPECT_TRUE(section.visible(list));
    // At least one call is required, but the exact number is left open.
    EXPECT_GE(updates, 1);
    // mapTo needs the controls to be an ancestor of the label, so this also depends on the label
    // having been placed inside them. Both positions are taken in the same coordinates before they
    // are compared.
    EXPECT_LT(list->mapTo(section.controls, QPoint()).y(),
              section.controls->layoutBlock()->mapTo(section.controls, QPoint()).y());
    section.show("ff");
    EXPECT_FALSE(section.visible(list));
}

TEST(ResponsiveControls, TheOverridesMenuListsEachKeyAsPlainText)
{
    struct Case {
        const char* id;
        const char* title; // empty: no menu
        QStringList items;
    };
    // Empty parts between commas are dropped: ",rdGap,,opacity" counts 2 keys, and ",," counts
    // none and gives no menu at all. Qt takes a single ampersand in a menu text as the mark of a
    // shortcut letter, so it is doubled to appear as written. The empty item stands for the
    // separator.
    const Case cases[] = {
        {"ov", "Reset overrides (2)", strings({"Reset layer", "", "Gap", "Opacity"})},
        {"ov0", "", {}},
        {"r", "", {}},
        {"amp", "Reset overrides (1)", strings({"Reset layer", "", "Fill&&Stroke"})},
    };
    Section section("ov");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        section.show(c.id);
        QPushButton* button = section.controls->overridesMenu();
        // An empty title in the table means that the button must be hidden. The loop then skips
        // the rest, because there is no menu to read.
        ASSERT_EQ(section.visible(button), *c.title != 0);
        if (!*c.title)
            continue;
        EXPECT_EQ(button->text(), s(c.title));
        QStringList items;
        for (QAction* action : button->menu()->actions())
            items.append(action->isSeparator() ? QString() : action->text());
        EXPECT_EQ(items, c.items);
    }
    // A key without a title of its own only loses its "rd" prefix, so rdMinW reads MinW, while
    // rdGap above has the proper title Gap. Other keys get a capital on each word.
    EXPECT_EQ(ResponsiveKeys::overrideTitle(QStringLiteral("rdMinW")), QStringLiteral("MinW"));
    EXPECT_EQ(ResponsiveKeys::overrideTitle(QStringLiteral("stroke width")), QStringLiteral("Stroke Width"));
}

TEST(ResponsiveControls, EachControlSendsItsActionAndLabel)
{
    // Each case is one gesture on a fresh section, the complete dictionary it must send and the
    // label its undo step must carry.
    struct Case {
        const char* name;
        const char* id;
        std::function<void(Section&)> act;
        const char* action; // the expected dictionary
        const char* label;
    };
    // The lambdas in the table hold this helper by reference, so it has to be declared before the
    // table and live as long as it.
    const auto menuOf = [](Section& section, bool horizontal) {
        return section.controls->constraintDiagram()->axis(horizontal)->picker();
    };
    // Cell 5 of the pad is the middle of the right edge, counting row by row from 0. For a column
    // the vertical centre is the main axis, so it sends rdJustify "center" and rdAlign "end"; for
    // a row the same cell sends them the other way round. Menu index 3 of the overrides is
    // Opacity, after the layer entry, the separator and Gap.
    const Case cases[] = {
        {"horizontal constraint menu", "r", [&](Section& x) { x.choose(menuOf(x, true), "end"); },
         R"({"action": "constraint", "id": "r", "key": "rdX", "value": "end"})", "Change constraints"},
        {"vertical constraint menu", "r", [&](Section& x) { x.choose(menuOf(x, false), "stretch"); },
         R"({"action": "constraint", "id": "r", "key": "rdY", "value": "stretch"})", "Change constraints"},
        {"height menu", "t", [](Section& x) { x.choose(x.menu("Height")->picker(), "hug"); },
         R"({"action": "constraint", "id": "t", "key": "rdHeight", "value": "hug"})", "Change constraints"},
        {"left pin", "r", [](Section& x) { x.controls->findChild<ResponsiveSprings*>()->pins()[0]->click(); },
         R"({"action": "constraint", "id": "r", "pin": "left"})", "Change constraints"},
        {"centre cell", "r", [](Section& x) { x.controls->findChild<ResponsiveSprings*>()->centre()->click(); },
         R"({"action": "constraint", "id": "r", "pin": "center"})", "Change constraints"},
        {"gap", "fr", [](Section& x) { type(x.field("Gap")->editor(), QStringLiteral("24")); },
         R"({"action": "set", "id": "fr", "values": {"rdGap": 24}})", "Change responsive layout"},
        {"size limit", "r",
         [](Section& x) {
             // The lookup finds only visible fields, so the fold with the limits is opened first.
             // Opening it must not send anything, or the count of one action would be exceeded.
             x.controls->sizeLimits()->setExpanded(true);
             x.refresh();
             type(x.field("Max. width")->editor(), QStringLiteral("300"));
         },
         R"({"action": "set", "id": "r", "values": {"rdMaxW": 300}})", "Change responsive layout"},
        {"columns", "g0", [](Section& x) { x.choose(x.menu("Columns")->picker(), "3"); },
         R"({"action": "set", "id": "g0", "values": {"rdColumns": 3}})", "Change responsive layout"},
        {"grid align", "g0", [](Section& x) { x.choose(x.menu("Align")->picker(), "stretch"); },
         R"({"action": "set", "id": "g0", "values": {"rdAlign": "stretch"}})", "Change responsive layout"},
        {"wrap", "fr", [](Section& x) { x.toggle("Wrap")->click(); },
         R"({"action": "set", "id": "fr", "values": {"rdWrap": true}})", "Change responsive layout"},
        {"layout mode", "ff", [](Section& x) { x.controls->layoutMode()->segments()[3]->click(); },
         R"({"action": "set", "id": "ff", "values": {"rdLayout": "column"}})", "Change responsive layout"},
        {"stack main axis", "fr",
         [](Section& x) { x.choose(x.controls->stackDiagram()->axis(true)->picker(), "between"); },
         R"({"action": "set", "id": "fr", "values": {"rdJustify": "between"}})", "Change responsive layout"},
        {"position", "k", [](Section& x) { x.controls->positionPicker()->findChildren<QToolButton*>()[1]->click(); },
         R"({"action": "set", "id": "k", "values": {"rdAbsolute": true}})", "Change responsive layout"},
        {"pad of a column", "col", [](Section& x) { x.controls->findChild<StackAlignmentPad*>()->cell(5)->click(); },
         R"({"action": "set", "id": "col", "values": {"rdJustify": "center", "rdAlign": "end"}})", "Align stack"},
        {"pad of a row", "fr", [](Section& x) { x.controls->findChild<StackAlignmentPad*>()->cell(5)->click(); },
         R"({"action": "set", "id": "fr", "values": {"rdJustify": "end", "rdAlign": "center"}})", "Align stack"},
        {"reset layer", "ov", [](Section& x) { x.controls->overridesMenu()->menu()->actions()[0]->trigger(); },
         R"({"action": "reset", "id": "ov"})", "Reset overrides"},
        {"reset one key", "ov", [](Section& x) { x.controls->overridesMenu()->menu()->actions()[3]->trigger(); },
         R"({"action": "reset", "id": "ov", "key": "opacity"})", "Reset override"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new section for every case starts with no recorded actions and a fresh undo history,
        // so the count and the label can only come from this gesture.
        Section section(c.id);
        c.act(section);
        // Setting a combo box index from code and then activating it must still give a single
        // action, so the controls may not answer to the mere change of index. The check is fatal
        // because the first action is read next.
        ASSERT_EQ(section.engine.actions.size(), 1);
        const QJsonObject sent = section.engine.actions[0];
        EXPECT_EQ(sent, json(c.action)) << QJsonDocument(sent).toJson(QJsonDocument::Compact).constData();
        EXPECT_FALSE(section.model.errorMessage()) << qPrintable(section.model.errorMessage().value_or(QString()));
        // The label becomes that of the undo step only if the action really changed the document,
        // so this also shows that the engine accepted it.
        EXPECT_EQ(section.model.undoLabel(), s(c.label));
    }
}

TEST(ResponsiveControls, TheValuesKeepTheirJsonTypes)
{
    Section section("g0");
    section.choose(section.menu("Columns")->picker(), "4");
    section.toggle("Reverse order")->click();
    section.refresh();
    const QJsonObject grid = section.stored("g0");
    // The menu holds its entries as text, "4" in this case, but the document must receive a
    // number, and the check box must store a real boolean and not 0 or 1.
    EXPECT_TRUE(grid.value(QLatin1StringView("rdColumns")).isDouble());
    EXPECT_EQ(grid.value(QLatin1StringView("rdColumns")).toInt(), 4);
    EXPECT_TRUE(grid.value(QLatin1StringView("rdReverse")).isBool());
    EXPECT_EQ(section.menu("Columns")->picker()->currentText(), QStringLiteral("4"));
    // Picking a fixed number of columns takes the grid out of its automatic mode, and the minimum
    // cell size goes with it.
    EXPECT_FALSE(section.field("Min. cell"));
    EXPECT_TRUE(section.toggle("Reverse order")->isChecked());
}

TEST(ResponsiveControls, APadClickReLaysOutTheStackInOneStep)
{
    Section section("col");
    // "k" is given at x 400 with a width of 40, inside a column that reaches from 400 to 600, so
    // there is room to its right and an alignment to the end must increase x.
    const double before = section.stored("k").value(QLatin1StringView("x")).toDouble();
    section.controls->findChild<StackAlignmentPad*>()->cell(2)->click(); // top right
    section.refresh();
    EXPECT_EQ(section.model.undoLabel(), QStringLiteral("Align stack"));
    const double after = section.stored("k").value(QLatin1StringView("x")).toDouble();
    EXPECT_GT(after, before) << "moved to the right edge of the column";
    EXPECT_TRUE(section.controls->findChild<StackAlignmentPad*>()->selected(2));
    // One undo has to take back both the alignment of the stack and the resulting move of its
    // child. If they were separate steps, one of the two checks below would fail.
    section.model.command(json(R"({"type": "undo"})"));
    EXPECT_EQ(section.stored("k").value(QLatin1StringView("x")).toDouble(), before);
    // The column had no rdJustify at first, so undoing must remove the key and not leave a default
    // value behind.
    EXPECT_FALSE(section.stored("col").contains(QLatin1StringView("rdJustify")));
}

TEST(ResponsiveControls, ReadOnlyOrLockedDisablesTheRowsButNotTheFold)
{
    struct Case {
        const char* id;
        bool readOnly;
        bool enabled;
    };
    // The same layer "r" is used with and without the read-only role, so only the role can explain
    // the difference. "lk" shows that a locked layer is enough on its own, even when the model can
    // be edited.
    for (const Case c : {Case{"r", false, true}, Case{"lk", false, false}, Case{"r", true, false}}) {
        SCOPED_TRACE(std::string(c.id) + (c.readOnly ? " read-only" : ""));
        Section section(c.id);
        if (c.readOnly) {
            // Connecting with the viewer role makes the model read-only after the section was
            // built, so the controls are refreshed to take it up.
            section.model.setLive(std::make_shared<RoleConnection>(QStringLiteral("viewer")));
            section.refresh();
        }
        EXPECT_EQ(section.controls->section()->rows()->isEnabled(), c.enabled);
        // The heading stays usable in every case, so a section that can't be edited can still be
        // opened and read.
        EXPECT_TRUE(section.controls->section()->heading()->isEnabled());
    }
}

TEST(ResponsiveControls, OpensAtFirstForAPageOrAResponsiveDocument)
{
    struct Case {
        const char* id;
        bool responsive;
        bool open;
    };
    for (const Case c : {Case{"p1", false, true}, Case{"r", false, false}, Case{"r", true, true}}) {
        SCOPED_TRACE(std::string(c.id) + (c.responsive ? " responsive" : ""));
        EditorModel model(pageDocument(kLayers));
        // The edit is made on "ff" while the section shows "r", so it is the document as a whole
        // that counts and not the inspected layer. The rdLayout values already in the table are
        // not enough: without this edit "r" stays folded.
        if (c.responsive)
            model.responsiveEdit(json(R"({"action": "set", "id": "ff", "values": {"rdGap": 4}})"), s("Gap"));
        // Built after the edit and without the Section helper, which would open the fold itself
        // and hide the state the controls choose at the start.
        ResponsiveControls controls(&model, s(c.id));
        EXPECT_EQ(controls.section()->expanded(), c.open);
        EXPECT_EQ(controls.section()->title(), QStringLiteral("Responsive"));
    }
}

TEST(ResponsiveControls, TheDiagramStandsBesideItsMenusWhenTheyFit)
{
    Section section("r");
    ResponsiveDiagram* diagram = section.controls->constraintDiagram();
    const int graphic = diagram->graphic()->sizeHint().width();
    // The limit is the width of the graphic plus a gap of 12 and a menu of at least 110. The first
    // two widths lie exactly on it and one pixel below it, so a comparison that is off by one is
    // caught.
    for (const int width : {graphic + 12 + 110, graphic + 12 + 109, 300, 150}) {
        SCOPED_TRACE(width);
        // The height is asked from the diagram for each width, because the stacked arrangement
        // puts the menus below the graphic and has to be laid out at a height of its own.
        diagram->resize(width, diagram->heightForWidth(width));
        const bool wide = width >= graphic + 12 + 110;
        EXPECT_EQ(diagram->wide(), wide);
        const QRect g = diagram->graphic()->geometry();
        const QRect menu = diagram->axis(true)->geometry();
        if (wide) {
            // QRect::right() is the last pixel inside the rectangle, left plus width minus 1, so
            // the menu has to start beyond it by the gap.
            EXPECT_GE(menu.left(), g.right() + 12);
            EXPECT_GE(menu.width(), 110);
        } else {
            EXPECT_GT(menu.top(), g.bottom());
            EXPECT_EQ(diagram->axis(false)->geometry().top(), menu.top()) << "menus side by side";
            // One pixel of play, because centring in whole pixels rounds when a width is odd.
            EXPECT_NEAR(g.center().x(), width / 2, 1);
        }
    }
}

TEST(ResponsiveControls, TheInspectorShowsTheSectionWhereTheSelectionAsks)
{
    EditorModel model(pageDocument(kLayers));
    model.setPageID(QStringLiteral("p1"));
    InspectorView view(&model);
    view.resize(300, 1600);
    view.show();
    settle();
    using E = InspectorEntry;
    // Nothing has been selected yet, so the page's own section must be there. The cast gives null
    // when the entry is missing or is another kind of widget, and the check stops the test before
    // the pointer is used.
    auto* page = qobject_cast<ResponsiveControls*>(view.entryWidget(E::pageResponsive));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->id(), QStringLiteral("p1"));

    // Maps every entry to the view's content, so that entries nested in different parents can be
    // compared by height.
    const auto top = [&](E entry) { return view.entryWidget(entry)->mapTo(view.content(), QPoint()).y(); };
    // A layer's section follows its "Transform"; a group's leads its group inspector.
    for (const char* id : {"r", "gr", "t"}) {
        SCOPED_TRACE(id);
        model.select(IdSet{s(id)});
        settle();
        // Fetched again after every selection and only once the view has settled, since a pointer
        // from the previous selection may no longer belong to the entry.
        auto* controls = qobject_cast<ResponsiveControls*>(view.entryWidget(E::responsive));
        ASSERT_TRUE(controls);
        EXPECT_EQ(controls->id(), s(id));
        EXPECT_TRUE(controls->isVisible());
        if (s(id) == u"gr")
            EXPECT_LT(top(E::responsive), top(E::groupInspector));
        else
            EXPECT_GT(top(E::responsive), top(E::transform));
    }
}
