// The text frame and text wrap sections on a real editor model: what a frame shows by
// default, what each control writes, which frames a story can continue into and when
// the overset warning shows.
#include "InspectorTestSupport.h"

#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"
#include "inspector/InspectorView.h"
#include "inspector/NumericField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// "a" overflows its small box; "b" and "c" are a two-frame story; the others may not
// continue a story (locked, deleted, inside a component) or are shapes.
const char* kFrames = R"({
  "p2": {"kind": "page", "name": "Back & forth", "width": 500, "height": 500, "order": 1},
  "a": {"kind": "text", "name": "Intro", "textLayout": "auto", "font": "DejaVu Sans", "size": 10, "order": 1,
        "x": 10, "y": 10, "width": 60, "height": 14,
        "text": "A story far too long for the little box it starts in, so it runs over"},
  "b": {"kind": "text", "name": "Zeta", "font": "DejaVu Sans", "size": 10, "order": 2, "x": 10, "y": 100,
        "width": 300, "height": 100, "text": "Fits", "textNext": "c"},
  "c": {"kind": "text", "name": "Alpha", "font": "DejaVu Sans", "size": 10, "order": 3, "x": 10,
        "y": 300, "width": 300, "height": 100, "textFlowRoot": "b"},
  "d": {"kind": "text", "order": 4, "x": 0, "y": 0, "width": 50, "height": 50},
  "e": {"kind": "text", "name": "Alpha", "page": "p2", "order": 5, "x": 0, "y": 0, "width": 50, "height": 50},
  "locked": {"kind": "text", "locked": true, "order": 6},
  "gone": {"kind": "text", "deleted": true, "order": 7},
  "member": {"kind": "text", "componentOwner": "inst", "order": 8},
  "r": {"kind": "rect", "order": 9, "x": 0, "y": 0, "width": 50, "height": 50},
  "fr": {"kind": "rect", "isFrame": true, "order": 10, "x": 0, "y": 0, "width": 50, "height": 50},
  "o": {"kind": "ellipse", "order": 11, "x": 0, "y": 0, "width": 50, "height": 50, "textWrap": "bounds"},
  "img": {"kind": "image", "order": 12, "x": 0, "y": 0, "width": 50, "height": 50}
})";

// Drives the whole inspector and finds widgets by the titles a user reads. The helpers search
// again on each call because a change can swap rows, as when "Flexible count" takes "Column count"
// away. settle() runs after a change and before the next look at the widgets.
struct Sections {
    EditorModel model{pageDocument(kFrames)};
    InspectorView view{&model};
    Sections()
    {
        // The document has a second page, "p2", so the page to work on is set explicitly.
        model.setPageID(QStringLiteral("p1"));
        view.resize(300, 1600);
        view.show();
        settle();
    }
    void select(const char* id)
    {
        model.select(IdSet{QString::fromLatin1(id)});
        settle();
    }
    QJsonObject node(const char* id) { return model.document().value(QString::fromLatin1(id)).toObject(); }
    // A value has to be returned, so ASSERT cannot be used here. A missing section is recorded as
    // a failure and the view is returned in its place, which keeps callers that dereference the
    // result from crashing.
    QWidget* section(InspectorEntry entry)
    {
        QWidget* widget = view.entryWidget(entry);
        EXPECT_NE(widget, nullptr);
        return widget ? widget : &view;
    }
    // isVisibleTo looks at the widget and its parents up to the view, so a row in a folded group
    // counts as not shown. nullptr is a regular answer, and tests compare with it to prove that a
    // row is absent.
    template <typename T> T* shown(InspectorEntry entry, const std::function<bool(T*)>& match)
    {
        for (T* widget : section(entry)->findChildren<T*>())
            if (widget->isVisibleTo(&view) && match(widget))
                return widget;
        return nullptr;
    }
    NumericField* field(InspectorEntry entry, const char* title)
    {
        return shown<NumericField>(entry,
                                   [&](NumericField* f) { return f->options().title == QLatin1StringView(title); });
    }
    InspectorMenu* menu(InspectorEntry entry, const char* title)
    {
        return shown<InspectorMenu>(
            entry, [&](InspectorMenu* m) { return m->titleLabel()->text() == QLatin1StringView(title); });
    }
    // Dereferences the menu unchecked, so use it for a menu known to be shown.
    QString menuValue(InspectorEntry entry, const char* title) { return menu(entry, title)->picker()->currentText(); }
    // A failed ASSERT leaves this helper only; the calling test goes on.
    void choose(InspectorEntry entry, const char* title, const char* item)
    {
        QComboBox* picker = menu(entry, title)->picker();
        const int index = picker->findText(QString::fromUtf8(item));
        ASSERT_GE(index, 0) << item;
        picker->setCurrentIndex(index);
        // Qt emits activated for a user's choice and not for setCurrentIndex, so the test has to
        // send it.
        Q_EMIT picker->activated(index);
        settle();
    }
    // Titles are read as UTF-8 because "Continue into…" holds a character outside Latin-1. The
    // search covers the text frame section alone.
    QPushButton* button(const char* title)
    {
        return shown<QPushButton>(InspectorEntry::textFrame,
                                  [&](QPushButton* b) { return b->text() == QString::fromUtf8(title); });
    }
    QCheckBox* check(InspectorEntry entry, const char* title)
    {
        return shown<QCheckBox>(entry, [&](QCheckBox* c) { return c->text() == QLatin1StringView(title); });
    }
    // Unlike shown, this ignores visibility, so a folded group is found and its state can be read.
    InspectorDisclosure* group(const char* title)
    {
        for (InspectorDisclosure* d : section(InspectorEntry::textFrame)->findChildren<InspectorDisclosure*>())
            if (d->heading()->text() == QLatin1StringView(title))
                return d;
        return nullptr;
    }
    // Story lines are recognised by the ". " after their number, as in "1. Zeta". Another label in
    // this group with ". " in its text would be counted too. Labels are read even while the group
    // is folded.
    QStringList frameLines()
    {
        QStringList lines;
        for (QLabel* label : group("Text flow")->findChildren<QLabel*>())
            if (label->text().contains(u". "))
                lines.append(label->text());
        return lines;
    }
    // Looked up by object name and found even when hidden, so a test can tell a hidden warning
    // from one that does not exist.
    QWidget* warning()
    {
        return section(InspectorEntry::textFrame)->findChild<QWidget*>(QStringLiteral("oversetWarning"));
    }
};

} // namespace

// "d" stores no text settings, so the values here, such as 1 column and a gap of 12, are the
// section's own defaults.
TEST(TextFrameSection, ABareFrameShowsTheDefaults)
{
    using E = InspectorEntry;
    Sections s;
    s.select("d");
    EXPECT_EQ(s.menuValue(E::textFrame, "Columns"), QStringLiteral("Fixed count"));
    EXPECT_EQ(s.field(E::textFrame, "Column count")->shownValue(), 1);
    EXPECT_EQ(s.field(E::textFrame, "Column gap")->shownValue(), 12);
    EXPECT_EQ(s.menuValue(E::textFrame, "Column order"), QStringLiteral("Automatic"));
    EXPECT_EQ(s.menuValue(E::textFrame, "Vertical alignment"), QStringLiteral("Top"));
    EXPECT_FALSE(s.check(E::textFrame, "Balance columns")->isChecked());
    EXPECT_FALSE(s.group("Frame insets")->expanded());
    EXPECT_FALSE(s.group("Text flow")->expanded());
    EXPECT_EQ(s.frameLines(), QStringList{QStringLiteral("1. Text frame · Selected")});
    // A frame alone in its story has nothing before it to split from.
    EXPECT_EQ(s.button("Split story before this frame"), nullptr);
}

TEST(TextFrameSection, WritesCarryParagraphLayoutAndWholeColumnCounts)
{
    using E = InspectorEntry;
    Sections s;
    s.select("a");
    // Halves round up. 2.5 is the row that matters: rounding half to even would give 2 for both
    // inputs.
    const struct {
        const char* typed;
        double stored;
    } counts[] = {{"2.5", 3}, {"1.5", 2}};
    for (const auto& c : counts) {
        type(s.field(E::textFrame, "Column count")->editor(), QString::fromLatin1(c.typed));
        EXPECT_EQ(s.node("a").value(u"textColumns").toDouble(), c.stored) << c.typed;
        EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Change text frame"));
    }
    // "a" starts with the "auto" layout, so the column edits must have written this second key as
    // well.
    EXPECT_EQ(s.node("a").value(u"textLayout").toString(), QStringLiteral("paragraph"));

    const struct {
        const char* menu;
        const char* item;
        const char* key;
        const char* value;
    } menus[] = {{"Column order", "Right to left", "textColumnDirection", "rtl"},
                 {"Vertical alignment", "Centre", "textVerticalAlign", "center"}};
    for (const auto& m : menus) {
        // Sets the layout back to "auto" before each choice, so that "paragraph" afterwards can
        // come only from the menu under test.
        s.model.patch(QJsonObject{{QStringLiteral("textLayout"), QStringLiteral("auto")}}, std::nullopt,
                      QStringLiteral("x"));
        settle();
        s.choose(E::textFrame, m.menu, m.item);
        EXPECT_EQ(s.node("a").value(QLatin1StringView(m.key)).toString(), QLatin1StringView(m.value));
        EXPECT_EQ(s.node("a").value(u"textLayout").toString(), QStringLiteral("paragraph")) << m.menu;
    }
    s.check(E::textFrame, "Balance columns")->click();
    settle();
    EXPECT_TRUE(s.node("a").value(u"textBalanceColumns").toBool());
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Balance columns"));

    // Flexible count swaps the count for the minimum width, 160 until one is stored.
    s.choose(E::textFrame, "Columns", "Flexible count");
    EXPECT_EQ(s.node("a").value(u"textColumnMode").toString(), QStringLiteral("width"));
    // The count is absent, not just disabled, which is why the new field is looked up by its own
    // title.
    EXPECT_EQ(s.field(E::textFrame, "Column count"), nullptr);
    ASSERT_NE(s.field(E::textFrame, "Minimum width"), nullptr);
    EXPECT_EQ(s.field(E::textFrame, "Minimum width")->shownValue(), 160);
    // The field carries the key it edits, which shows that this is a field for the width and not
    // the count under a new title.
    EXPECT_EQ(InspectorEnvironment::componentProperty(s.field(E::textFrame, "Minimum width")),
              QStringLiteral("textColumnWidth"));
}

TEST(TextFrameSection, StoryListCandidatesAndSplit)
{
    Sections s;
    s.select("c");
    EXPECT_TRUE(s.group("Text flow")->expanded());
    // The lines follow the links of the story and not the names, or "Alpha" would stand before
    // "Zeta".
    EXPECT_EQ(s.frameLines(), (QStringList{QStringLiteral("1. Zeta"), QStringLiteral("2. Alpha · Selected")}));
    ASSERT_NE(s.button("Split story before this frame"), nullptr);
    QMenu* menu = s.button("Continue into…")->menu();
    // "b" is left out because it is already in the story of "c"; the locked, deleted and component
    // frames and the shapes are left out too. The order ignores pages, as "e" on the second page
    // comes between two frames of the first.
    QStringList items;
    for (QAction* action : menu->actions())
        items.append(action->text());
    // By name: the unnamed "d" first, then "e" (Alpha) and "a" (Intro); "&" doubled for the menu.
    EXPECT_EQ(items, (QStringList{QStringLiteral("Cover · Text frame"), QStringLiteral("Back && forth · Alpha"),
                                  QStringLiteral("Cover · Intro")}));

    s.button("Split story before this frame")->click();
    settle();
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Unlink text frame"));
    // toString gives an empty string for a missing key as well, so this holds whether the split
    // removes the key or empties it.
    EXPECT_EQ(s.node("c").value(u"textFlowRoot").toString(), QString());
    EXPECT_EQ(s.button("Split story before this frame"), nullptr);

    s.select("b");
    s.group("Text flow")->setExpanded(true); // a lone frame's story starts folded
    settle();
    ASSERT_NE(s.button("Continue into…"), nullptr);
    QAction* intro = nullptr;
    // Found by the id in the action's data, since the text is made of page and layer names and has
    // its "&" doubled.
    for (QAction* action : s.button("Continue into…")->menu()->actions())
        if (action->data().toString() == u"a")
            intro = action;
    ASSERT_NE(intro, nullptr);
    intro->trigger();
    settle();
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Link text frames"));
    // The new frame stores the first frame of the story as its root.
    EXPECT_EQ(s.node("a").value(u"textFlowRoot").toString(), QStringLiteral("b"));
}

TEST(TextFrameSection, TheOversetWarningKeepsItsSpace)
{
    Sections s;
    s.select("a");
    // The warning exists for every frame shown here; only its visibility changes between "a" and
    // "b".
    ASSERT_NE(s.warning(), nullptr);
    EXPECT_TRUE(s.warning()->isVisibleTo(&s.view));
    s.select("b");
    EXPECT_FALSE(s.warning()->isVisibleTo(&s.view));
    // The parent keeps its height and stays visible without the warning, so the controls below do
    // not jump when text starts or stops fitting.
    EXPECT_EQ(s.warning()->parentWidget()->height(), 28);
    EXPECT_TRUE(s.warning()->parentWidget()->isVisibleTo(&s.view));
}

TEST(TextWrapSection, ControlsPerKindAndValue)
{
    using E = InspectorEntry;
    Sections s;
    s.select("r");
    auto* wrap = qobject_cast<InspectorSection*>(s.section(E::textWrap));
    ASSERT_NE(wrap, nullptr);
    EXPECT_FALSE(wrap->expanded());
    EXPECT_FALSE(wrap->heading()->active());
    // The section starts folded while there is no wrap, and shown skips folded rows, so it has to
    // be opened before any row is looked up.
    wrap->setExpanded(true);
    settle();
    EXPECT_EQ(s.menuValue(E::textWrap, "Wrap around object"), QStringLiteral("None"));
    EXPECT_EQ(s.field(E::textWrap, "Clearance"), nullptr);
    EXPECT_EQ(s.menu(E::textWrap, "Text flows on"), nullptr);
    // Taken before the choice and compared as a whole afterwards, so an extra key written along
    // with textWrap would fail the test. It also proves that the clearance of 12 below is a
    // default and not stored.
    const QJsonObject before = s.node("r");
    s.choose(E::textWrap, "Wrap around object", "Object bounds");
    QJsonObject expected = before;
    expected.insert(QStringLiteral("textWrap"), QStringLiteral("bounds"));
    EXPECT_EQ(s.node("r"), expected) << "exactly one key is written";
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Change text wrap"));
    ASSERT_NE(s.field(E::textWrap, "Clearance"), nullptr);
    EXPECT_EQ(s.field(E::textWrap, "Clearance")->shownValue(), 12);
    EXPECT_EQ(s.menuValue(E::textWrap, "Text flows on"), QStringLiteral("Largest side"));
    EXPECT_TRUE(wrap->heading()->active());

    // The plain shapes offer a contour. "fr" is a rect as well, but as a frame it does not, and
    // neither do the image and the text.
    const struct {
        const char* id;
        bool contour;
    } kinds[] = {{"o", true}, {"r", true}, {"fr", false}, {"img", false}, {"a", false}};
    // Each layer gets a wrap first. Without one the contour box could be missing for that reason
    // and not because of the layer's kind.
    for (const auto& k : kinds) {
        s.model.patch(QJsonObject{{QStringLiteral("textWrap"), QStringLiteral("bounds")}}, QString::fromLatin1(k.id),
                      QStringLiteral("x"));
        s.select(k.id);
        EXPECT_EQ(s.check(E::textWrap, "Follow contour") != nullptr, k.contour) << k.id;
    }
    s.select("r");
    s.check(E::textWrap, "Follow contour")->click();
    settle();
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Wrap around contour"));
    type(s.field(E::textWrap, "Clearance")->editor(), QStringLiteral("20"));
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Change wrap clearance"));
    // "None" hides the rows but leaves their values alone, so the contour and the margin of 20
    // must still be in the layer.
    s.choose(E::textWrap, "Wrap around object", "None");
    EXPECT_EQ(s.field(E::textWrap, "Clearance"), nullptr);
    EXPECT_TRUE(s.node("r").value(u"wrapContour").toBool()) << "the other keys stay stored";
    EXPECT_EQ(s.node("r").value(u"textWrapMargin").toDouble(), 20);
}
