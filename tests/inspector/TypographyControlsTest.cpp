// The typography section and its alignment row on a real editor model: where a change
// goes (a document patch, or the on-canvas editor while it edits), what the font button
// shows, which groups count as used and the language names.
#include "InspectorTestSupport.h"

#include "canvas/InPlaceTextEditor.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorFontPicker.h"
#include "inspector/InspectorRows.h"
#include "inspector/NumericField.h"
#include "inspector/TypographyControls.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"
#include "text/Typography.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brevant;
using namespace brevant::test;

namespace {

// The nodes differ in where their style sits. "t", "m" and "later" carry runs, "bare" has no
// typography keys at all, and the others set one thing each. textRuns is JSON stored as a string
// inside JSON, hence the escaped quotes.
const char* kTexts = R"({
  "t": {"kind": "text", "name": "Title", "font": "DejaVu Sans", "size": 20, "order": 1, "x": 40, "y": 30,
        "width": 300, "height": 120, "text": "Hello world", "textRuns": "[{\"length\":5,\"start\":0,\"style\":{\"size\":40}}]"},
  "m": {"kind": "text", "font": "DM Sans", "order": 2, "x": 0, "y": 200, "width": 300, "height": 100, "text": "Manrope here",
        "textRuns": "[{\"length\":5,\"start\":0,\"style\":{\"font\":\"Manrope\"}}]"},
  "later": {"kind": "text", "font": "Inter", "order": 3, "x": 0, "y": 300, "width": 300, "height": 100,
            "text": "Later run", "textRuns": "[{\"length\":3,\"start\":2,\"style\":{\"font\":\"Manrope\"}}]"},
  "bare": {"kind": "text", "order": 4, "x": 0, "y": 400, "width": 300, "height": 100, "text": "Bare"},
  "locked": {"kind": "text", "locked": true, "order": 5, "x": 0, "y": 500, "width": 300, "height": 100, "text": "No"},
  "end": {"kind": "text", "align": "end", "order": 6, "x": 0, "y": 600, "width": 300, "height": 100, "text": "End"},
  "liga": {"kind": "text", "ligatures": false, "order": 7, "x": 0, "y": 700, "width": 300, "height": 50, "text": "fi"},
  "sans": {"kind": "text", "font": "DejaVu Sans", "size": 20, "order": 8, "x": 0, "y": 800, "width": 400, "height": 100,
           "text": "Hello brave world\nsecond line"},
  "dm": {"kind": "text", "font": "DM Sans", "size": 20, "order": 9, "x": 0, "y": 900, "width": 400, "height": 100,
         "text": "Hello brave world\nsecond line"}
})";

// The model clears patched keys from a story's runs through the text services the
// application registers.
struct TypographyStories final : TextStories {
    const QSet<QString>& typographyKeys() const override { return Typography::keySet(); }
    QString root(const QJsonObject& document, const QString& id) const override { return TextFlow::root(document, id); }
    QString clearingOverrides(const QString& textRuns, const QSet<QString>& keys) const override
    {
        return Typography::clearingOverrides(textRuns, keys);
    }
    QJsonObject prepared(const QJsonObject& document) const override { return TextFlow::prepared(document); }
};

// A model, an inspector showing it and an on-canvas editor, set up on one page. The order of the
// members matters: the text services are registered before the model is made, and the editor comes
// after the canvas it is given.
struct Typography_ {
    TypographyStories stories;
    // The comma expression registers the services as a side effect of initialising this member. A
    // statement in the constructor body would come too late, after the model already exists.
    bool registered = (EditorServices::setTextStories(&stories), true);
    EditorModel model{pageDocument(kTexts)};
    InspectorView view{&model};
    QWidget canvas;
    std::shared_ptr<InPlaceTextEditor> editor = std::make_shared<InPlaceTextEditor>(&canvas);
    // The body runs before the members are destroyed, so the registration never points to services
    // that are gone.
    ~Typography_() { EditorServices::setTextStories(nullptr); }
    Typography_()
    {
        model.setPageID(QStringLiteral("p1"));
        view.resize(320, 2400);
        // The view is really shown because one test gives a field the keyboard focus, which a
        // hidden widget cannot take.
        view.show();
        settle();
    }
    void select(const char* id)
    {
        model.select(IdSet{QString::fromLatin1(id)});
        settle();
    }
    // Starts in-place editing of a node and selects the characters from `from` up to but not
    // including `to`. Equal values place a caret.
    void edit(const char* id, qsizetype from, qsizetype to)
    {
        select(id);
        model.beginTextEditing(QString::fromLatin1(id), false);
        // beginTextEditing only changes the model; sync carries that over to the editor. The range
        // is set afterwards, once the editor holds the node's text.
        editor->sync(model, QPointF(0, 0), 1);
        editor->state().select(from, to);
        settle();
    }
    QJsonObject node(const char* id) { return model.document().value(QString::fromLatin1(id)).toObject(); }
    // Looked up anew on each call, since the inspector may have replaced the widget. The result is
    // null when there is no typography section.
    QWidget* section() { return view.entryWidget(InspectorEntry::typography); }
    // Returns the first child of the given type that matches, or null. A pointer kept across
    // settle() may be stale if the row was made again, so tests either search again or use
    // QPointer.
    template <typename T> T* find(const std::function<bool(T*)>& match)
    {
        if (!section())
            return nullptr;
        for (T* widget : section()->findChildren<T*>())
            if (match(widget))
                return widget;
        return nullptr;
    }
    NumericField* field(const char* title)
    {
        // Compares as Latin-1, which covers plain titles. The helpers that read UTF-8 also find
        // titles with characters such as the ellipsis.
        return find<NumericField>([&](NumericField* f) { return f->options().title == QLatin1StringView(title); });
    }
    QCheckBox* check(const char* title)
    {
        return find<QCheckBox>([&](QCheckBox* c) { return c->text() == QLatin1StringView(title); });
    }
    QPushButton* button(const char* title)
    {
        return find<QPushButton>([&](QPushButton* b) { return b->text() == QString::fromUtf8(title); });
    }
    InspectorDisclosure* group(const char* title)
    {
        return find<InspectorDisclosure>(
            [&](InspectorDisclosure* d) { return d->heading()->text() == QString::fromUtf8(title); });
    }
    InspectorMenu* menu(const char* title)
    {
        return find<InspectorMenu>(
            [&](InspectorMenu* m) { return m->titleLabel()->text() == QString::fromUtf8(title); });
    }
    TextAlignmentControl* alignment()
    {
        return find<TextAlignmentControl>([](auto*) { return true; });
    }
    QString family()
    {
        // There is no null check here, so a text node must be selected before this is called.
        return find<InspectorFontPicker>([](auto*) { return true; })->family();
    }
};

} // namespace

TEST(TypographySection, SizeOutsideEditingIsOneParagraphPatchThatClearsTheRuns)
{
    Typography_ s;
    s.select("t");
    ASSERT_NE(s.field("Size"), nullptr);
    // The field shows the node's own 20, although the first five characters are set at 40 by a
    // run.
    EXPECT_EQ(s.field("Size")->shownValue(), 20);
    type(s.field("Size")->editor(), QStringLiteral("48"));
    const QJsonObject t = s.node("t");
    EXPECT_EQ(t.value(u"size").toDouble(), 48);
    EXPECT_EQ(t.value(u"textLayout").toString(), QStringLiteral("paragraph"));
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Change typography"));
    // The run held size 40. Had it stayed, "Hello" would still be drawn at 40 although the node
    // now says 48.
    for (const QJsonValue& run : Typography::runs(t))
        EXPECT_FALSE(run.toObject().value(u"style").toObject().contains(u"size"));
    s.model.undo();
    EXPECT_EQ(s.node("t").value(u"size").toDouble(), 20) << "one undo step";
}

TEST(TypographySection, WhileEditingTheSelectedCharactersAreStyledWithoutAPatch)
{
    Typography_ s;
    // Selects "Bar", three characters of a node that has no size of its own.
    s.edit("bare", 0, 3);
    ASSERT_TRUE(s.editor->active());
    type(s.field("Size")->editor(), QStringLiteral("50"));
    EXPECT_NE(s.model.undoLabel(), QStringLiteral("Change typography"));
    const QJsonObject bare = s.node("bare");
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Edit text")) << "the editor's own write-back";
    EXPECT_FALSE(bare.contains(u"size")) << "a patch would have sized the whole node";
    const QJsonArray runs = Typography::runs(bare);
    // The loop checks only runs with size 50, so with none it would pass silently; this flag makes
    // that a failure.
    bool styled = false;
    for (const QJsonValue& value : runs) {
        const QJsonObject run = value.toObject();
        if (run.value(u"style").toObject().value(u"size").toDouble() == 50) {
            // The default of 0 lets a run that leaves out its start count as beginning at the
            // first character.
            EXPECT_EQ(run.value(u"start").toDouble(0), 0);
            EXPECT_EQ(run.value(u"length").toDouble(), 3);
            styled = true;
        }
    }
    EXPECT_TRUE(styled) << Typography::json(runs).toStdString();
}

// Every value the section can give a range while the text is edited in place: it reaches
// the editor's runs and the caret style the section shows, the editor lays the word out in
// the face and colour the whole node would be drawn in with that value, and finishing
// stores it on exactly the word (a paragraph value on its paragraph). "dm" is in DM Sans,
// whose one face shows no other weight or slant; "sans" has regular, bold and oblique faces.
TEST(TypographySection, WhileEditingEachValueStylesExactlyTheSelectedWord)
{
    // The text is "Hello brave world" and a second line. "brave" covers positions 6 to 10, so its
    // range is 6, 11. The first paragraph has 17 characters and its line break, so paragraph
    // values are expected on 0, 18 although only the word is selected. Each value must differ from
    // what the node shows without it, because the characters outside are checked not to have it.
    const struct {
        const char* node;
        const char* key;
        QJsonValue value;
        qsizetype from, to; // the characters that take the value
    } cases[] = {
        {"dm", "weight", 700, 6, 11},
        {"sans", "weight", 600, 6, 11},
        {"sans", "weight", 700, 6, 11},
        {"dm", "italic", true, 6, 11},
        {"sans", "italic", true, 6, 11},
        {"sans", "size", 30, 6, 11},
        {"sans", "font", QStringLiteral("DejaVu Serif"), 6, 11},
        {"sans", "font", QStringLiteral("Family Not Installed"), 6, 11},
        {"sans", "fill", QStringLiteral("#C0392B"), 6, 11},
        {"sans", "spacing", 4, 6, 11},
        {"sans", "underline", true, 6, 11},
        {"sans", "strikethrough", true, 6, 11},
        {"sans", "baselineShift", 3, 6, 11},
        {"sans", "ligatures", false, 6, 11},
        {"sans", "discretionaryLigatures", true, 6, 11},
        {"sans", "contextualAlternates", false, 6, 11},
        {"sans", "kerning", false, 6, 11},
        {"sans", "smallCaps", true, 6, 11},
        {"sans", "fractions", true, 6, 11},
        {"sans", "numberStyle", QStringLiteral("oldstyle"), 6, 11},
        {"sans", "numberSpacing", QStringLiteral("tabular"), 6, 11},
        {"sans", "align", QStringLiteral("center"), 0, 18},
        {"sans", "leading", 2, 0, 18},
        {"sans", "textDirection", QStringLiteral("rtl"), 0, 18},
        {"sans", "textLanguage", QStringLiteral("de"), 0, 18},
        {"sans", "paragraphSpacing", 12, 0, 18},
        {"sans", "firstLineIndent", 10, 0, 18},
        {"sans", "hyphenation", true, 0, 18},
    };
    // Numbers are compared by value, whatever form each was stored in; anything else must be equal
    // as JSON.
    const auto same = [](const QJsonValue& a, const QJsonValue& b) {
        return a.isDouble() && b.isDouble() ? a.toDouble() == b.toDouble() : a == b;
    };
    // The glyph run that draws a character.
    const auto runAt = [](const Typography::Layout& layout, qsizetype character) {
        // Searches each run's character list, because a run's place in the list says nothing about
        // which characters it draws.
        for (const Typography::GlyphRun& run : Typography::glyphRuns(layout))
            if (std::find(run.characters.begin(), run.characters.end(), character) != run.characters.end())
                return run;
        // No run draws the character, so an empty one is returned.
        return Typography::GlyphRun();
    };
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        const std::string name = c.node + (" " + key.toStdString());
        // A new model and editor for each row, so no style is carried over from the row before.
        Typography_ s;
        // Taken before editing starts, as the base for the comparison layout and for the check
        // that the node itself does not change.
        const QJsonObject before = s.node(c.node);
        s.edit(c.node, 6, 11);
        ASSERT_TRUE(s.editor->active()) << name;
        // The same call patches the document when nothing is being edited; here the editor has to
        // take it.
        TypographyControls::set(s.model, key, c.value);
        settle();

        const AttributedText& storage = s.editor->state().text();
        // Each character is checked both ways: inside the range it has the value, outside it must
        // not. A style that spreads too far fails as surely as one that is missing.
        for (qsizetype i = 0; i < storage.text().size(); ++i)
            EXPECT_EQ(same(Typography::styleValues(storage.at(i)).value(key), c.value), i >= c.from && i < c.to)
                << name << " at " << i;
        // This is the style the section reads for its rows, so the new value has to show there at
        // once, before editing ends.
        EXPECT_TRUE(same(TypographyControls::node(s.model).value(key), c.value)) << name;
        // The reference is a copy of the node with the value set on all of it, as a patch would do
        // outside editing. The expected face thus comes from the layout code itself and not from a
        // list of font names in the test.
        QJsonObject whole = before;
        whole.insert(key, c.value);
        whole.insert(QStringLiteral("textLayout"), QStringLiteral("paragraph"));
        // The face, its size and the feature switches (a range also sets standard ligatures
        // on by name, which changes nothing drawn).
        const auto face = [&](const Typography::Layout& layout) {
            // Character 7 is the "r" of "brave", which lies inside both the word range and the
            // paragraph range.
            const Typography::GlyphRun run = runAt(layout, 7);
            QJsonObject values = Typography::fontValues(run.font);
            values.remove(QStringLiteral("fontFeatures"));
            // The colour belongs to the glyph run and not to its font, so it is added for the rows
            // that change the fill.
            values.insert(QStringLiteral("colour"), Typography::hexString(run.colour));
            return values;
        };
        EXPECT_EQ(face(s.editor->state().layout()), face(Typography::layout(whole))) << name;

        // Finishing ends the edit and the sync afterwards brings the editor in line with the
        // model; only then is the stored node read.
        s.editor->finish();
        s.editor->sync(s.model, QPointF(0, 0), 1);
        settle();
        const QJsonObject after = s.node(c.node);
        EXPECT_EQ(after.value(key), before.value(key)) << name << ": the node's own value stays";
        // Collects the runs that mention the key. Exactly one is expected, so a word split over
        // two runs with the same value fails too.
        QJsonArray holding;
        for (const QJsonValue& run : Typography::runs(after))
            if (run.toObject().value(u"style").toObject().contains(key))
                holding.append(run);
        EXPECT_EQ(holding.size(), 1) << name << " " << after.value(u"textRuns").toString().toStdString();
        // EXPECT does not stop the test, so without this an empty list would be read below.
        if (holding.size() != 1)
            continue;
        // For a word this is start 6 and length 11 - 6 = 5; for a paragraph, start 0 and length
        // 18.
        const QJsonObject run = holding.first().toObject();
        EXPECT_EQ(run.value(u"start").toDouble(), c.from) << name;
        EXPECT_EQ(run.value(u"length").toDouble(), c.to - c.from) << name;
        EXPECT_TRUE(same(run.value(u"style").toObject().value(key), c.value)) << name;
    }
}

TEST(TypographySection, TheFontButtonFollowsTheRunAtTheStart)
{
    // "m" has a Manrope run at position 0, so the button shows that family. The run in "later"
    // begins at 2, so its node's Inter counts. "bare" names no font and falls back to DM Sans.
    const struct {
        const char* id;
        const char* family;
    } cases[] = {{"m", "Manrope"}, {"later", "Inter"}, {"bare", "DM Sans"}};
    Typography_ s;
    for (const auto& c : cases) {
        s.select(c.id);
        EXPECT_EQ(s.family(), QLatin1StringView(c.family)) << c.id;
    }
    // The node's own style wins while editing.
    s.edit("m", 6, 6);
    // Position 6 is past the Manrope run, which covers 0 to 4, so the style there is the node's
    // own DM Sans.
    EXPECT_EQ(s.family(), QStringLiteral("DM Sans"));
}

TEST(TypographySection, GroupsCountOnlyTheirOwnKeys)
{
    using G = TypographyControls::ActiveGroups;
    // The four flags can be read from the rows: baselineShift sets the first, textDirection the
    // second, paragraphSpacing the third, and ligatures or numberStyle the fourth. Some keys never
    // count here, such as kerning, discretionaryLigatures and the paragraph indents. Values equal
    // to the default, "auto" or an empty language, do not count either.
    const struct {
        const char* node;
        G active;
    } cases[] = {
        {"{}", {}},
        {R"({"ligatures": false})", {false, false, false, true}},
        {R"({"ligatures": true, "kerning": false, "discretionaryLigatures": true})", {}},
        {R"({"paragraphSpaceBefore": 12, "paragraphIndentLeft": 4, "paragraphIndentRight": 4})", {}},
        {R"({"paragraphSpacing": 12})", {false, false, true, false}},
        {R"({"textDirection": "rtl"})", {false, true, false, false}},
        {R"({"textDirection": "auto", "textLanguage": ""})", {}},
        {R"({"baselineShift": -2, "numberStyle": "oldstyle"})", {true, false, false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypographyControls::activeGroups(json(c.node)), c.active) << c.node;
}

TEST(TypographySection, GroupsStartOpenWhenUsedAndShowTheirValues)
{
    Typography_ s;
    s.select("liga");
    ASSERT_NE(s.group("OpenType"), nullptr);
    EXPECT_TRUE(s.group("OpenType")->expanded());
    EXPECT_TRUE(s.group("OpenType")->heading()->active());
    EXPECT_FALSE(s.group("Paragraph")->expanded());
    EXPECT_FALSE(s.check("Standard ligatures")->isChecked());
    // The node has no kerning key, so the box shows the default, which is on.
    EXPECT_TRUE(s.check("Font kerning")->isChecked());

    s.select("bare");
    // The group follows the newly selected node and does not stay open from the one before.
    EXPECT_FALSE(s.group("OpenType")->expanded());
    EXPECT_TRUE(s.check("Standard ligatures")->isChecked());
    s.group("Language & direction")->setExpanded(true);
    s.menu("Direction")->picker()->setCurrentIndex(2);
    // Setting the index in code does not emit activated, which Qt sends only for a choice by the
    // user. The test sends it so that the menu's handler runs.
    Q_EMIT s.menu("Direction")->picker()->activated(2);
    settle();
    EXPECT_EQ(s.node("bare").value(u"textDirection").toString(), QStringLiteral("rtl"));
    EXPECT_EQ(s.menu("Direction")->picker()->currentText(), QStringLiteral("Right to left"));
    EXPECT_TRUE(s.group("Language & direction")->heading()->active());
}

TEST(TypographySection, ChooseLanguageListsTheTagsThenAutomatic)
{
    Typography_ s;
    s.select("bare");
    // The menu is used again after the first choice has been stored, which works only because the
    // section updates in place and keeps its button.
    QMenu* menu = s.button("Choose language…")->menu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            titles.append(action->text());
    // Fifteen languages and "Automatic"; separators are left out of this count.
    ASSERT_EQ(titles.size(), 16);
    EXPECT_EQ(titles.last(), QStringLiteral("Automatic"));
    // This index counts all actions, separators included, unlike the list of titles above.
    menu->actions().at(1)->trigger(); // "ar"
    settle();
    EXPECT_EQ(s.node("bare").value(u"textLanguage").toString(), QStringLiteral("ar"));
    EXPECT_TRUE(s.group("Language & direction")->heading()->active());
    menu->actions().last()->trigger();
    settle();
    // "Automatic" stores an empty string and does not remove the key. The group must treat that as
    // unused, so its heading goes back to inactive.
    EXPECT_EQ(s.node("bare").value(u"textLanguage"), QJsonValue(QString()));
    EXPECT_FALSE(s.group("Language & direction")->heading()->active());
}

TEST(TypographySection, LanguageNamesComeFromTheLocaleOrAreTheTag)
{
    // The second column is the language the name is written in, so "de" in German is "Deutsch".
    // The last two rows have no name to find, and the whole tag comes back unchanged, script part
    // included.
    const struct {
        const char* tag;
        const char* locale;
        const char* name;
    } cases[] = {{"fr", "en", "French"},
                 {"zh-Hant", "en", "Chinese (Traditional)"},
                 {"de", "de", "Deutsch"},
                 {"qaa", "en", "qaa"},
                 {"zz-Qaaa", "en", "zz-Qaaa"}};
    for (const auto& c : cases)
        EXPECT_EQ(TypographyControls::languageName(QString::fromLatin1(c.tag), QString::fromLatin1(c.locale)),
                  QString::fromUtf8(c.name))
            << c.tag;
}

TEST(TypographySection, FontsOnALockedNodeDoesNothing)
{
    Typography_ s;
    s.select("locked");
    // The counter is compared with its earlier value, because only a new request matters and not
    // the number it starts from.
    const int requests = s.model.fontPanelRequest();
    s.button("Fonts…")->click();
    s.button("Edit on canvas")->click();
    settle();
    EXPECT_FALSE(s.model.editingTextID().has_value());
    EXPECT_EQ(s.model.fontPanelRequest(), requests);

    s.select("bare");
    s.button("Fonts…")->click();
    // Checked without settle(): on an unlocked node the click starts editing directly.
    EXPECT_EQ(s.model.editingTextID(), QStringLiteral("bare"));
}

TEST(TypographySection, RowsUpdateInPlace)
{
    Typography_ s;
    s.select("t");
    // Both pointers are kept only to compare identity after the patch. The same addresses mean the
    // widgets were updated and not made again, which would lose focus and half-typed text.
    NumericField* size = s.field("Size");
    QWidget* section = s.section();
    // No id is passed, so the patch goes to the selected node, as the Tracking field then shows.
    s.model.patch(QJsonObject{{QStringLiteral("spacing"), 3.0}}, std::nullopt, QStringLiteral("x"));
    settle();
    EXPECT_EQ(s.section(), section);
    EXPECT_EQ(s.field("Size"), size);
    EXPECT_EQ(s.field("Tracking")->shownValue(), 3);

    // A caret move while a value is being typed keeps the field, its focus and its text.
    QLineEdit* typed = s.field("Line height")->editor();
    ASSERT_NE(typed, nullptr);
    // A widget gets the keyboard focus only in the active window, so the view is made active
    // before setFocus.
    QApplication::setActiveWindow(&s.view);
    typed->setFocus();
    ASSERT_TRUE(typed->hasFocus());
    typed->selectAll();
    // The text is typed without Return, so 2.5 is in the field but not yet stored.
    QTest::keyClicks(typed, QStringLiteral("2.5"));
    // These two calls set the state a caret move would leave in the model, with no real editor
    // involved.
    s.model.setEditingTextID(QStringLiteral("t"));
    s.model.setTextSelectionStyle(json(R"({"kind": "text", "leading": 1.5, "size": 12})"));
    settle();
    // The section did take the new style, as Size shows. Line height must nevertheless keep 2.5
    // and not be overwritten with the 1.5 from that style.
    EXPECT_EQ(s.field("Size")->shownValue(), 12);
    EXPECT_TRUE(typed->hasFocus());
    EXPECT_EQ(typed->text(), QStringLiteral("2.5"));
}

TEST(TextAlignment, ComparesByValueAndRebuildsOnlyWhenItChanges)
{
    std::vector<QString> written;
    // The controls a and b hold different callbacks but the same alignment, and must be equal; c
    // differs in its value. Callbacks cannot be compared, so the value alone decides whether the
    // row has to be replaced.
    TextAlignmentControl a(QStringLiteral("left"), {[] { return QStringLiteral("left"); }, nullptr});
    TextAlignmentControl b(QStringLiteral("left"),
                           {[] { return QStringLiteral("x"); }, [&](const QString& v) { written.push_back(v); }});
    TextAlignmentControl c(QStringLiteral("right"), {});
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);

    Typography_ s;
    s.select("t");
    // The guarded pointer turns null when the widget is deleted, which is how the rebuild is
    // recognised below.
    QPointer<TextAlignmentControl> row = s.alignment();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->objectName(), QStringLiteral("text-alignment-row"));
    s.model.patch(QJsonObject{{QStringLiteral("size"), 30.0}}, std::nullopt, QStringLiteral("x"));
    settle();
    EXPECT_EQ(s.alignment(), row.data()) << "another value changed";
    // Index 2 is the "Centre" segment.
    row->segments().at(2)->click();
    settle();
    EXPECT_EQ(s.node("t").value(u"align").toString(), QStringLiteral("center"));
    EXPECT_TRUE(row.isNull()) << "made again for the new value";
    // Searched for again, because the old row no longer exists at this point.
    EXPECT_TRUE(s.alignment()->segments().at(2)->isChecked());
}

TEST(TextAlignment, EndShowsNoSegmentAndAutoWritesStart)
{
    Typography_ s;
    s.select("end");
    TextAlignmentControl* row = s.alignment();
    ASSERT_NE(row, nullptr);
    // The names are collected while the states are checked, which also fixes the order that the
    // indexes in these tests rely on.
    QStringList labels;
    for (QAbstractButton* segment : row->segments()) {
        EXPECT_FALSE(segment->isChecked()) << segment->accessibleName().toStdString();
        labels.append(segment->accessibleName());
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Auto"), QStringLiteral("Align left"), QStringLiteral("Centre"),
                                   QStringLiteral("Align right"), QStringLiteral("Justify")}));
    // "end" has no segment of its own, and merely showing the row must not rewrite it to a value
    // that has one.
    EXPECT_EQ(s.node("end").value(u"align").toString(), QStringLiteral("end"));
    row->segments().at(0)->click();
    settle();
    EXPECT_EQ(s.node("end").value(u"align").toString(), QStringLiteral("start"));
    // The click changed the value and so replaced the row; the earlier pointer must not be used
    // after settle().
    EXPECT_TRUE(s.alignment()->segments().at(0)->isChecked());
}
