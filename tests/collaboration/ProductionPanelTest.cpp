// The production tools sheet as the editor window shows it: opened from the insert menu
// and the model's start section, its embedded browsers rebuilt per choice, and the
// Editorial tools submitting through the real engine.
#include "collaboration/ProductionPanel.h"

#include "app/EditorSheets.h"
#include "app/Services.h"
#include "canvas/CanvasInsertMenu.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"
#include "model/ModelFixtures.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using brevant::collaboration::ProductionPanel;

namespace {

// "a" holds the text of a story that runs on into "b". "locked" contains the same word "Hello", so
// a replace that ignored the lock would show there, and "r" is a selection that is no story.
constexpr const char* kStories = R"({
  "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
  "a": {"kind": "text", "page": "p", "text": "Hello world\nHello again", "textNext": "b", "gridStep": 8,
        "keepParagraph": true, "x": 0, "y": 0, "width": 200, "height": 40},
  "b": {"kind": "text", "page": "p", "textFlowRoot": "a", "x": 0, "y": 100, "width": 200, "height": 40},
  "locked": {"kind": "text", "page": "p", "text": "Hello", "locked": true, "x": 0, "y": 200, "width": 50,
             "height": 20},
  "r": {"kind": "rect", "page": "p", "x": 300, "y": 0, "width": 10, "height": 10}
})";

// A panel over a model, counting its closings.
struct Sheet {
    // The panel is opened at once, on the model as it stands. Tests that change the selection or
    // the connection afterwards call open() again to get a panel built on the new state. The
    // callback holds this struct's address, so a Sheet must stay where it was made.
    explicit Sheet(const char* table = kStories, int section = ProductionPanel::editorial) : model(documentFile(table))
    {
        open(section);
    }
    void open(int section)
    {
        // The new panel is built before the old one is destroyed by the assignment, and pointers
        // got from child() earlier are invalid afterwards. The count of closings runs on across
        // panels.
        panel = std::make_unique<ProductionPanel>(&model, section, [this] { ++closings; });
        panel->show();
    }
    template <typename T> T* child(const char* name) const { return panel->findChild<T*>(QString::fromLatin1(name)); }
    void type(const char* name, const QString& text)
    {
        QLineEdit* field = child<QLineEdit>(name);
        // Selecting first makes the typed text replace what is there. Otherwise the keys would be
        // added to the old text, so "Hello" after "zebra" would give "zebraHello".
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    QString message() const
    {
        QLabel* line = child<QLabel>("message");
        // A hidden line counts as no message, whatever text it may still hold.
        return line->isVisible() ? line->text() : QString();
    }
    EditorModel model;
    std::unique_ptr<ProductionPanel> panel;
    int closings = 0;
};

QString nodeText(const EditorModel& model, const char* id)
{
    return model.document().value(QString::fromLatin1(id)).toObject().value(u"text").toString();
}

// The browser stand-in of the History and Libraries sections: which it was built for.
struct Browsers {
    // A QPointer turns null when its widget is destroyed, so a test can see which browsers are
    // gone without touching freed memory. The list of flags beside it has the same order and
    // length.
    QList<QPointer<QWidget>> built;
    QList<bool> library;
    Browsers()
    {
        // The factory is set on the class and not on one panel, and it captures this object. The
        // destructor therefore has to clear it, or a panel in a later test would call into a dead
        // object. Declare Browsers before the Sheet so that it outlives the panel.
        ProductionPanel::setVersionBrowser([this](EditorModel*, bool isLibrary, QWidget* parent) {
            auto* widget = new QLabel(parent);
            built.append(widget);
            library.append(isLibrary);
            return widget;
        });
    }
    ~Browsers() { ProductionPanel::setVersionBrowser({}); }
};

// Gives null while the host has no production sheet, which is what the waits below poll for. It is
// asked anew each time because a closed sheet takes its panel with it.
ProductionPanel* shownPanel(const SheetHost& host)
{
    QDialog* sheet = host.sheet(SheetKind::production);
    return sheet ? sheet->findChild<ProductionPanel*>() : nullptr;
}

} // namespace

TEST(ProductionPanel, TheInsertMenuOpensOnColourAndTheModelsStartOtherwise)
{
    registerServices();
    EditorModel model(documentFile(kStories));
    QWidget window;
    window.show();
    SheetHost host(&model, &window);

    // Another opener asks for History.
    model.setProductionStart(ProductionPanel::history);
    // Setting the flag only requests the sheet; the host may open it on a later turn of the event
    // loop, hence the wait.
    featureState<SheetRequests>(model).setShowProduction(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPanel(host) != nullptr; }));
    EXPECT_EQ(shownPanel(host)->section(), int(ProductionPanel::history));
    EXPECT_TRUE(shownPanel(host)->findChild<QButtonGroup*>()->button(ProductionPanel::history)->isChecked());
    // The model has no live connection, so History shows its hint and no browser.
    EXPECT_NE(shownPanel(host)->findChild<QLabel*>(QStringLiteral("hostedOnly")), nullptr);
    shownPanel(host)->findChild<QPushButton*>(QStringLiteral("done"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.sheet(SheetKind::production) == nullptr; }));
    // Closing must also clear the request, otherwise the model would go on saying that a sheet is
    // wanted.
    EXPECT_FALSE(featureState<SheetRequests>(model).showProduction());

    QMenu menu;
    CanvasInsertMenu::fill(&menu, &model);
    QStringList titles;
    QAction* production = nullptr;
    for (QAction* action : menu.actions()) {
        titles.append(action->text());
        if (action->text() == u"Production Tools…")
            production = action;
    }
    // Every publication panel is offered once it is registered.
    EXPECT_TRUE(titles.contains(QStringLiteral("Pages and Sections…")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Styles and Swatches…")));
    ASSERT_NE(production, nullptr);
    EXPECT_TRUE(production->isEnabled());
    production->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPanel(host) != nullptr; }));
    // The History start set earlier is not carried over into an opening from the menu, and the
    // start reads 0 afterwards.
    EXPECT_EQ(shownPanel(host)->section(), int(ProductionPanel::colour));
    EXPECT_EQ(model.productionStart(), 0);
}

TEST(ProductionPanel, HistoryAndLibrariesBuildAFreshBrowserOnEveryChoice)
{
    Browsers browsers;
    Sheet sheet(kStories, ProductionPanel::history);
    auto link = std::make_shared<FakeConnection>();
    link->currentRole = QStringLiteral("editor");
    sheet.model.setLive(link);
    // Hosted only once the connection is there: a sheet opened before shows the hint.
    EXPECT_TRUE(browsers.built.isEmpty());
    sheet.open(ProductionPanel::history);
    QButtonGroup* segments = sheet.panel->findChild<QButtonGroup*>();
    // Opening on History, going to Libraries and coming back makes three browsers, flagged false,
    // true, false. The third is a new one, not the first shown again.
    segments->button(ProductionPanel::libraries)->click();
    segments->button(ProductionPanel::history)->click();
    ASSERT_EQ(browsers.built.size(), 3);
    EXPECT_EQ(browsers.library, (QList<bool>{false, true, false}));
    // No events are processed between the clicks and this check, so the old browser has to be
    // deleted at once; one handed to deleteLater would still be alive here.
    EXPECT_TRUE(browsers.built[0].isNull());
    EXPECT_TRUE(browsers.built[1].isNull());
    EXPECT_FALSE(browsers.built[2].isNull());
    segments->button(ProductionPanel::editorial)->click();
    EXPECT_TRUE(browsers.built[2].isNull()) << "a browser keeps its state only while shown";
    EXPECT_EQ(sheet.panel->section(), int(ProductionPanel::editorial));

    // Not hosted: the hint, and no browser.
    link->isHosted = false;
    // The fake is changed without telling the panel, so the hosted state has to be read when a
    // section is chosen. The count stays at 3.
    segments->button(ProductionPanel::libraries)->click();
    EXPECT_EQ(browsers.built.size(), 3);
    EXPECT_NE(sheet.panel->findChild<QLabel*>(QStringLiteral("hostedOnly")), nullptr);
}

TEST(ProductionPanel, NoMatchKeepsTheSheetOpenAndAReplaceClosesItAsOneStep)
{
    Sheet sheet;
    QPushButton* replace = sheet.child<QPushButton>("replaceAll");
    EXPECT_FALSE(replace->isEnabled()) << "nothing to find yet";
    sheet.type("find", QStringLiteral("zebra"));
    // Lets pending events run, so that the button's state is read after the typing has taken
    // effect.
    QTest::qWait(0);
    ASSERT_TRUE(replace->isEnabled());
    replace->click();
    EXPECT_EQ(sheet.message(), QStringLiteral("No matching changes."));
    EXPECT_EQ(sheet.closings, 0);
    EXPECT_FALSE(sheet.model.canUndo());

    sheet.type("find", QStringLiteral("Hello"));
    sheet.type("replacement", QStringLiteral("Goodbye"));
    replace->click();
    EXPECT_EQ(sheet.closings, 1);
    // Both matches in the story change, across its two paragraphs, and the single undo below
    // restores them together. Since the failed search left no step, nothing more can be undone
    // after that.
    EXPECT_EQ(nodeText(sheet.model, "a"), QStringLiteral("Goodbye world\nGoodbye again"));
    EXPECT_EQ(nodeText(sheet.model, "locked"), QStringLiteral("Hello")) << "locked stories are left alone";
    EXPECT_EQ(sheet.model.undoLabel(), QStringLiteral("Replace all"));
    sheet.model.undo();
    EXPECT_EQ(nodeText(sheet.model, "a"), QStringLiteral("Hello world\nHello again"));
    EXPECT_FALSE(sheet.model.canUndo());
}

TEST(ProductionPanel, TheStoryIsTheChainsRootAndApplyFormatsItAsOneStep)
{
    Sheet sheet;
    sheet.model.select(QStringLiteral("b"));
    sheet.open(ProductionPanel::editorial);
    // "b" is a continuation whose textFlowRoot is "a", so the settings are read from and written
    // to "a", where the text and the grid step are kept.
    EXPECT_EQ(sheet.panel->story(), QStringLiteral("a"));
    ASSERT_FALSE(sheet.child<QGroupBox>("selectedStory")->isHidden());
    // The field shows numbers in the user's locale, so expected and typed values go through
    // QLocale. A fixed "12.5" would fail where the decimal sign is a comma.
    EXPECT_EQ(sheet.child<QLineEdit>("baselineSpacing")->text(), QLocale().toString(8.0));
    EXPECT_TRUE(sheet.child<QCheckBox>("keepParagraphs")->isChecked());
    EXPECT_FALSE(sheet.child<QCheckBox>("avoidWidows")->isChecked());
    EXPECT_EQ(sheet.child<QComboBox>("list")->currentText(), QStringLiteral("Unchanged"));

    sheet.type("baselineSpacing", QLocale().toString(12.5));
    sheet.child<QCheckBox>("avoidWidows")->click();
    QComboBox* list = sheet.child<QComboBox>("list");
    list->setCurrentIndex(list->findText(QStringLiteral("Bullets")));
    sheet.child<QPushButton>("applyToStory")->click();
    EXPECT_EQ(sheet.closings, 1) << sheet.message().toStdString();
    const QJsonObject root = sheet.model.document().value(u"a").toObject();
    // Each paragraph gets its own bullet, so the line break in the text gives two. The
    // continuation below must still have no text of its own.
    EXPECT_EQ(root.value(u"text").toString(), QStringLiteral("• Hello world\n• Hello again"));
    EXPECT_EQ(root.value(u"gridStep").toDouble(), 12.5);
    EXPECT_TRUE(root.value(u"avoidWidows").toBool());
    EXPECT_FALSE(sheet.model.document().value(u"b").toObject().contains(u"text"));
    EXPECT_EQ(sheet.model.undoLabel(), QStringLiteral("Format story"));
}

TEST(ProductionPanel, TheStorySectionFollowsTheSelectionAndItsLock)
{
    // A locked story is still shown, with its apply button off, while no selection or a rectangle
    // hides the whole group.
    const struct {
        const char* selected;
        bool shown;
        bool applies;
    } cases[] = {{"", false, false}, {"r", false, false}, {"a", true, true}, {"locked", true, false}};
    for (const auto& c : cases) {
        Sheet sheet;
        if (*c.selected)
            sheet.model.select(QString::fromLatin1(c.selected));
        sheet.open(ProductionPanel::editorial);
        // isHidden() looks only at the group's own flag, so the result does not depend on whether
        // the surrounding window is visible.
        EXPECT_EQ(!sheet.child<QGroupBox>("selectedStory")->isHidden(), c.shown) << c.selected;
        if (c.shown) {
            EXPECT_EQ(sheet.child<QPushButton>("applyToStory")->isEnabled(), c.applies) << c.selected;
        }
    }
}

TEST(ProductionPanel, AViewOnlyDocumentIsToldAndSwitchesNoPage)
{
    Sheet sheet;
    auto link = std::make_shared<FakeConnection>();
    link->currentRole = QStringLiteral("viewer");
    sheet.model.setLive(link);
    sheet.open(ProductionPanel::editorial);
    EXPECT_FALSE(sheet.child<QWidget>("section:Editorial")->isEnabled());
    const QJsonObject page = sheet.model.page();
    // The request is run directly because the form is disabled. Adapting normally moves the model
    // to the new page, so the page is compared afterwards to show that a refused change does not
    // leave it on an id that was not added.
    sheet.panel->run(QJsonObject{{QStringLiteral("action"), QStringLiteral("adapt")},
                                 {QStringLiteral("id"), QStringLiteral("new-page")}});
    EXPECT_EQ(sheet.message(), QStringLiteral("This document is view-only."));
    EXPECT_EQ(sheet.closings, 0);
    EXPECT_EQ(sheet.model.page(), page);
}
