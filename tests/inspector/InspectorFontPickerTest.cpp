// The inspector's font list: which families it offers, stepping and hovering through
// them with a live preview, and every way of closing it putting the canvas back.
#include "InspectorTestSupport.h"

#include "inspector/InspectorFontPicker.h"
#include "inspector/InspectorView.h"
#include "inspector/NativeSearchField.h"

#include <QListView>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// The designed names give the list three rows no installed font can share.
const char* kDesigned = R"({
  "a": {"kind": "text", "font": "Vesk Tolm AB12C", "order": 1, "x": 0, "y": 0, "width": 200, "height": 40, "text": "A"},
  "b": {"kind": "text", "font": "Vesk Pelo 00000", "order": 2, "x": 0, "y": 50, "width": 200, "height": 40, "text": "B"},
  "gone": {"kind": "text", "font": "Vesk Osab ZZZ99", "deleted": true, "order": 3, "text": "G"},
  "lower": {"kind": "text", "font": "Vesk Tolm ab12c", "order": 4, "x": 0, "y": 100, "width": 200, "height": 40},
  "long": {"kind": "text", "font": "Vesk Pelo 000000", "order": 5, "x": 0, "y": 150, "width": 200, "height": 40},
  "other": {"kind": "rect", "order": 6, "x": 0, "y": 300, "width": 20, "height": 20}
})";

// The constants stand in the alphabetical order in which the list shows them, so the first step
// down from no highlight lands on kOsab and the first step up on kTolm.
const QString kOsab = QStringLiteral("Vesk Osab ZZZ99");
const QString kPelo = QStringLiteral("Vesk Pelo 00000");
const QString kTolm = QStringLiteral("Vesk Tolm AB12C");

// Opens the list as a user would, through its button, with two layers of different fonts selected.
// The model is declared before the picker because the picker is built with a pointer to it, and
// the list is a reference into the picker.
struct Picker {
    EditorModel model{pageDocument(kDesigned)};
    InspectorFontPicker picker{&model};
    FontPickerPopup& list = *picker.popup();
    Picker()
    {
        model.setPageID(QStringLiteral("p1"));
        model.select(IdSet{QStringLiteral("a"), QStringLiteral("b")});
        // The current family is handed to the picker directly: a uses kTolm and b uses kPelo, yet
        // the list opens with kTolm as its family.
        picker.setFamily(kTolm);
        picker.show();
        picker.button()->click();
        // The search leaves out the fonts of the machine, so the row counts and end positions in
        // the tests are the same everywhere.
        list.setSearch(QStringLiteral("Vesk "));
    }
    // Reads the font the canvas shows for a layer without touching the document. A layer with no
    // preview gives an empty string.
    QString previewed(const char* id)
    {
        return model.previewValues().value(QString::fromLatin1(id)).value(u"font").toString();
    }
};

} // namespace

TEST(FontPicker, FamiliesAddDesignedNamesOfTheDocumentByTheirExactForm)
{
    // Each entry tries one rule: a deleted layer still counts, a repeated name is listed once, a
    // wrong case or length is refused, a plain font that is not installed is left out, and a font
    // that is a number is skipped.
    const QJsonObject document = json(R"({
      "x": {"font": "Vesk Osab ZZZ99", "deleted": true},
      "y": {"font": "Vesk tolm AB12C"}, "z": {"font": "Vesk Tolm AB12c"}, "w": {"font": "Vesk Tolm AB12"},
      "v": {"font": "Vesk Kora AB12C"}, "u": {"font": "DejaVu Serif"}, "t": {"font": 5}, "s": {"font": "Vesk Osab ZZZ99"}
    })");
    // The name with a leading dot is dropped from the result, and the look-alike at the end
    // survives because it is installed, not because layer y uses it.
    const QStringList installed{QStringLiteral("Inter"), QStringLiteral(".Private"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("Vesk tolm AB12C")};
    EXPECT_EQ(
        FontPicker::families(document, installed),
        (QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Inter"), kOsab, QStringLiteral("Vesk tolm AB12C")}))
        << "a look-alike is listed only when installed";
    // The search ignores case: DEJA finds DejaVu Sans.
    EXPECT_EQ(FontPicker::filtered({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")}, QStringLiteral("DEJA")),
              QStringList{QStringLiteral("DejaVu Sans")});
}

TEST(FontPicker, OpeningListsTheDocumentsDesignedFamilies)
{
    Picker p;
    ASSERT_TRUE(p.list.presented());
    EXPECT_EQ(p.list.filtered(), (QStringList{kOsab, kPelo, kTolm})) << "deleted kept, look-alikes left out";
    EXPECT_EQ(p.list.family(), kTolm);
    // The current family is known but not highlighted, so opening the list previews nothing until
    // a step or a hover.
    EXPECT_FALSE(p.list.highlight().has_value());
    EXPECT_EQ(p.list.size(), QSize(340, 440));
    EXPECT_EQ(p.list.searchField()->placeholderText(), QStringLiteral("Search fonts"));
    EXPECT_EQ(p.picker.button()->accessibleName(), QStringLiteral("Font family"));
}

TEST(FontPicker, StepsStartAtTheEndsAndStopThere)
{
    // With nothing highlighted, a step of 1 takes the first row and a step of -1 the last. Four
    // steps over three rows stop at the end instead of wrapping, and 1, 1, -1 goes kOsab, kPelo,
    // kOsab.
    const struct {
        std::vector<int> steps;
        QString highlighted;
    } cases[] = {{{1}, kOsab}, {{-1}, kTolm}, {{1, 1, 1, 1}, kTolm}, {{-1, -1, -1, -1}, kOsab}, {{1, 1, -1}, kOsab}};
    for (const auto& c : cases) {
        // A new picker for each case, because the starting rule holds only while no row is
        // highlighted.
        Picker p;
        for (int delta : c.steps)
            p.list.step(delta);
        EXPECT_EQ(p.list.highlight(), c.highlighted);
        // The preview reaches both selected layers, whatever font each had before.
        EXPECT_EQ(p.previewed("a"), c.highlighted);
        EXPECT_EQ(p.previewed("b"), c.highlighted);
    }
}

TEST(FontPicker, SearchClearsTheHighlightAndTakesThePreviewBack)
{
    Picker p;
    p.list.step(1);
    ASSERT_FALSE(p.model.previewValues().isEmpty());
    p.list.setSearch(QStringLiteral("vesk p"));
    EXPECT_FALSE(p.list.highlight().has_value());
    EXPECT_TRUE(p.model.previewValues().isEmpty());
    EXPECT_EQ(p.list.filtered(), QStringList{kPelo});
    // With one row left, the last row is also the first, so stepping up finds it.
    p.list.step(-1);
    EXPECT_EQ(p.list.highlight(), kPelo);
}

TEST(FontPicker, EnterAndLeaveInBothOrders)
{
    Picker p;
    // B's enter reported before A's leave: A's leave changes nothing.
    p.list.enter(kOsab);
    p.list.enter(kPelo);
    // A leave names the row it comes from and counts only if that row is still the highlighted
    // one. Otherwise a late leave would wipe the preview of the row just entered.
    p.list.leave(kOsab);
    EXPECT_EQ(p.list.highlight(), kPelo);
    EXPECT_EQ(p.previewed("a"), kPelo);
    // A's leave first: the canvas goes back, then B shows.
    p.list.leave(kPelo);
    EXPECT_FALSE(p.list.highlight().has_value());
    EXPECT_TRUE(p.model.previewValues().isEmpty());
    p.list.enter(kTolm);
    EXPECT_EQ(p.previewed("b"), kTolm);
}

TEST(FontPicker, ReturnAppliesTheHighlightAsOneChange)
{
    Picker p;
    // Choosing without a highlight must neither close the list nor write a font.
    p.list.choose();
    EXPECT_TRUE(p.list.presented()) << "nothing highlighted";
    p.list.step(1);
    p.list.choose();
    EXPECT_FALSE(p.list.presented());
    EXPECT_TRUE(p.model.previewValues().isEmpty());
    EXPECT_EQ(p.model.document().value(u"a").toObject().value(u"font").toString(), kOsab);
    EXPECT_EQ(p.model.document().value(u"b").toObject().value(u"font").toString(), kOsab);
    EXPECT_EQ(p.model.undoLabel(), QStringLiteral("Change font"));
}

TEST(FontPicker, EveryWayOutRestoresTheCanvas)
{
    // The ways out are a new selection, a document change, Escape and hiding the popup directly.
    const std::function<void(Picker&)> closers[] = {
        [](Picker& p) { p.model.select(IdSet{QStringLiteral("other")}); },
        [](Picker& p) {
            // The patched layer is outside the selection and the key is not a font, yet the change
            // still closes the list.
            p.model.patch(QJsonObject{{QStringLiteral("x"), 7}}, QStringLiteral("other"), QStringLiteral("x"));
        },
        [](Picker& p) { QTest::keyClick(p.list.searchField(), Qt::Key_Escape); },
        [](Picker& p) { p.list.hide(); },
    };
    for (const auto& close : closers) {
        Picker p;
        p.list.enter(kPelo);
        ASSERT_EQ(p.previewed("a"), kPelo);
        close(p);
        EXPECT_FALSE(p.list.presented());
        EXPECT_TRUE(p.model.previewValues().isEmpty());
        // The preview was kept apart from the document, so the stored font is still the one from
        // before the hover.
        EXPECT_EQ(p.model.document().value(u"a").toObject().value(u"font").toString(), kTolm);
    }
}

TEST(FontPicker, KeysInTheSearchFieldStepAndChoose)
{
    Picker p;
    // The search field passes the arrow keys on as steps: two presses of Down go from no highlight
    // to kOsab and then kPelo.
    QTest::keyClick(p.list.searchField(), Qt::Key_Down);
    QTest::keyClick(p.list.searchField(), Qt::Key_Down);
    EXPECT_EQ(p.list.highlight(), kPelo);
    QTest::keyClick(p.list.searchField(), Qt::Key_Up);
    EXPECT_EQ(p.list.highlight(), kOsab);
    QTest::keyClick(p.list.searchField(), Qt::Key_Return);
    EXPECT_FALSE(p.list.presented());
    EXPECT_EQ(p.model.document().value(u"b").toObject().value(u"font").toString(), kOsab);
}

TEST(FontPicker, TheMultiSelectionFontFieldIsThePicker)
{
    EditorModel model{pageDocument(kDesigned)};
    model.setPageID(QStringLiteral("p1"));
    InspectorView view{&model};
    view.resize(320, 1600);
    view.show();
    model.select(IdSet{QStringLiteral("a"), QStringLiteral("b")});
    settle();
    QWidget* styles = view.entryWidget(InspectorEntry::multiSelectionStyles);
    ASSERT_NE(styles, nullptr);
    auto* picker = styles->findChild<InspectorFontPicker*>();
    ASSERT_NE(picker, nullptr);
    // Layer a holds kTolm and b holds kPelo, so the field has no single family to show.
    EXPECT_EQ(picker->family(), QStringLiteral("Mixed"));
    picker->button()->click();
    ASSERT_TRUE(picker->popup()->presented());
    picker->popup()->apply(kPelo);
    settle();
    EXPECT_EQ(model.document().value(u"a").toObject().value(u"font").toString(), kPelo);
    EXPECT_EQ(model.document().value(u"b").toObject().value(u"font").toString(), kPelo);
    // The picker is looked up again, so the check holds even if the column replaced its fields
    // after the change.
    EXPECT_EQ(styles->findChild<InspectorFontPicker*>()->family(), kPelo);
}
