/*
 * Builds an EditorToolbar on a small document model and checks which items it offers, in what
 * order they stand and what its menus do. Three things outlive a single test and steer the next:
 * the item list stored in Settings, the panels registered with EditorSheets and the items
 * registered with EditorToolbar. Tests that depend on them set them up before building a toolbar,
 * and scope guards undo part of that afterwards. Where a menu depends on the connection,
 * aboutToShow is emitted by hand, since no menu is opened here. The effect of a triggered action
 * is read from the model or its feature states.
 */
#include "app/EditorToolbar.h"

#include "AppTestSupport.h"
#include "app/EditorSheets.h"
#include "app/PreflightMonitor.h"
#include "model/FeatureState.h"
#include "canvas/CanvasZoomMenu.h"
#include "core/Settings.h"
#include "hosted/SessionServices.h"

#include <QAction>
#include <QJsonArray>
#include <QMenu>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// The items of the toolbar itself: what features registered (the services of another
// test, say) is taken out; a test that needs them registers them again.
void withoutFeatureItems()
{
    for (const QString& id : EditorToolbar::registeredItems())
        EditorToolbar::unregisterItem(id);
}

// Reads the item id from the data of each action, in the order the widget holds them.
// QWidget::actions() includes invisible actions, so an id in this list does not prove that the
// item can be seen; the test of the feature item asks isVisible() for that.
QStringList shownOnToolbar(const EditorToolbar& toolbar)
{
    QStringList ids;
    for (QAction* action : toolbar.actions())
        ids.append(action->data().toString());
    return ids;
}

// A connection of a hosted document launch, or of none.
class LaunchLink final : public SessionConnection {
public:
    // With std::nullopt the link exists but is not hosted, which is a different case from a model
    // without a link (nullptr). hosted() follows from m_launch alone, and start() does nothing, so
    // this link opens no connection.
    explicit LaunchLink(std::optional<SharedLaunch> launch) : m_launch(std::move(launch)) { }
    QString role() const override { return QStringLiteral("owner"); }
    bool hosted() const override { return m_launch.has_value(); }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return {}; }
    const std::optional<SharedLaunch>& launch() const override { return m_launch; }
    void start() override { }
    void stop() override { }
    void setVisible(bool) override { }
    bool idle() const override { return true; }

private:
    std::optional<SharedLaunch> m_launch;
};

} // namespace

TEST(EditorToolbar, InvitingIsOfferedOnlyForAHostedDocument)
{
    // A stored item list would change what the toolbar is built with, so it goes first.
    Settings::remove(EditorToolbar::kIdentifier);
    EditorSheets::registerPanel(SheetKind::share, [](EditorModel*, QWidget* parent) { return new QWidget(parent); });
    // Panel registration is static and would reach later tests. The guard also runs when an ASSERT
    // below leaves the test early.
    const auto unregister = qScopeGuard([] { EditorSheets::unregisterPanel(SheetKind::share); });
    const struct {
        const char* what;
        std::shared_ptr<LiveLink> live;
        bool offered;
    } cases[] = {
        {"local document", nullptr, false},
        {"connection without a launch", std::make_shared<LaunchLink>(std::nullopt), false},
        {"hosted document",
         std::make_shared<LaunchLink>(SharedLaunch::make(QStringLiteral("http://127.0.0.1:1/brevant/"),
                                                         QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))),
         true},
    };
    // Model and toolbar are new for each row, so a share request from one row cannot satisfy the
    // check of another.
    for (const auto& c : cases) {
        EditorModel model(documentFile(kTwoPages));
        model.setLive(c.live);
        EditorToolbar toolbar(&model);
        // Looked up before aboutToShow: the last test here shows that the menu of a hosted
        // document can begin with its save status after that signal, and then first() would be
        // another action.
        QAction* invite = toolbar.shareMenu()->actions().first();
        ASSERT_EQ(invite->text(), QStringLiteral("Invite and Manage Access…")) << c.what;
        // The menu brings its entries up to date on this signal, which Qt emits itself only when a
        // menu really opens.
        Q_EMIT toolbar.shareMenu()->aboutToShow();
        EXPECT_EQ(invite->isEnabled(), c.offered) << c.what;
        // QAction::trigger() does nothing on a disabled action, so in the rows that are not
        // offered showShare() has to stay false.
        invite->trigger();
        EXPECT_EQ(featureState<SheetRequests>(model).showShare(), c.offered) << c.what;
    }
}

TEST(EditorToolbar, OffersOnlyTheItemsOfBuiltFeatures)
{
    withoutFeatureItems();
    Settings::remove(EditorToolbar::kIdentifier);
    // Start-up in an earlier test may have registered the real panels.
    EditorSheets::unregisterPanel(SheetKind::exportCopy);
    // With neither the share nor the export panel registered, the menu is down to the two entries
    // that need no sheet panel: preflight and printing.
    EditorSheets::unregisterPanel(SheetKind::share);
    EditorModel model(documentFile(kTwoPages));
    {
        EditorToolbar toolbar(&model);
        // Preflight and printing are built, so the share menu is there with both.
        EXPECT_EQ(toolbar.availableItems(),
                  (QStringList{QStringLiteral("home"), QStringLiteral("layers"),
                               QStringLiteral("document-actions-space"), QStringLiteral("art-library"),
                               QStringLiteral("share"), QStringLiteral("view"), QStringLiteral("inspector")}));
        // ASSERT rather than EXPECT, because first() and last() below need a filled list.
        ASSERT_EQ(toolbar.shareMenu()->actions().size(), 2);
        EXPECT_EQ(toolbar.shareMenu()->actions().first()->text(), QStringLiteral("Preflight (0)"));
        EXPECT_EQ(toolbar.shareMenu()->actions().last()->text(), QStringLiteral("Print…"));
        ASSERT_NE(toolbar.zoomMenu(), nullptr);
        // The zoom menu is the very widget that stands on the toolbar for "view", not a separate
        // object behind it.
        EXPECT_EQ(toolbar.widgetForAction(toolbar.item(QStringLiteral("view"))), toolbar.zoomMenu());
        // Nothing is stored at this point, so the toolbar has to fall back to its default items.
        EXPECT_EQ(shownOnToolbar(toolbar), toolbar.defaultItems());
    }
    // With the export panel built, the share menu offers the copy export.
    EditorSheets::registerPanel(SheetKind::exportCopy,
                                [](EditorModel*, QWidget* parent) { return new QWidget(parent); });
    const auto unregister = qScopeGuard([] { EditorSheets::unregisterPanel(SheetKind::exportCopy); });
    // The first toolbar was built before the export panel was registered. This one is built after
    // it, and its menu gains a third entry between the other two.
    EditorToolbar toolbar(&model);
    ASSERT_TRUE(toolbar.availableItems().contains(QStringLiteral("share")));
    ASSERT_EQ(toolbar.shareMenu()->actions().size(), 3);
    EXPECT_EQ(toolbar.shareMenu()->actions().at(1)->text(), QStringLiteral("Export a Copy…"));
    EXPECT_EQ(toolbar.shareMenu()->actions().last()->text(), QStringLiteral("Print…"));
    // The entry does not open a sheet itself; it leaves a request in the SheetRequests of the
    // model, which is what the next line reads.
    toolbar.shareMenu()->actions().at(1)->trigger();
    EXPECT_TRUE(featureState<SheetRequests>(model).showExport());
    // Preflight counts the current issues and toggles its panel; image documents have none.
    QAction* preflight = toolbar.shareMenu()->actions().first();
    // One issue is set while the toolbar exists, so the text of the same action has to go from
    // "Preflight (0)" to "Preflight (1)" without a new toolbar.
    featureState<PreflightState>(model).setPreflight(
        {PreflightIssue{QStringLiteral("p"), QStringLiteral("n"), QStringLiteral("c"), {}, {}}});
    EXPECT_EQ(preflight->text(), QStringLiteral("Preflight (1)"));
    preflight->trigger();
    EXPECT_TRUE(featureState<PreflightState>(model).showPreflight());
    // The second press closes the panel again: the entry toggles the flag and does not just set
    // it.
    preflight->trigger();
    EXPECT_FALSE(featureState<PreflightState>(model).showPreflight());
    // This is a copy of the document; the model sees the change only through setDocument() below.
    // insert() replaces the whole "project" entry, not just its documentType.
    QJsonObject image = model.document();
    image.insert(QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                        {QStringLiteral("documentType"), QStringLiteral("image")}});
    model.setDocument(image);
    // The action stays in the menu and is only made invisible, so the pointer taken earlier is
    // still the one to ask.
    EXPECT_FALSE(preflight->isVisible());
}

TEST(EditorToolbar, TheUsersItemsAndOrderAreKeptAndHomeStaysFirst)
{
    withoutFeatureItems();
    Settings::remove(EditorToolbar::kIdentifier);
    // The toolbars below write their list to Settings, which outlives the test, so it is removed
    // on every way out.
    const auto clean = qScopeGuard([] { Settings::remove(EditorToolbar::kIdentifier); });
    EditorModel model(documentFile(kTwoPages));
    {
        EditorToolbar toolbar(&model);
        // The seven items lose "layers" here. Hiding home and moving it to 3 have no effect, and
        // moving "inspector" to 0 puts it at index 1, because home holds the first place. That
        // leaves home, inspector, space, library, share, view.
        toolbar.hideItem(QStringLiteral("layers"));
        toolbar.hideItem(QStringLiteral("home"));
        toolbar.moveItem(QStringLiteral("inspector"), 0);
        toolbar.moveItem(QStringLiteral("home"), 3);
        EXPECT_EQ(
            toolbar.shownItems(),
            (QStringList{QStringLiteral("home"), QStringLiteral("inspector"), QStringLiteral("document-actions-space"),
                         QStringLiteral("art-library"), QStringLiteral("share"), QStringLiteral("view")}));
        // The list of ids and the actions on the widget are kept apart, so both are compared: an
        // edit has to reach the visible toolbar as well.
        EXPECT_EQ(shownOnToolbar(toolbar), toolbar.shownItems());
    }
    // One stored id for each of the six shown items. It is read after the first toolbar is gone,
    // so the next one has nothing but this list to start from.
    EXPECT_EQ(Settings::value(EditorToolbar::kIdentifier).toArray().size(), 6);
    {
        EditorToolbar toolbar(&model);
        EXPECT_EQ(
            shownOnToolbar(toolbar),
            (QStringList{QStringLiteral("home"), QStringLiteral("inspector"), QStringLiteral("document-actions-space"),
                         QStringLiteral("art-library"), QStringLiteral("share"), QStringLiteral("view")}));
        // A hidden item comes back at its default place.
        toolbar.showItem(QStringLiteral("layers"));
        // "layers" returns to index 1, straight after home, and pushes "inspector", which the user
        // had moved there, to index 2.
        EXPECT_EQ(toolbar.shownItems().indexOf(QStringLiteral("layers")), 1);
    }
    // A stored list without home, with unknown and repeated items, still reads well.
    Settings::setValue(EditorToolbar::kIdentifier,
                       QJsonArray{QStringLiteral("inspector"), QStringLiteral("comet"), QStringLiteral("inspector")});
    // From inspector, comet, inspector the toolbar makes home, inspector: the unknown id is
    // dropped, the repeated one counts once and the missing home is put in front.
    EditorToolbar toolbar(&model);
    EXPECT_EQ(toolbar.shownItems(), (QStringList{QStringLiteral("home"), QStringLiteral("inspector")}));
    toolbar.restoreDefaults();
    EXPECT_EQ(toolbar.shownItems(), toolbar.defaultItems());
    // Restoring removes the stored value instead of writing the default list into it, so the
    // settings look as if the user had never customised anything.
    EXPECT_TRUE(Settings::value(EditorToolbar::kIdentifier).isUndefined());
}

TEST(EditorToolbar, TheCustomisationMenuNeverOffersToRemoveHome)
{
    withoutFeatureItems();
    Settings::remove(EditorToolbar::kIdentifier);
    const auto clean = qScopeGuard([] { Settings::remove(EditorToolbar::kIdentifier); });
    EditorModel model(documentFile(kTwoPages));
    EditorToolbar toolbar(&model);
    // The menu has no parent, so the test owns it. Asked for home, it begins directly with the
    // item list, without entries to move or remove home, and home is missing from that list too.
    std::unique_ptr<QMenu> menu(toolbar.customisationMenu(QStringLiteral("home"), nullptr));
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Layers"), QStringLiteral("Flexible Space"),
                                   QStringLiteral("Library"), QStringLiteral("Share"), QStringLiteral("Zoom and View"),
                                   QStringLiteral("Inspector"), QStringLiteral("Restore Default Items")}));
    // toggle() changes the check mark and emits toggled(), not triggered(). The menu therefore has
    // to act on toggled() for the item to disappear.
    menu->actions().first()->toggle();
    EXPECT_FALSE(toolbar.shownItems().contains(QStringLiteral("layers")));

    // A new menu is needed because its first entries depend on the item it was asked for.
    std::unique_ptr<QMenu> itemMenu(toolbar.customisationMenu(QStringLiteral("inspector"), nullptr));
    itemMenu->actions().first()->trigger(); // Move Left
    // With "layers" hidden six items are left. "inspector" goes from index 5 to 4 and changes
    // places with "view".
    EXPECT_EQ(toolbar.shownItems(), (QStringList{QStringLiteral("home"), QStringLiteral("document-actions-space"),
                                                 QStringLiteral("art-library"), QStringLiteral("share"),
                                                 QStringLiteral("inspector"), QStringLiteral("view")}));
}

TEST(EditorToolbar, TheColumnButtonsToggleTheirFlagsAndSayWhatTheNextPressDoes)
{
    Settings::remove(EditorToolbar::kIdentifier);
    EditorModel model(documentFile(kTwoPages));
    EditorToolbar toolbar(&model);
    toolbar.show();
    QWidget* layers = toolbar.widgetForAction(toolbar.item(QStringLiteral("layers")));
    QWidget* inspector = toolbar.widgetForAction(toolbar.item(QStringLiteral("inspector")));
    ASSERT_TRUE(layers && inspector);
    // The name tells what a press will do, so "Hide Layers" means that the column is showing now.
    // It has to change together with the flag in the model.
    EXPECT_EQ(layers->accessibleName(), QStringLiteral("Hide Layers"));
    toolbar.item(QStringLiteral("layers"))->trigger();
    EXPECT_FALSE(model.showSidebar());
    EXPECT_EQ(layers->accessibleName(), QStringLiteral("Show Layers"));
    toolbar.item(QStringLiteral("inspector"))->trigger();
    EXPECT_FALSE(model.showInspector());
    EXPECT_EQ(inspector->accessibleName(), QStringLiteral("Show Inspector"));
    // Home does nothing until the workspace window gives it its action.
    EXPECT_FALSE(toolbar.item(QStringLiteral("home"))->isEnabled());
    int homes = 0;
    // Setting the action must also enable the item: trigger() on a disabled action would leave
    // homes at 0.
    toolbar.setHomeAction([&] { ++homes; });
    toolbar.item(QStringLiteral("home"))->trigger();
    EXPECT_EQ(homes, 1);
}

TEST(EditorToolbar, AFeaturesItemIsOfferedAndShowsOnlyWhileTheDocumentCanBeShared)
{
    withoutFeatureItems();
    Settings::remove(EditorToolbar::kIdentifier);
    // Both the stored list and the registration are global. The builder below holds a reference to
    // a local list, so it must not stay registered once the test is over.
    const auto clean = qScopeGuard([] {
        Settings::remove(EditorToolbar::kIdentifier);
        EditorToolbar::unregisterItem(QStringLiteral("people"));
    });
    QList<EditorModel*> built;
    EditorToolbar::registerItem(QStringLiteral("people"), QStringLiteral("People"),
                                [&built](EditorModel* model, QWidget* parent) {
                                    built.append(model);
                                    return new QWidget(parent);
                                });
    EditorModel model(documentFile(kTwoPages));
    EditorToolbar toolbar(&model);
    toolbar.show();
    // The builder ran exactly once, with the model of this toolbar. A second call would append the
    // pointer again and fail the comparison.
    EXPECT_EQ(built, QList<EditorModel*>{&model});
    // A feature item takes its place directly behind the flexible space, ahead of the library.
    EXPECT_EQ(toolbar.availableItems().indexOf(QStringLiteral("people")),
              toolbar.availableItems().indexOf(QStringLiteral("document-actions-space")) + 1);
    // The item has its action on the toolbar even now, with no hosted document. Whether it can be
    // seen is a separate matter, checked through isVisible() below.
    EXPECT_TRUE(shownOnToolbar(toolbar).contains(QStringLiteral("people")));
    std::unique_ptr<QMenu> menu(toolbar.customisationMenu(QString(), nullptr));
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.append(action->text());
    EXPECT_TRUE(titles.contains(QStringLiteral("People")));

    const auto shown = [&] { return toolbar.item(QStringLiteral("people"))->isVisible(); };
    // The rows share one model and one toolbar, so their order matters: after the hosted document
    // the last row checks that the item disappears again.
    const struct {
        const char* what;
        std::shared_ptr<LiveLink> live;
        bool shown;
    } cases[] = {
        {"local document", nullptr, false},
        {"hosted document",
         std::make_shared<LaunchLink>(SharedLaunch::make(QStringLiteral("http://127.0.0.1:1/brevant/"),
                                                         QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))),
         true},
        {"connection without a launch", std::make_shared<LaunchLink>(std::nullopt), false},
    };
    EXPECT_FALSE(shown());
    for (const auto& c : cases) {
        model.setLive(c.live);
        EXPECT_EQ(shown(), c.shown) << c.what;
    }
    // Hidden and shown again through the customisation, it keeps following the document.
    toolbar.hideItem(QStringLiteral("people"));
    toolbar.showItem(QStringLiteral("people"));
    EXPECT_FALSE(shown());
}

TEST(EditorToolbar, TheShareMenuOfAHostedDocumentBeginsWithItsSaveStatus)
{
    EditorModel model(documentFile(kTwoPages));
    model.setLive(std::make_shared<LaunchLink>(SharedLaunch::make(
        QStringLiteral("http://127.0.0.1:1/brevant/"), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))));
    model.setCollaborationStatus(QStringLiteral("All changes saved"));
    EditorToolbar toolbar(&model);
    Q_EMIT toolbar.shareMenu()->aboutToShow();
    const QList<QAction*> actions = toolbar.shareMenu()->actions();
    // Guards the access to index 2 below.
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("All changes saved"));
    // The status is there to be read, not pressed, so it is a disabled entry at the top of the
    // menu.
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    // The local document's menu has none of it.
    model.setLive(nullptr);
    Q_EMIT toolbar.shareMenu()->aboutToShow();
    // The list is fetched anew, because `actions` still holds what the menu contained before the
    // second signal.
    EXPECT_NE(toolbar.shareMenu()->actions().first()->text(), QStringLiteral("All changes saved"));
}
