// The page setup sheet: its starting values, presets, units, the stale-size checks and
// where an engine refusal ends up.
#include "app/PageSetupSheet.h"

#include "AppTestSupport.h"
#include "app/EditorSheets.h"
#include "app/PageColourPicker.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"
#include "pages/CanvasPresets.h"
#include "pages/PageSizing.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace brevant;
using namespace brevant::test;

namespace {

// An A4 page at 2 units per millimetre with 3 mm bleed and a background layer, and a
// pixel page.
const char* const kA4 = R"({
  "p1": {"kind": "page", "name": "Cover", "order": 0, "width": 420, "height": 594, "bleed": 6,
         "unitsPerMM": 2, "pageUnit": "mm", "format": "A4"},
  "bg": {"kind": "rect", "page": "p1", "isPageBackground": true, "fill": "#204060", "x": -6, "y": -6,
         "width": 432, "height": 606},
  "p2": {"kind": "page", "order": 1, "width": 1080, "height": 1080, "pageUnit": "px"}
})";

// Fixture that opens the panel on one page of a fresh document. The model is declared before the
// panel, so the panel, which is handed a pointer to the model, is destroyed first.
struct Sheet {
    EditorModel model{documentFile(kA4)};
    // Held by pointer because it can only be built in the constructor body, once the locale, the
    // page and the sheet's flag are set.
    std::unique_ptr<PageSetupPanel> panel;

    // The order matters: the locale comes first because number texts depend on it, and the page is
    // chosen before the panel is built because the panel takes its starting size from the current
    // page. Setting showPageSetup to true gives the tests something to see go false when the sheet
    // closes.
    explicit Sheet(bool creating, const char* page = "p1")
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        model.choosePage(QString::fromLatin1(page), false);
        model.setShowPageSetup(true);
        panel = std::make_unique<PageSetupPanel>(&model, creating);
    }
    // The default locale belongs to the whole process, so it goes back to C for the tests that
    // follow.
    ~Sheet() { QLocale::setDefault(QLocale::c()); }

    // Width, height and bleed as shown, rounded to 4 digits.
    std::array<double, 3> fields() const
    {
        // Rounding allows an exact comparison of the arrays: 210 mm is 8.26771… in, which becomes
        // 8.2677.
        const auto round = [](double value) { return std::round(value * 10000) / 10000; };
        return {round(panel->pageWidth()), round(panel->pageHeight()), round(panel->pageBleed())};
    }
    // The id held by the row the picker shows. Tests check it beside matchedPreset(), since the
    // panel could work out the right match and still leave the picker on another row.
    QString pickerValue() const { return panel->presetPicker()->currentData().toString(); }
};

// Enters a value by key presses, so it goes through the field's own parsing and range limits.
// Selecting everything first makes the text replace the old value, and Return commits it.
void type(NumericField* field, const char* text)
{
    QLineEdit* editor = field->editor();
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromLatin1(text));
    QTest::keyClick(editor, Qt::Key_Return);
}

} // namespace

// The expected start comes from kA4 at 2 units per millimetre: 420 / 2 = 210, 594 / 2 = 297 and a
// bleed of 6 / 2 = 3.
TEST(PageSetupPanel, ResizingOpensWithThePageInItsUnitAndConvertsBetweenUnits)
{
    Sheet sheet(false);
    PageSetupPanel& panel = *sheet.panel;
    EXPECT_EQ(panel.unit(), QStringLiteral("mm"));
    EXPECT_EQ(sheet.fields(), (std::array<double, 3>{210, 297, 3}));
    EXPECT_EQ(panel.matchedPreset(), QStringLiteral("A4"));
    EXPECT_EQ(sheet.pickerValue(), QStringLiteral("A4"));
    EXPECT_EQ(panel.widthField()->editor()->text(), QStringLiteral("210"));
    const struct {
        const char* unit;
        std::array<double, 3> fields;
        const char* bleedSuffix;
    } steps[] = {
        {"cm", {21, 29.7, 0.3}, "cm"},
        {"px", {420, 594, 6}, "px"},
        {"in", {8.2677, 11.6929, 0.1181}, "in"},
        {"mm", {210, 297, 3}, "mm"},
    };
    // The steps run on one panel, so each conversion starts from the result of the one before, and
    // the last returns to millimetres. Pixels are the page's own units, hence 420 × 594 and not a
    // size worked out from a dpi.
    for (const auto& step : steps) {
        panel.changeUnit(QString::fromLatin1(step.unit));
        EXPECT_EQ(sheet.fields(), step.fields) << step.unit;
        EXPECT_EQ(panel.unitPicker()->currentData().toString(), QString::fromLatin1(step.unit));
        EXPECT_EQ(panel.bleedField()->options().suffix, QString::fromLatin1(step.bleedSuffix));
        EXPECT_EQ(panel.matchedPreset(), QStringLiteral("A4")) << step.unit;
    }
    // After the round trip through inches the editors must show whole numbers again, with no
    // conversion residue in the text.
    EXPECT_EQ(panel.widthField()->editor()->text(), QStringLiteral("210"));
    EXPECT_EQ(panel.heightField()->editor()->text(), QStringLiteral("297"));
}

// While creating, the pixel preset brings its own scale: 96 / 25.4 is about 3.78 units per
// millimetre, so 1080 px is 285.75 mm. While resizing, the page keeps its 2 units per millimetre
// and the same 1080 px is 540 mm.
TEST(PageSetupPanel, APixelPresetSetsTheResolutionOnlyWhileCreating)
{
    const CanvasPreset* portrait = nullptr;
    for (const CanvasPreset& preset : CanvasPreset::all())
        if (preset.id == u"insta-portrait")
            portrait = &preset;
    ASSERT_TRUE(portrait);
    const struct {
        bool creating;
        double perMM;
        double widthInMM;
    } cases[] = {{true, 96 / 25.4, 285.75}, {false, 2, 540}};
    for (const auto& c : cases) {
        Sheet sheet(c.creating);
        PageSetupPanel& panel = *sheet.panel;
        const int index = panel.presetPicker()->findData(QStringLiteral("insta-portrait"));
        // findData() gives -1 for an id that isn't listed, and row 0 is "Custom size", so a real
        // preset is above 0.
        ASSERT_GT(index, 0);
        panel.presetPicker()->setCurrentIndex(index);
        // QComboBox emits activated only when a user picks a row, not on setCurrentIndex(), so the
        // signal is sent by hand.
        Q_EMIT panel.presetPicker()->activated(index);
        EXPECT_EQ(panel.unit(), QStringLiteral("px"));
        EXPECT_EQ(sheet.fields(), (std::array<double, 3>{1080, 1350, 0}));
        EXPECT_EQ(sheet.pickerValue(), QStringLiteral("insta-portrait"));
        EXPECT_NEAR(PageSizing::unitsPerMM(panel.reference()), c.perMM, 1e-12) << c.creating;
        // The reference carries a dpi only when the preset was allowed to set the resolution.
        EXPECT_EQ(panel.reference().contains(u"dpi"), c.creating);
        panel.changeUnit(QStringLiteral("mm"));
        EXPECT_NEAR(panel.pageWidth(), c.widthInMM, 1e-9) << c.creating;
        EXPECT_EQ(panel.matchedPreset(), QStringLiteral("insta-portrait")) << "the same size in another unit";
    }

    // A print preset while creating: 2 units per millimetre, the bleed in the preset's unit.
    Sheet sheet(true, "p2");
    // Page p2 is measured in pixels and has neither a bleed nor a dpi, so the inches, the 0.125 in
    // bleed and the 300 dpi all arrive with the preset.
    sheet.panel->choosePreset(QStringLiteral("letter"));
    EXPECT_EQ(sheet.panel->unit(), QStringLiteral("in"));
    EXPECT_EQ(sheet.fields(), (std::array<double, 3>{8.5, 11, 0.125}));
    EXPECT_EQ(PageSizing::unitsPerMM(sheet.panel->reference()), 2);
    EXPECT_EQ(sheet.panel->reference().value(u"dpi").toDouble(), 300);
}

TEST(PageSetupPanel, EditedSizesCustomSizeAndSwap)
{
    Sheet sheet(false);
    PageSetupPanel& panel = *sheet.panel;
    panel.choosePreset(QStringLiteral("A5"));
    EXPECT_EQ(sheet.pickerValue(), QStringLiteral("A5"));

    // Swapping keeps the preset: presets match either way round.
    panel.swapButton()->click();
    // A5 is 148 × 210, so the swap exchanges the two sides and leaves the bleed alone.
    EXPECT_EQ(sheet.fields(), (std::array<double, 3>{210, 148, 3}));
    EXPECT_EQ(sheet.pickerValue(), QStringLiteral("A5"));

    // "Custom size" leaves the fields as they are; so does an id the catalogue lacks.
    panel.choosePreset(QStringLiteral("custom"));
    panel.choosePreset(QStringLiteral("no-such-preset"));
    EXPECT_EQ(sheet.fields(), (std::array<double, 3>{210, 148, 3}));

    // Typing another width turns the picker to "Custom size".
    type(panel.widthField(), "211");
    // One millimetre more than the preset's side is enough to lose the match.
    EXPECT_EQ(panel.pageWidth(), 211);
    EXPECT_EQ(panel.matchedPreset(), QStringLiteral("custom"));
    EXPECT_EQ(sheet.pickerValue(), QStringLiteral("custom"));
    EXPECT_EQ(panel.presetPicker()->currentIndex(), 0);
    EXPECT_EQ(panel.presetPicker()->currentText(), QStringLiteral("Custom size"));
    // Typed sizes stay in range.
    type(panel.heightField(), "50000");
    // Values outside the range are clamped, not refused: 50000 becomes 20000 and 0 becomes 0.001,
    // so a page side can't reach zero.
    EXPECT_EQ(panel.pageHeight(), 20000);
    type(panel.heightField(), "0");
    EXPECT_EQ(panel.pageHeight(), 0.001);
}

// Goes through what the two modes share and where they differ, then reads the rows of the preset
// and unit pickers.
TEST(PageSetupPanel, ThePickersAndRowsOfEachMode)
{
    for (bool creating : {true, false}) {
        Sheet sheet(creating);
        PageSetupPanel& panel = *sheet.panel;
        // Both modes start from the current page's size, even when a new page is being made.
        EXPECT_EQ(panel.pageWidth(), 210);
        EXPECT_EQ(panel.maximumWidth(), 460);
        EXPECT_EQ(panel.minimumWidth(), 460);
        // The accessors return null for rows the mode doesn't have: name and background exist only
        // while creating, the anchor only while resizing.
        EXPECT_EQ(panel.nameField() != nullptr, creating);
        EXPECT_EQ(panel.backgroundPicker() != nullptr, creating);
        EXPECT_EQ(panel.anchorPicker() == nullptr, creating);
        EXPECT_EQ(panel.applyButton()->text(),
                  creating ? QStringLiteral("Add Artboard") : QStringLiteral("Apply size"));
        EXPECT_TRUE(panel.applyButton()->isDefault());
        EXPECT_TRUE(panel.applyButton()->isEnabled());
        EXPECT_TRUE(panel.errorLabel()->text().isEmpty());
        if (creating) {
            EXPECT_EQ(panel.nameField()->text(), QStringLiteral("Untitled page"));
            // The suggested colour is the fill of the current page's background layer, "bg" in
            // kA4.
            EXPECT_EQ(panel.backgroundPicker()->hex(), QStringLiteral("#204060"));
        }
    }

    Sheet sheet(true);
    QComboBox* picker = sheet.panel->presetPicker();
    // The combo box's model is a QStandardItemModel, and the cast is needed to read the flags of
    // single rows.
    auto* items = qobject_cast<QStandardItemModel*>(picker->model());
    ASSERT_TRUE(items);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Custom size"));
    QStringList headings;
    QSet<QString> offered;
    // Row 0 is "Custom size" and is checked above. Of the others, a row with an id is a preset,
    // one with only text is a heading, and one with neither is a divider.
    for (int i = 1; i < picker->count(); ++i) {
        const QString id = picker->itemData(i).toString();
        if (!id.isEmpty())
            offered.insert(id);
        else if (!picker->itemText(i).isEmpty())
            headings.append(picker->itemText(i));
        if (id.isEmpty()) {
            // Headings and dividers must not be selectable, or a user could choose a row that has
            // no preset behind it.
            EXPECT_FALSE(items->item(i)->flags() & Qt::ItemIsSelectable) << qPrintable(picker->itemText(i));
        }
    }
    EXPECT_EQ(headings, (QStringList{QStringLiteral("Print"), QStringLiteral("SoMe"), QStringLiteral("Screen")}));
    // Checked both ways: each preset of an offered category is listed, and no preset of another
    // category is.
    for (const CanvasPreset& preset : CanvasPreset::all())
        EXPECT_EQ(offered.contains(preset.id), PageSizing::offered(preset.category)) << qPrintable(preset.id);
    const int portrait = picker->findData(QStringLiteral("insta-portrait"));
    EXPECT_EQ(picker->itemText(portrait), QStringLiteral("Portrait post · 1080 × 1350 px"));
    QStringList units;
    for (int i = 0; i < sheet.panel->unitPicker()->count(); ++i)
        units.append(sheet.panel->unitPicker()->itemText(i));
    EXPECT_EQ(units, (QStringList{QStringLiteral("Millimetres (mm)"), QStringLiteral("Centimetres (cm)"),
                                  QStringLiteral("Inches (in)"), QStringLiteral("Pixels (px)")}));
}

TEST(PageSetupPanel, CreatingAddsTheArtboardAndCloses)
{
    Sheet sheet(true);
    recordPageCommands(sheet.model);
    PageSetupPanel& panel = *sheet.panel;
    // The field starts with the placeholder "Untitled page", which is cleared so that the typed
    // text is the whole name.
    panel.nameField()->setText(QString());
    QTest::keyClicks(panel.nameField(), QStringLiteral("Flyer"));
    panel.choosePreset(QStringLiteral("meta-square"));
    panel.applyButton()->click();

    ASSERT_EQ(pageCommands(sheet.model).size(), 1);
    const QJsonObject command = pageCommands(sheet.model).first();
    EXPECT_EQ(command.value(u"type").toString(), QStringLiteral("addPage"));
    EXPECT_EQ(command.value(u"artboard"), QJsonValue(true));
    // The command names the page the sheet was opened on, so the new artboard is tied to p1.
    EXPECT_EQ(command.value(u"sourcePage").toString(), QStringLiteral("p1"));
    const QJsonObject settings = command.value(u"settings").toObject();
    EXPECT_EQ(settings.value(u"name").toString(), QStringLiteral("Flyer"));
    EXPECT_EQ(settings.value(u"background").toString(), QStringLiteral("#204060"));
    // An anchor is sent even though this mode has no anchor picker.
    EXPECT_EQ(settings.value(u"anchor").toString(), QStringLiteral("top-left"));
    EXPECT_EQ(settings.value(u"unit").toString(), QStringLiteral("px"));
    EXPECT_EQ(settings.value(u"dpi").toDouble(), 96);
    EXPECT_NEAR(settings.value(u"unitsPerMM").toDouble(), 96 / 25.4, 1e-12);
    EXPECT_FALSE(sheet.model.showPageSetup()) << "the sheet closes";
    // The id is already in the command, and the new page becomes the current one under that id.
    EXPECT_EQ(sheet.model.pageID(), command.value(u"id").toString());
    EXPECT_EQ(sheet.model.page().value(u"name").toString(), QStringLiteral("Flyer"));
}

// There is no name field while resizing, so the settings carry the placeholder. The page must
// still be called "Cover" afterwards.
TEST(PageSetupPanel, ResizingSendsThePlaceholderNameButTheEngineKeepsThePagesOwn)
{
    Sheet sheet(false);
    recordPageCommands(sheet.model);
    PageSetupPanel& panel = *sheet.panel;
    panel.choosePreset(QStringLiteral("A5"));
    // Row 1 is the centre anchor. As with the preset picker, activated has to be emitted by hand.
    panel.anchorPicker()->setCurrentIndex(1);
    Q_EMIT panel.anchorPicker()->activated(1);
    panel.apply();
    ASSERT_EQ(pageCommands(sheet.model).size(), 1);
    const QJsonObject settings = pageCommands(sheet.model).first().value(u"settings").toObject();
    EXPECT_EQ(settings.value(u"anchor").toString(), QStringLiteral("center"));
    EXPECT_EQ(settings.value(u"name").toString(), QStringLiteral("Untitled page"));
    EXPECT_FALSE(settings.contains(u"background"));
    EXPECT_FALSE(settings.contains(u"dpi"));
    EXPECT_EQ(sheet.model.page().value(u"name").toString(), QStringLiteral("Cover"));
    // The caption is read from the stored page, which shows that the new size reached the document
    // and not only the command.
    EXPECT_EQ(PageSizing::caption(sheet.model.page()), QStringLiteral("A5 · 148 × 210 mm"));
    EXPECT_FALSE(sheet.model.showPageSetup());
}

TEST(PageSetupPanel, StaleOrForbiddenResizesSubmitNothingAndSayWhy)
{
    const QString changed =
        QStringLiteral("The page size changed while this panel was open. Reopen Resize page to use its latest size.");
    // In the error column, nullptr stands for the shared "changed" message, while an empty string
    // means that the resize must go through.
    const struct {
        const char* name;
        const char* patch; // applied to "p1" while the sheet is open
        const char* error;
    } cases[] = {
        {"a collaborator's resize", R"({"width": 400})", nullptr},
        {"new units per millimetre", R"({"unitsPerMM": 3})", nullptr},
        {"a new bleed", R"({"bleed": 0})", nullptr},
        {"the page deleted", R"({"deleted": true})", "This page is no longer available."},
        {"a new name is no new size", R"({"name": "Back"})", ""},
    };
    for (const auto& c : cases) {
        Sheet sheet(false);
        // The patch lands after the panel was built, so the panel still holds the old size and
        // apply() has to notice the difference.
        sheet.model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("patch")},
                                        {QStringLiteral("id"), QStringLiteral("p1")},
                                        {QStringLiteral("values"), json(c.patch)},
                                        {QStringLiteral("label"), QStringLiteral("Change page")}});
        // Recording starts after the patch, so what is counted comes from apply() alone.
        recordPageCommands(sheet.model);
        sheet.panel->apply();
        const QString expected = c.error ? QString::fromLatin1(c.error) : changed;
        // A rename leaves the size as the panel knew it, so exactly one command is sent.
        if (expected.isEmpty()) {
            EXPECT_EQ(pageCommands(sheet.model).size(), 1) << c.name;
            continue;
        }
        EXPECT_TRUE(pageCommands(sheet.model).isEmpty()) << c.name;
        EXPECT_EQ(sheet.panel->error(), expected) << c.name;
        EXPECT_EQ(sheet.panel->errorLabel()->text(), expected) << c.name;
        // The sheet stays open with the reason in its own label, and the model's error stays unset
        // so that the window doesn't report it as well.
        EXPECT_TRUE(sheet.model.showPageSetup()) << c.name;
        EXPECT_FALSE(sheet.model.errorMessage()) << c.name;
    }

    // A viewer cannot apply; the button says so before the sheet does.
    Sheet sheet(false);
    recordPageCommands(sheet.model);
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    // The role arrives while the panel is already open, so the button has to follow the change and
    // not just its state at construction.
    sheet.model.setLive(connection);
    EXPECT_FALSE(sheet.panel->applyButton()->isEnabled());
    // Called directly because a disabled button ignores clicks; apply() must make the check
    // itself.
    sheet.panel->apply();
    EXPECT_EQ(sheet.panel->error(), QStringLiteral("You have view-only access to this document."));
    EXPECT_TRUE(pageCommands(sheet.model).isEmpty());
    EXPECT_TRUE(sheet.model.showPageSetup());
}

// Here the command is sent and refused with the given message. The panel takes that message over
// and clears it from the model, and the sheet stays open in both modes.
TEST(PageSetupPanel, AnEngineRefusalMovesFromTheModelIntoTheSheet)
{
    for (bool creating : {true, false}) {
        Sheet sheet(creating);
        recordPageCommands(sheet.model, QStringLiteral("The page could not be made."));
        sheet.panel->apply();
        EXPECT_EQ(sheet.panel->error(), QStringLiteral("The page could not be made.")) << creating;
        EXPECT_EQ(sheet.panel->errorLabel()->text(), QStringLiteral("The page could not be made."));
        EXPECT_FALSE(sheet.model.errorMessage()) << "not the window's alert";
        EXPECT_TRUE(sheet.model.showPageSetup());
        // A refused creation must not move the current page away from p1.
        EXPECT_EQ(sheet.model.pageID(), QStringLiteral("p1"));
    }
}

TEST(PageSetupPanel, TheWindowShowsTheSheetInTheModeAskedFor)
{
    // The panel registry is shared by the whole process. Remembering whether the panel was there
    // before lets the guard remove only what this test added.
    const bool registered = EditorSheets::has(SheetKind::pageSetup);
    PageSetupPanel::install();
    const auto restore = qScopeGuard([registered] {
        if (!registered)
            EditorSheets::unregisterPanel(SheetKind::pageSetup);
    });
    EditorModel model(documentFile(kA4));
    model.choosePage(QStringLiteral("p1"), false);
    QWidget window;
    SheetHost host(&model, &window);
    for (bool creating : {true, false}) {
        // The mode is set before the sheet is shown, so that the panel is built for the right one.
        model.setNewPageSetup(creating);
        model.setShowPageSetup(true);
        turn();
        QDialog* dialog = host.sheet(SheetKind::pageSetup);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        auto* panel = dialog->findChild<PageSetupPanel*>();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->creating(), creating);
        const auto buttons = panel->findChildren<QPushButton*>();
        const auto cancel = std::find_if(buttons.begin(), buttons.end(),
                                         [](QPushButton* button) { return button->text() == u"Cancel"; });
        // Stops here if there is no such button, because the iterator is dereferenced next.
        ASSERT_NE(cancel, buttons.end());
        (*cancel)->click();
        EXPECT_FALSE(model.showPageSetup());
        turn();
        // A closed sheet may be either gone or merely hidden; both count.
        EXPECT_TRUE(!host.sheet(SheetKind::pageSetup) || !host.sheet(SheetKind::pageSetup)->isVisible());
        // Objects given to deleteLater() may outlive ordinary event processing. Flushing those
        // deletions keeps the first round's dialog out of the second.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(AddPageMenuItems, APageLikeTheCurrentOnePresetArtboardsAndTheCustomOne)
{
    const bool registered = EditorSheets::has(SheetKind::pageSetup);
    PageSetupPanel::install();
    const auto restore = qScopeGuard([registered] {
        if (!registered)
            EditorSheets::unregisterPanel(SheetKind::pageSetup);
    });
    // German number format shows that captions follow the locale: Letter reads "8,5 × 11 in", with
    // a decimal comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto english = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    EditorModel model(documentFile(kA4));
    model.choosePage(QStringLiteral("p1"), false);
    QMenu menu;
    addPageMenuItems(menu, &model);
    // The menu is never opened here, so the signal that brings its entries up to date is emitted
    // by hand.
    Q_EMIT menu.aboutToShow();
    // These pointers are used again after a second aboutToShow, so refreshing the menu must keep
    // its actions and not replace them.
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Add Page · A4 · 210 × 297 mm"));
    EXPECT_TRUE(items[1]->isSeparator());
    const char* const categories[] = {"Print", "Social", "Screen"};
    for (int i = 0; i < 3; ++i) {
        QMenu* formats = items[2 + i]->menu();
        ASSERT_TRUE(formats);
        QStringList titles, expected;
        for (QAction* item : formats->actions())
            titles.append(item->text());
        // Titles are compared in catalogue order. The lookup uses the category id "Social", while
        // the menu entry shows it as "SoMe".
        for (const CanvasPreset& preset : CanvasPreset::all())
            if (preset.category == QLatin1StringView(categories[i]))
                expected.append(preset.name + QStringLiteral(" · ") + preset.caption());
        EXPECT_EQ(titles, expected) << categories[i];
        EXPECT_FALSE(titles.isEmpty());
    }
    EXPECT_EQ(items[2]->text(), QStringLiteral("Print Artboard"));
    EXPECT_EQ(items[3]->text(), QStringLiteral("SoMe Artboard"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("Screen Artboard"));
    EXPECT_TRUE(items[2]->menu()->actions().at(7)->text().startsWith(QStringLiteral("Letter · 8,5 × 11 in")));

    // The page like the current one: its size, unit, bleed and background.
    items[0]->trigger();
    // The document began with two pages, p1 and p2. The copy's bleed is stored in units, so 3 mm
    // reads as 6.
    EXPECT_EQ(model.pages().size(), 3);
    EXPECT_EQ(PageSizing::caption(model.page()), QStringLiteral("A4 · 210 × 297 mm"));
    EXPECT_EQ(model.page().value(u"bleed").toDouble(), 6);
    EXPECT_EQ(model.document().value(model.pagePaintID()).toObject().value(u"fill").toString(),
              QStringLiteral("#204060"));

    // A current page that is gone adds an A3 sheet with 3 mm bleed.
    model.command(json(R"({"type": "patch", "id": "p2", "values": {"deleted": true}, "label": "Delete page"})"));
    model.choosePage(QStringLiteral("p2"), false);
    // The first entry depends on the current page, so the menu is brought up to date again now
    // that the current page is a deleted one.
    Q_EMIT menu.aboutToShow();
    items[0]->trigger();
    EXPECT_EQ(PageSizing::caption(model.page()), QStringLiteral("A3 · 297 × 420 mm"));
    EXPECT_EQ(model.page().value(u"bleed").toDouble(), 6);
    EXPECT_EQ(model.page().value(u"unitsPerMM").toDouble(), 2);
    EXPECT_EQ(model.page().value(u"pageUnit").toString(), QStringLiteral("mm"));

    // A preset's artboard.
    items[3]->menu()->actions().first()->trigger();
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Add artboard"));
    const auto social = std::find_if(CanvasPreset::all().begin(), CanvasPreset::all().end(),
                                     [](const CanvasPreset& preset) { return preset.category == u"Social"; });
    ASSERT_NE(social, CanvasPreset::all().end());
    EXPECT_EQ(model.page().value(u"name").toString(), social->name);
    // A pixel preset's width is stored as it stands, one unit to the pixel.
    EXPECT_EQ(model.page().value(u"width").toDouble(), social->width);

    // A refusal from the menu stays on the model for the window's alert.
    recordPageCommands(model, QStringLiteral("The page could not be made."));
    items[0]->trigger();
    // Unlike the sheet, the menu has no place of its own for an error, so the message is left
    // where it was set.
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The page could not be made."));

    // This entry sends no page command itself; it sets the two flags that ask for the sheet in its
    // creating mode.
    items[5]->trigger();
    EXPECT_EQ(items[5]->text(), QStringLiteral("Custom Artboard…"));
    EXPECT_TRUE(model.newPageSetup());
    EXPECT_TRUE(model.showPageSetup());
}
