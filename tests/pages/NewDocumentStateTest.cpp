// The new-document panel's state: what a section, a search, a template and a format
// choice set up, the footer's texts, and the creation request and recents it yields.
#include "pages/NewDocumentState.h"

#include "core/Settings.h"

#include "TranslatedScope.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// The expected texts hold characters outside ASCII, such as the multiplication sign and the
// ellipsis, so they must be decoded as UTF-8.
QString q(const char* text) { return QString::fromUtf8(text); }

// What `read` gives with the Danish translations installed.
template <typename Read> auto danish(Read read)
{
    // The scope must outlive the call to read(): the result is made while the translations are
    // installed, and they go when the function returns. Pass a lambda that fetches the text, not a
    // text fetched earlier.
    const test::TranslatedScope scope({QStringLiteral("da-DK")});
    return read();
}

TemplateStyle style(const char* id)
{
    // ASSERT macros need a function returning void, so an unknown id is recorded with EXPECT and
    // an empty style is returned to let the test go on.
    const std::optional<TemplateStyle> found = TemplateStyle::find(QString::fromLatin1(id));
    EXPECT_TRUE(found) << id;
    return found.value_or(TemplateStyle{});
}

CanvasPreset preset(const char* id)
{
    // Ids are matched by exact case. A miss is reported as a failure and gives a default preset,
    // so the checks that follow may fail as well.
    for (const CanvasPreset& p : CanvasPreset::all())
        if (p.id == QLatin1StringView(id))
            return p;
    ADD_FAILURE() << "no preset " << id;
    return {};
}

// The format fields in one comparable line.
QString format(const NewDocumentState& s)
{
    // The first arg() call fills three markers at once; each later one fills the lowest marker
    // left, so the calls must stay in the order of the numbers. Flags print as 0 or 1 and a
    // missing fold as "-". The first two words are the preset id and the layout id, which part
    // ways once the size is custom.
    return QStringLiteral("%1 %2 %3 %4x%5 %6 dpi%7 bleed%8 fold:%9 booklet:%10 duplex:%11")
        .arg(s.presetID, s.layoutID, s.category)
        .arg(s.width)
        .arg(s.height)
        .arg(s.unit)
        .arg(s.dpi)
        .arg(s.bleed)
        .arg(s.fold.value_or(QStringLiteral("-")))
        .arg(s.booklet)
        .arg(s.duplex);
}

class NewDocumentStateTest : public ::testing::Test {
protected:
    // The recents live in the application's settings, outside the state object. They are cleared
    // before a test in case something was left there, and again after it so that nothing passes to
    // the next.
    void SetUp() override { Settings::remove(NewDocumentState::kRecentsKey); }
    void TearDown() override { Settings::remove(NewDocumentState::kRecentsKey); }
};

} // namespace

TEST_F(NewDocumentStateTest, StartsFromTheInitialValuesWithTodaysMonth)
{
    // The date is passed in, so the check does not depend on the day it runs. Months count from 1,
    // so December is 12.
    const NewDocumentState state = NewDocumentState::initial(QDate(2026, 12, 31));
    EXPECT_EQ(format(state), q("A4 A4 Print 210x297 mm dpi300 bleed3 fold:- booklet:0 duplex:0"));
    EXPECT_EQ(state.calendarMonth, 12);
    EXPECT_EQ(state.calendarYear, 2026);
    EXPECT_EQ(state.months, 1);
    // The page count has its value from the start, although the booklet flag is off.
    EXPECT_EQ(state.pageCount, 8);
    EXPECT_TRUE(state.includeLayout);
    EXPECT_EQ(state.background, q("#FFFFFF"));
    EXPECT_TRUE(state.style.isEmpty());
    EXPECT_FALSE(state.busy);
    EXPECT_FALSE(state.error);
}

TEST_F(NewDocumentStateTest, ASectionChangeSelectsItsFirstTemplateAndAppliesItsFormat)
{
    // `style` is the template the section selects, and `format` is the line format() gives
    // afterwards.
    struct Case {
        WorkspaceSection section;
        const char* style;
        const char* format;
        bool includeLayout;
    };
    // In the custom entries only the preset id turns to "custom"; the layout id still names the
    // preset the size came from, as with meta-square under Social. These entries also turn the
    // starter layout off, while the designed templates and the named sizes leave it on.
    const Case cases[] = {
        // The print section opens on its custom-size entry: A4, but the size is the user's.
        {WorkspaceSection::print, "custom-print", "custom A4 Print 210x297 mm dpi300 bleed3 fold:- booklet:0 duplex:0",
         false},
        // The custom section selects "blank", then switches to the custom format keeping its size.
        {WorkspaceSection::custom, "blank", "custom A4 Custom 210x297 mm dpi300 bleed3 fold:- booklet:0 duplex:0",
         false},
        {WorkspaceSection::booklets, "format-booklet-a5",
         "booklet-a5 booklet-a5 Booklet 148x210 mm dpi300 bleed3 fold:- booklet:1 duplex:0", true},
        {WorkspaceSection::image, "image", "square square Image 2048x2048 px dpi96 bleed0 fold:- booklet:0 duplex:0",
         true},
        {WorkspaceSection::social, "custom-social",
         "custom meta-square Social 1080x1080 px dpi96 bleed0 fold:- booklet:0 duplex:0", false},
        {WorkspaceSection::all, "exhibition", "A3 A3 Print 297x420 mm dpi300 bleed3 fold:- booklet:0 duplex:0", true},
    };
    for (const Case& c : cases) {
        NewDocumentState state = NewDocumentState::initial();
        // A leftover search and error are planted first, because a section change has to clear
        // both. The selected template must then be among the visible ones.
        state.search = q("left over");
        state.error = q("An old failure.");
        state.changeSection(c.section);
        SCOPED_TRACE(rawValue(c.section).toStdString());
        EXPECT_EQ(state.style, QString::fromLatin1(c.style));
        EXPECT_EQ(format(state), QString::fromUtf8(c.format));
        EXPECT_EQ(state.includeLayout, c.includeLayout);
        EXPECT_TRUE(state.search.isEmpty());
        EXPECT_FALSE(state.error);
        EXPECT_TRUE(state.selectionVisible());
    }
    // The menu's background comes from the engine's template catalogue.
    NewDocumentState menu = NewDocumentState::initial();
    menu.changeSection(WorkspaceSection::print);
    // The second argument asks for a reset. It can be false here because the menu is not yet the
    // selected template, so its format and background are applied anyway.
    menu.select(style("menu"), false);
    EXPECT_EQ(menu.background, q("#F3EDE2"));
}

TEST_F(NewDocumentStateTest, RecentSectionListsStoredTemplatesAndLeavesAnEmptyOneAlone)
{
    NewDocumentState state = NewDocumentState::initial();
    // With no recents stored there is no first template to select, so style and format keep their
    // initial values.
    state.changeSection(WorkspaceSection::recent);
    EXPECT_TRUE(state.style.isEmpty());
    EXPECT_TRUE(state.visibleTemplates().isEmpty());
    EXPECT_EQ(format(state), q("A4 A4 Print 210x297 mm dpi300 bleed3 fold:- booklet:0 duplex:0"));

    // Stored ids that name no template are skipped; the order is the stored one.
    Settings::setValue(NewDocumentState::kRecentsKey, q("nothing-here,menu,booklet"));
    // Entering the section again picks up the list stored since the first visit. "nothing-here"
    // matches no template, so the menu is the first one left and becomes the selection.
    state.changeSection(WorkspaceSection::recent);
    EXPECT_EQ(state.style, q("menu"));
    // The size is asserted because the next line reads index 1, which would be out of range in a
    // shorter list.
    ASSERT_EQ(state.visibleTemplates().size(), 2);
    EXPECT_EQ(state.visibleTemplates()[1].id, q("booklet"));
}

TEST_F(NewDocumentStateTest, SearchKeepsTheSelectionAmongVisibleTemplates)
{
    NewDocumentState state = NewDocumentState::initial();
    state.changeSection(WorkspaceSection::all);
    // The menu is not the first template of this section, so the checks below can tell a kept
    // selection from a fallback to the first.
    state.select(style("menu"), false);
    state.name = q("Brunch");

    // A search that keeps the selection changes nothing.
    state.changeSearch(q("sunday"));
    EXPECT_EQ(state.style, q("menu"));
    // One that filters it away selects the first remaining template.
    state.changeSearch(q("booklet"));
    // Asserted first, because first() on an empty list is not allowed.
    ASSERT_FALSE(state.visibleTemplates().isEmpty());
    EXPECT_EQ(state.style, state.visibleTemplates().first().id);
    EXPECT_NE(state.style, q("menu"));
    // One that matches nothing leaves the selection as it was, but it is no longer visible.
    const QString before = state.style;
    state.changeSearch(q("no template is called this"));
    EXPECT_EQ(state.style, before);
    EXPECT_TRUE(state.visibleTemplates().isEmpty());
    EXPECT_FALSE(state.selectionVisible());
    // The typed name survives the searches, including the one that moved the selection to another
    // template.
    EXPECT_EQ(state.name, q("Brunch"));
}

TEST_F(NewDocumentStateTest, ChoosingTheSelectedTemplateAgainKeepsEditsUnlessReset)
{
    NewDocumentState state = NewDocumentState::initial();
    state.changeSection(WorkspaceSection::all);
    state.select(style("menu"), false);
    // Setting the width by hand turns the preset id into "custom". Selecting the same template
    // without a reset must keep both edits.
    state.setWidth(150);
    state.name = q("Brunch");
    state.select(style("menu"), false);
    EXPECT_EQ(state.width, 150);
    EXPECT_EQ(state.presetID, q("custom"));
    // A reset brings back the template's size and preset, 150 to 210 and "custom" to A4, but
    // leaves the typed name alone.
    state.select(style("menu"), true);
    EXPECT_EQ(state.width, 210);
    EXPECT_EQ(state.presetID, q("A4"));
    EXPECT_EQ(state.name, q("Brunch"));

    // A section change re-applies its first template even when it is already selected.
    state.changeSection(WorkspaceSection::all);
    // The section's first template is an A3 one, so its height of 420 must replace this 100.
    state.setHeight(100);
    state.changeSection(WorkspaceSection::all);
    EXPECT_EQ(state.height, 420);

    // While busy nothing is selected; a template without a format is never selected.
    state.busy = true;
    state.select(style("menu"), true);
    EXPECT_EQ(state.style, q("exhibition"));
    state.busy = false;
    // This template's preset id names no preset. The selection is refused even with a reset asked
    // for, so the state never holds a style without a usable format.
    state.select(TemplateStyle{q("lost"), q("Lost"), {}, q("no-such-preset")}, true);
    EXPECT_EQ(state.style, q("exhibition"));
}

TEST_F(NewDocumentStateTest, FormatCategoriesTakeTheirDefaultPreset)
{
    struct Case {
        const char* category;
        const char* format;
    };
    const Case cases[] = {
        {"Print", "A4 A4 Print 210x297 mm dpi300 bleed3 fold:- booklet:0 duplex:0"},
        {"Booklet", "booklet-a5 booklet-a5 Booklet 148x210 mm dpi300 bleed3 fold:- booklet:1 duplex:0"},
        {"Social", "meta-square meta-square Social 1080x1080 px dpi96 bleed0 fold:- booklet:0 duplex:0"},
        {"Screen", "web web Screen 1440x1024 px dpi96 bleed0 fold:- booklet:0 duplex:0"},
        // The size stays; only the fold, duplex and booklet go.
        {"Custom", "custom fold-a4-tri Custom 297x210 mm dpi300 bleed3 fold:- booklet:0 duplex:0"},
        // Without a default preset only the category and the layout flags change.
        {"Image", "fold-a4-tri fold-a4-tri Image 297x210 mm dpi300 bleed3 fold:- booklet:0 duplex:0"},
    };
    for (const Case& c : cases) {
        NewDocumentState state = NewDocumentState::initial();
        // The folded preset is the starting point because it sets both a fold and duplex, which
        // makes it visible whether a category change clears them.
        state.choose(preset("fold-a4-tri"));
        ASSERT_EQ(format(state),
                  q("fold-a4-tri fold-a4-tri Booklet 297x210 mm dpi300 bleed3 fold:tri booklet:0 duplex:1"));
        // A category with a default preset takes over its size, unit, resolution and bleed: Social
        // turns 297x210 mm at 300 into 1080x1080 px at 96 with no bleed. Custom replaces the
        // preset id alone and keeps the size, while Image keeps even the preset id.
        state.changeFormat(QString::fromLatin1(c.category));
        EXPECT_EQ(format(state), QString::fromUtf8(c.format)) << c.category;
    }
}

TEST_F(NewDocumentStateTest, ImageSizesAndHandEditsMakeTheSizeTheUsersOwn)
{
    NewDocumentState state = NewDocumentState::initial();
    state.changeSection(WorkspaceSection::image);
    state.chooseImageSize(q("landscape"));
    EXPECT_EQ(format(state), q("landscape landscape Image 3840x2160 px dpi96 bleed0 fold:- booklet:0 duplex:0"));
    // "custom" is not a size of its own: the preset id changes, and the 3840x2160 and the layout
    // id stay from the landscape choice.
    state.chooseImageSize(q("custom"));
    EXPECT_EQ(format(state), q("custom landscape Image 3840x2160 px dpi96 bleed0 fold:- booklet:0 duplex:0"));
    state.chooseImageSize(q("print"));
    // Swapping the sides counts as a hand edit. The print size of 2480x3508 becomes 3508x2480 and
    // the preset id turns to "custom".
    state.swapOrientation();
    EXPECT_EQ(format(state), q("custom print Image 3508x2480 px dpi96 bleed0 fold:- booklet:0 duplex:0"));
    // A width equal to the preset's is still the user's own.
    state.chooseImageSize(q("square"));
    state.setWidth(2048);
    EXPECT_EQ(state.presetID, q("custom"));
}

TEST_F(NewDocumentStateTest, FooterAndColumnTexts)
{
    NewDocumentState state = NewDocumentState::initial();
    state.width = 215.9;
    state.height = 279.4;
    EXPECT_EQ(state.sizeCaption(), q("215.9 × 279.4 mm"));
    // The caption rounds what it shows: the stray 0.004 disappears and no ".0" is left, while
    // 215.9 above keeps its decimal.
    state.width = 210.004;
    state.height = 297;
    EXPECT_EQ(state.sizeCaption(), q("210 × 297 mm"));

    struct Case {
        const char* style;
        const char* preset;
        int months;
        const char* suffix;
        const char* hint;
    };
    // For the suffix, slides and the calendar come before the format, so slides on a booklet size
    // show slides and not pages. Next come the fold and then the booklet's page count, and a plain
    // sheet adds nothing. The hint is chosen separately: the image template's hint wins over the
    // fold, though its suffix still follows the fold.
    const Case cases[] = {
        {"slides", "booklet-a5", 1, " · 4 slides", "Includes both covers, in reading order."},
        {"calendar", "A4", 12, " · 12 mo", "You can resize pages and add different sizes later."},
        {"menu", "fold-a4-half", 1, " · Outside and inside", "Outside and inside spreads. Fold guides do not print."},
        {"menu", "booklet-a5", 1, " · 8 pages", "Includes both covers, in reading order."},
        {"menu", "A4", 1, "", "You can resize pages and add different sizes later."},
        {"image", "fold-a4-half", 1, " · Outside and inside", "Transparent canvas with one editable paint layer."},
    };
    for (const Case& c : cases) {
        // The style is assigned directly, not through select(), so the template's own format is
        // not applied. The preset chosen on the next line decides the size, fold and booklet
        // flags.
        state.style = QString::fromLatin1(c.style);
        state.choose(preset(c.preset));
        state.months = c.months;
        EXPECT_EQ(state.sizeSuffix(), QString::fromUtf8(c.suffix)) << c.style << " " << c.preset;
        EXPECT_EQ(state.hint(), QString::fromUtf8(c.hint)) << c.style << " " << c.preset;
    }
    state.style = q("menu");
    state.choose(preset("A4"));
    // Duplex without a fold gives "Front and back"; a folded sheet says "Outside and inside"
    // instead. The summary is the size caption followed directly by the suffix, which brings its
    // own separator.
    state.duplex = true;
    EXPECT_EQ(state.summary(), q("210 × 297 mm · Front and back"));

    // Labels follow the selected template; busy wins.
    EXPECT_EQ(state.createLabel(), q("Create"));
    EXPECT_EQ(state.setupTitle(), q("Document Setup"));
    EXPECT_EQ(state.layoutSwitchLabel(), q("Include starter layout"));
    // The label is looked up on each call, so the same state answers in Danish inside the scope
    // and in English outside it.
    EXPECT_EQ(danish([&] { return state.layoutSwitchLabel(); }), q("Medtag startlayout"));
    EXPECT_TRUE(state.layoutSwitchEnabled());
    state.style = q("image");
    EXPECT_EQ(state.createLabel(), q("Create & Paint"));
    EXPECT_EQ(state.setupTitle(), q("Image Setup"));
    EXPECT_EQ(state.layoutSwitchLabel(), q("Colour, sketch and linework layers"));
    EXPECT_EQ(danish([&] { return state.layoutSwitchLabel(); }), q("Farve, skitse og streg"));
    // From here on the state stays busy, and that replaces the "Create & Paint" label even with
    // the image template selected.
    state.busy = true;
    EXPECT_EQ(state.createLabel(), q("Creating…"));
    state.style = q("custom-print");
    EXPECT_FALSE(state.layoutSwitchEnabled());
    // An unknown id falls back to the catalogue's first template.
    state.style = q("gone");
    EXPECT_EQ(state.selected().id, TemplateStyle::all().first().id);
}

TEST_F(NewDocumentStateTest, RequestsFollowTheTemplateAndTheFormat)
{
    // Builds each request from a new state, so edits do not mix. It passes through the section of
    // all templates first, as a user would, then selects the template and applies the edit last,
    // so that the selection cannot overwrite it.
    const auto made = [](const char* id, auto&& edit) {
        NewDocumentState state = NewDocumentState::initial(QDate(2026, 3, 14));
        state.changeSection(WorkspaceSection::all);
        state.select(style(id), false);
        edit(state);
        return state.request();
    };
    const auto none = [](NewDocumentState&) {};

    // A blank print format with the starter layout: the whole request.
    const QJsonObject a4 = made("format-A4", none);
    // The whole object is compared, so a missing or an additional key fails. A blank format with
    // its layout on asks for the style "starter"; with the layout off it asks for "blank".
    EXPECT_EQ(a4, (QJsonObject{{q("style"), q("starter")},
                               {q("layered"), false},
                               {q("language"), TemplateStyle::language()},
                               {q("background"), q("#FFFFFF")},
                               {q("name"), q("Untitled")},
                               {q("preset"), QJsonObject{{q("id"), q("A4")},
                                                         {q("layoutID"), q("A4")},
                                                         {q("category"), q("Print")},
                                                         {q("width"), 210},
                                                         {q("height"), 297},
                                                         {q("unit"), q("mm")},
                                                         {q("bleedMM"), 3},
                                                         {q("dpi"), 300.0}}},
                               {q("duplex"), false},
                               {q("booklet"), false},
                               {q("pageCount"), 8}}));
    EXPECT_EQ(made("format-A4", [](NewDocumentState& s) { s.includeLayout = false; })[q("style")], q("blank"));

    // Resolutions are rounded half away from zero.
    const std::pair<double, double> rounding[] = {{299.5, 300.0}, {72.4, 72.0}, {72.5, 73.0}};
    // 72.5 tells the rounding rules apart: half away from zero gives 73, where half to even would
    // give 72.
    for (const auto& [typed, sent] : rounding) {
        // The init-capture copies the value under its own name because a structured binding cannot
        // be captured directly before C++20.
        const QJsonObject request = made("menu", [typed = typed](NewDocumentState& s) { s.dpi = typed; });
        EXPECT_EQ(request[q("preset")][q("dpi")].toDouble(), sent) << typed;
    }

    // Image templates keep their style and carry the layer choice.
    const QJsonObject flat = made("image", [](NewDocumentState& s) { s.includeLayout = false; });
    // Unlike the blank formats, an image without its layout does not become "blank"; only
    // `layered` turns false.
    EXPECT_EQ(flat[q("style")], q("image"));
    EXPECT_EQ(flat[q("layered")], false);
    EXPECT_EQ(flat[q("name")], q("Untitled Image"));
    EXPECT_EQ(made("image", none)[q("layered")], true);

    // Default names: a fold, a booklet, a designed template's own name; a typed name as typed.
    const QJsonObject folded = made("format-fold-a4-tri", none);
    EXPECT_EQ(folded[q("name")], q("Untitled folder"));
    EXPECT_EQ(folded[q("preset")][q("fold")], q("tri"));
    EXPECT_EQ(folded[q("duplex")], true);
    EXPECT_EQ(made("booklet", none)[q("name")], q("Untitled booklet"));
    // A template's id and the style sent for it can differ: "booklet" is requested as "editorial".
    EXPECT_EQ(made("booklet", none)[q("style")], q("editorial"));
    EXPECT_EQ(made("menu", none)[q("name")], q("Sunday Table"));
    // A name of two spaces counts as typed and is sent untrimmed, where CustomDocumentDraft would
    // fall back to "Untitled".
    EXPECT_EQ(made("menu", [](NewDocumentState& s) { s.name = q("  "); })[q("name")], q("  "));

    // Calendars: the engine names them unless the user did; without the layout they are blank.
    const QJsonObject calendar = made("calendar", [](NewDocumentState& s) { s.months = 12; });
    // The key must be absent, not empty. Month and year come from the date given to initial(), 14
    // March 2026.
    EXPECT_FALSE(calendar.contains(q("name")));
    EXPECT_EQ(calendar[q("month")], 3);
    EXPECT_EQ(calendar[q("year")], 2026);
    EXPECT_EQ(calendar[q("months")], 12);
    EXPECT_EQ(made("calendar", [](NewDocumentState& s) { s.name = q("Team"); })[q("name")], q("Team"));
    // Without its layout a calendar becomes a blank document: the three calendar keys go, and the
    // name, no longer left out, is "Calendar".
    const QJsonObject blankCalendar = made("calendar", [](NewDocumentState& s) { s.includeLayout = false; });
    EXPECT_EQ(blankCalendar[q("style")], q("blank"));
    for (const char* key : {"month", "year", "months"})
        EXPECT_FALSE(blankCalendar.contains(q(key))) << key;
    EXPECT_EQ(blankCalendar[q("name")], q("Calendar"));
    EXPECT_FALSE(a4.contains(q("month")));
}

TEST_F(NewDocumentStateTest, RecentsPutTheNewestFirstWithoutRepeats)
{
    struct Case {
        const char* stored;
        const char* id;
        const char* after;
    };
    // The new id goes first and its other occurrences are dropped, even when stored twice. The
    // list holds eight, so adding 9 to a full one pushes out the 8 at its end. Empty entries
    // between commas disappear.
    const Case cases[] = {
        {"a,b,c", "b", "b,a,c"},
        {"", "menu", "menu"},
        {"1,2,3,4,5,6,7,8", "9", "9,1,2,3,4,5,6,7"},
        {",,a,,b,", "c", "c,a,b"},
        {"b,a,b", "b", "b,a"},
        // Ids are never trimmed.
        {" a,a", "a", "a, a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NewDocumentState::recentsAfter(q(c.stored), q(c.id)), q(c.after)) << c.stored;
    EXPECT_EQ(NewDocumentState::recentsIn(q(",,a,,b,")), (QStringList{q("a"), q("b")}));

    Settings::setValue(NewDocumentState::kRecentsKey, q("a,b,c"));
    // Recording rewrites the stored list, and a state made afterwards reads the new order from the
    // settings.
    NewDocumentState::recordRecent(q("c"));
    EXPECT_EQ(Settings::value(NewDocumentState::kRecentsKey).toString(), q("c,a,b"));
    EXPECT_EQ(NewDocumentState::initial().recentIDs(), (QStringList{q("c"), q("a"), q("b")}));
}

TEST_F(NewDocumentStateTest, UnitChangesConvertAtTheCurrentResolutionWithoutRounding)
{
    NewDocumentState state = NewDocumentState::initial();
    struct Case {
        const char* unit;
        double width;
        double height;
    };
    // The figures are rounded to six decimals for reading, hence the tolerance of 1e-6 in the
    // loop; the state itself holds the unrounded values.
    const Case cases[] = {{"cm", 21, 29.7}, {"in", 8.267717, 11.692913}, {"px", 2480.314961, 3507.874016}};
    for (const Case& c : cases) {
        // Choosing A4 again restores the size, unit and preset id that the previous round changed.
        state.choose(preset("A4"));
        state.changeUnit(QString::fromLatin1(c.unit));
        EXPECT_NEAR(state.width, c.width, 1e-6) << c.unit;
        EXPECT_NEAR(state.height, c.height, 1e-6) << c.unit;
        EXPECT_EQ(state.presetID, q("custom"));
        EXPECT_EQ(state.bleed, 3) << "the bleed stays in millimetres";
        EXPECT_EQ(state.dpi, 300);
        // And back again.
        state.changeUnit(q("mm"));
        // The tighter tolerance shows that nothing was rounded on the way: 8.267717 in times 25.4
        // would come back as 210.00001, off by far more than 1e-9.
        EXPECT_NEAR(state.width, 210, 1e-9) << c.unit;
        EXPECT_NEAR(state.height, 297, 1e-9) << c.unit;
    }
    // Pixels count at the resolution of the moment of the change.
    state.changeUnit(q("px"));
    // The 210 mm became 2480.31 px at 300 dpi. Read back at 150 dpi the same pixels cover twice
    // the length, 420 mm.
    state.dpi = 150;
    state.changeUnit(q("mm"));
    EXPECT_NEAR(state.width, 420, 1e-9);
    // Values written by a change are not clamped into the fields' range.
    state.choose(preset("A0"));
    state.changeUnit(q("px"));
    // A0 is 841 mm wide, and 841 / 25.4 * 300 = 9933.07.
    EXPECT_NEAR(state.width, 9933.07, 0.01);
    EXPECT_NEAR(state.height, 14043.31, 0.01);
    // A unit without a factor counts as millimetres.
    state.choose(preset("A4"));
    // The numbers stay at 210 because both units count as millimetres, yet the new unit name is
    // stored. CustomDocumentDraft refuses the same unit.
    state.changeUnit(q("pt"));
    EXPECT_EQ(state.width, 210);
    EXPECT_EQ(state.unit, q("pt"));
}

TEST_F(NewDocumentStateTest, FormatAndSizeListsAndTheRowsTheyEnable)
{
    NewDocumentState state = NewDocumentState::initial();
    state.changeSection(WorkspaceSection::all);
    // Calendars and slides cannot be booklets, so they lack that format and its rows; the other
    // four formats keep their order.
    const QStringList five{q("Print"), q("Booklet"), q("Social"), q("Screen"), q("Custom")};
    const QStringList four{q("Print"), q("Social"), q("Screen"), q("Custom")};
    struct Form {
        const char* id;
        QStringList formats;
        bool bookletRows;
    };
    const Form forms[] = {{"menu", five, true}, {"calendar", four, false}, {"slides", four, false}};
    for (const auto& [id, formats, bookletRows] : forms) {
        state.select(style(id), false);
        EXPECT_EQ(state.formats(), formats) << id;
        EXPECT_EQ(state.showsBookletRows(), bookletRows) << id;
        EXPECT_EQ(state.showsCalendar(), QLatin1StringView(id) == QLatin1StringView("calendar"));
    }

    // The loop ended on slides, which does not offer Booklet, so the menu is selected again before
    // that format is chosen.
    state.select(style("menu"), false);
    state.changeFormat(q("Booklet"));
    QStringList listed;
    for (const CanvasPreset& p : state.sizes())
        listed.append(p.id);
    EXPECT_EQ(listed, (QStringList{q("booklet-a5"), q("booklet-a4"), q("fold-a4-half"), q("fold-a4-tri"),
                                   q("fold-a4-z"), q("fold-letter-tri")}));

    // Booklet, then a fold, then a custom size: what each step turns on and off.
    struct Step {
        const char* size;
        bool booklet, duplex, bookletEnabled, pagesEnabled, duplexEnabled;
        const char* presetID;
        double width;
    };
    // One state runs through all the rows, so their order matters. Leaving the fold for "custom"
    // drops the fold and duplex and turns the booklet back on, while the width stays 297. The
    // unknown size in the last row changes nothing.
    const Step steps[] = {
        {"booklet-a4", true, false, true, true, false, "booklet-a4", 210},
        {"fold-a4-tri", false, true, false, false, false, "fold-a4-tri", 297},
        {"custom", true, false, true, true, false, "custom", 297},
        // Without a fold "custom" changes only the preset id.
        {"custom", true, false, true, true, false, "custom", 297},
        {"no-such-size", true, false, true, true, false, "custom", 297},
    };
    for (const Step& step : steps) {
        state.chooseSize(QString::fromLatin1(step.size));
        SCOPED_TRACE(step.size);
        EXPECT_EQ(state.booklet, step.booklet);
        EXPECT_EQ(state.duplex, step.duplex);
        // Only the "custom" rows are tested by this: after them no fold may remain.
        EXPECT_FALSE(state.fold && QLatin1StringView(step.size) == QLatin1StringView("custom"));
        EXPECT_EQ(state.bookletEnabled(), step.bookletEnabled);
        EXPECT_EQ(state.pagesEnabled(), step.pagesEnabled);
        EXPECT_EQ(state.duplexEnabled(), step.duplexEnabled);
        EXPECT_EQ(state.presetID, QString::fromLatin1(step.presetID));
        EXPECT_EQ(state.width, step.width);
    }
    EXPECT_TRUE(state.sizeEnabled());
    // The Custom format has no list of sizes, so the size row is empty and disabled. The size is
    // still the fold's 297x210, which the swap below turns into 210x297.
    state.changeFormat(q("Custom"));
    EXPECT_FALSE(state.sizeEnabled());
    EXPECT_TRUE(state.sizes().isEmpty());
    state.swapOrientation();
    EXPECT_EQ(state.width, 210);
    EXPECT_EQ(state.height, 297);
    EXPECT_EQ(state.presetID, q("custom"));
}

TEST_F(NewDocumentStateTest, RequestsAskForTheInstalledLanguage)
{
    NewDocumentState state = NewDocumentState::initial(QDate(2026, 3, 14));
    state.changeSection(WorkspaceSection::all);
    state.select(style("calendar"), false);
    const auto language = [](const QJsonObject& request) { return request.value(u"language").toString(); };
    EXPECT_EQ(language(state.request()), q("en"));
    // The request has to be built inside the scope, because it takes the language at the moment it
    // is made.
    EXPECT_EQ(danish([&] { return language(state.request()); }), q("da"));
    EXPECT_EQ(danish([] { return NewDocumentState::monthNames().first(); }), q("januar"));
    // Asked again outside the scope, the names are English, so the translated list was not kept.
    EXPECT_EQ(NewDocumentState::monthNames().first(), q("January"));
}

TEST_F(NewDocumentStateTest, MonthNamesInEnglishAndDanish)
{
    // Here the language is passed in, so the names do not depend on which translations are
    // installed.
    const QStringList en = NewDocumentState::monthNames(q("en"));
    const QStringList da = NewDocumentState::monthNames(q("da"));
    ASSERT_EQ(en.size(), 12);
    ASSERT_EQ(da.size(), 12);
    EXPECT_EQ(en.first(), q("January"));
    // The list counts from 0, so May, the fifth month, is at index 4. Danish month names start
    // with a small letter.
    EXPECT_EQ(en[4], q("May"));
    EXPECT_EQ(da.first(), q("januar"));
    EXPECT_EQ(da[4], q("maj"));
}
