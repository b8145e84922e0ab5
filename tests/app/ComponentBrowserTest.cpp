// The component library of the sidebar, offscreen on a real model and engine.
#include "app/ComponentBrowser.h"

#include "AppTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// The main components sit on "p2" and the instances on "p1". "badge" has one live instance, "i1",
// while "i2" is deleted and "odd" carries a number where an id belongs, so its count must be 1.
// "plain" has no name and no instances, and "loose" is an ordinary layer for the create button.
const char* const kComponents = R"({
  "p1": {"kind": "page", "width": 800, "height": 600, "order": 0},
  "p2": {"kind": "page", "width": 800, "height": 600, "order": 1},
  "badge": {"kind": "rect", "page": "p2", "isFrame": true, "isGroup": true, "componentRole": "main",
            "name": "Badge", "x": 10, "y": 10, "width": 100, "height": 60, "order": 1},
  "face": {"kind": "rect", "page": "p2", "parentFrame": "badge", "x": 10, "y": 10, "width": 100, "height": 60,
           "order": 2},
  "plain": {"kind": "rect", "page": "p2", "isFrame": true, "isGroup": true, "componentRole": "main",
            "x": 200, "y": 10, "width": 50, "height": 50, "order": 3},
  "i1": {"kind": "rect", "page": "p1", "isFrame": true, "isGroup": true, "componentRole": "instance",
         "componentID": "badge", "order": 4},
  "i2": {"kind": "rect", "page": "p1", "isFrame": true, "isGroup": true, "componentRole": "instance",
         "componentID": "badge", "deleted": true, "order": 5},
  "odd": {"kind": "rect", "page": "p1", "componentID": 7, "order": 6},
  "loose": {"kind": "rect", "page": "p1", "width": 10, "height": 10, "order": 7}
})";

// Joins each tile's name and count, as in "Badge|1 instance", so one comparison covers order,
// naming, counting and the plural.
QStringList names(const ComponentBrowser& browser)
{
    QStringList out;
    for (ComponentTile* tile : browser.tiles())
        out.append(tile->name() + u'|' + tile->countText());
    return out;
}

} // namespace

TEST(ComponentBrowser, ListsFiltersAndCountsTheMainComponents)
{
    EditorModel model(documentFile(kComponents));
    // The current page holds no main component, so the list can be right only if it covers the
    // whole document.
    model.choosePage(QStringLiteral("p1"), false);
    ComponentBrowser browser(&model);
    browser.resize(300, 600);
    browser.show();
    browser.refresh();
    EXPECT_EQ(names(browser), (QStringList{u"Badge|1 instance"_qs, u"Untitled|0 instances"_qs}))
        << "deleted instances and non-text ids do not count";
    EXPECT_FALSE(browser.emptyTitle()->isVisibleTo(&browser));

    // The query is matched against the name as shown, so "UN" finds "Untitled" even though that
    // layer has no name of its own.
    browser.setQuery(QStringLiteral("UN"));
    EXPECT_EQ(names(browser), QStringList{u"Untitled|0 instances"_qs}) << "the unnamed one, in any case";
    browser.setQuery(QStringLiteral("zebra"));
    EXPECT_TRUE(names(browser).isEmpty());
    EXPECT_EQ(browser.emptyTitle()->text(), QStringLiteral("No matching components"));
    EXPECT_EQ(browser.emptyHint()->text(), QStringLiteral("Try another name."));
    // An empty query removes the filter, and both tiles are back without a refresh.
    browser.setQuery(QString());
    EXPECT_EQ(browser.tiles().size(), 2);

    // "+" only for plain layers.
    model.select(IdSet{u"loose"_qs});
    browser.refresh();
    EXPECT_TRUE(browser.createButton()->isEnabled());
    model.select(IdSet{u"i1"_qs});
    browser.refresh();
    EXPECT_FALSE(browser.createButton()->isEnabled());

    // A click inserts an instance on the current page.
    browser.tiles().at(0)->insert();
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Insert component instance"));
    // The instance goes to the page in view, not to the page of its main component.
    EXPECT_EQ(model.pageID(), QStringLiteral("p1"));
    browser.refresh();
    // The tile is fetched again after the refresh and not kept from before, since a refresh may
    // build new ones. "i1" and the new instance make two.
    EXPECT_EQ(browser.tiles().at(0)->countText(), QStringLiteral("2 instances"));

    // "Edit Main" goes to the component's page and selects it, closing the library.
    model.setShowComponentLibrary(true);
    browser.tiles().at(0)->editMain()->click();
    EXPECT_EQ(model.pageID(), QStringLiteral("p2"));
    EXPECT_TRUE(model.selectionIDs().contains(u"badge"_qs));
    EXPECT_FALSE(model.showComponentLibrary());
}

// The hint for a document without components differs from the one for a search without matches.
// The second half makes sure a viewer can search and navigate but not change anything.
TEST(ComponentBrowser, EmptyAndReadOnlyStates)
{
    EditorModel empty(documentFile(R"({"p1": {"kind": "page", "width": 100, "height": 100}})"));
    ComponentBrowser none(&empty);
    none.refresh();
    EXPECT_EQ(none.emptyTitle()->text(), QStringLiteral("Create your first component"));
    EXPECT_EQ(none.emptyHint()->text(),
              QStringLiteral("Select artwork, then choose + to reuse it throughout this document."));

    EditorModel model(documentFile(kComponents));
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    model.setLive(viewer);
    model.select(IdSet{u"loose"_qs});
    ComponentBrowser browser(&model);
    browser.refresh();
    // The same selection enables the button in the test above, so the viewer role is what disables
    // it.
    EXPECT_FALSE(browser.createButton()->isEnabled());
    // A copy of the whole document, so any edit made by the insert would show and not just a new
    // layer.
    const QJsonObject before = model.document();
    browser.tiles().at(0)->insert();
    EXPECT_EQ(model.document(), before);
    browser.setQuery(QStringLiteral("bad"));
    EXPECT_EQ(browser.tiles().size(), 1) << "searching still works";
    // Going to the main component changes the page in view and no layer, so it still works for a
    // viewer.
    browser.tiles().at(0)->editMain()->click();
    EXPECT_EQ(model.pageID(), QStringLiteral("p2"));
}
