// The people button and menu of a hosted document, and going to a participant's
// selection, on a model whose connection and peers are set directly.
#include "collaboration/HostedPeople.h"

#include "hosted/SessionFakes.h"
#include "model/EditorModel.h"

#include <QAction>
#include <QJsonArray>
#include <QMenu>
#include <gtest/gtest.h>

using namespace brevant;
using brevant::collaboration::HostedPeople;

namespace {

// The nodes are chosen for the selection cases further down: pd is a deleted page, x a deleted
// node on the live page p1, and b sits on p2 only. The nodes a and a2 share the groupID "g", so
// selecting a is expected to bring a2 with it.
const char* const kDocument = R"({
  "p1": {"kind": "page", "name": "One", "width": 200, "height": 100, "order": 0},
  "p2": {"kind": "page", "name": "Two", "width": 300, "height": 150, "order": 1},
  "pd": {"kind": "page", "name": "Gone", "width": 300, "height": 150, "order": 2, "deleted": true},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1, "groupID": "g"},
  "a2": {"kind": "rect", "page": "p1", "x": 70, "y": 10, "width": 50, "height": 40, "order": 2, "groupID": "g"},
  "x": {"kind": "rect", "page": "p1", "x": 10, "y": 60, "width": 20, "height": 20, "order": 3, "deleted": true},
  "b": {"kind": "ellipse", "page": "p2", "x": 100, "y": 20, "width": 30, "height": 30, "order": 1}
})";

// Builds a peer as the model receives it. Platform, role and color are fixed, and the expected
// menu titles rely on that: name "Bea" with platform "Web" reads "Bea · Web".
QJsonObject record(const QString& id, const QString& name, const QString& following, const QString& page,
                   const QString& selection)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("platform"), QStringLiteral("Web")},
            {QStringLiteral("role"), QStringLiteral("editor")},
            {QStringLiteral("following"), following},
            {QStringLiteral("page"), page},
            {QStringLiteral("selection"), selection},
            {QStringLiteral("color"), QStringLiteral("#336699")}};
}

// Shorthand for a peer without a selection. By default it follows nobody, written as an empty
// string rather than a missing key, and is on p1.
QJsonObject person(const char* id, const char* name, const char* following = "", const char* page = "p1")
{
    return record(QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(following), QString::fromUtf8(page),
                  QString());
}

// The default member initializers run before the constructor body, so both link and model exist
// when setLive is called. The identity is held twice, as ownID and as the own record. Tests that
// empty ownID still have the name, which is why the menu can read "You · Mo" before the id is
// known.
struct Hosted {
    Hosted()
    {
        link->ownID = QStringLiteral("me");
        link->own = person("me", "Mo");
        model.setLive(link);
    }
    std::shared_ptr<hosted_test::PresentLink> link = std::make_shared<hosted_test::PresentLink>();
    EditorModel model{hosted_test::documentFile(kDocument)};
};

// The menu as lines: separators "--", disabled entries in brackets, a submenu's
// entries indented under its title.
QStringList lines(QMenu* menu, const QString& indent = {})
{
    QStringList out;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            out.append(indent + QStringLiteral("--"));
            continue;
        }
        // Enabled state is folded into the text, so one string list comparison covers wording,
        // order and availability together.
        out.append(indent
                   + (action->isEnabled() ? action->text() : QLatin1Char('[') + action->text() + QLatin1Char(']')));
        // A submenu's entries follow its title at two more spaces, so the entry below "Bea · Web"
        // becomes "  Follow Live". The expected lists depend on exactly that indent.
        if (action->menu())
            out.append(lines(action->menu(), indent + QStringLiteral("  ")));
    }
    return out;
}

// Searches depth first in menu order and gives null when nothing matches. Texts such as "Follow
// Live" repeat under several peers, so the caller must pass the submenu it means; from the root,
// the first peer's entry would win.
QAction* find(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction* inner = find(action->menu(), text))
                return inner;
    }
    return nullptr;
}

} // namespace

TEST(HostedPeople, TheLabelCountsThePeopleAndSaysWhomThisUserFollows)
{
    // The count includes this user, so two peers give "3". Following someone replaces the count
    // with the name, and the eye column is about the opposite direction, a peer following this
    // user. Label and tooltip keep a single ampersand, unlike the menu texts in the next test.
    const struct {
        const char* what;
        QList<QJsonObject> peers;
        std::optional<QString> follow;
        // The last case leaves this empty while the peer's following is empty too. Comparing the
        // two strings alone would make them equal and wrongly show the mark.
        QString ownID;
        QString label;
        bool eye;
        QString tooltip;
    } cases[] = {
        {"alone",
         {},
         std::nullopt,
         QStringLiteral("me"),
         QStringLiteral("1"),
         false,
         QStringLiteral("People in this document · Follow live or go to a selection")},
        {"with two others",
         {person("b", "Bea"), person("c", "Cy")},
         std::nullopt,
         QStringLiteral("me"),
         QStringLiteral("3"),
         false,
         QStringLiteral("People in this document · Follow live or go to a selection")},
        {"following someone",
         {person("b", "Bea & Co"), person("c", "Cy")},
         QStringLiteral("b"),
         QStringLiteral("me"),
         QStringLiteral("Following Bea & Co"),
         false,
         QStringLiteral("Following Bea & Co · Use the canvas to stop")},
        {"followed by someone",
         {person("b", "Bea", "me")},
         std::nullopt,
         QStringLiteral("me"),
         QStringLiteral("2"),
         true,
         QStringLiteral("People in this document · Follow live or go to a selection")},
        {"followed by nobody before the own id is known",
         {person("b", "Bea", "")},
         std::nullopt,
         QString(),
         QStringLiteral("2"),
         false,
         QStringLiteral("People in this document · Follow live or go to a selection")},
    };
    for (const auto& c : cases) {
        Hosted hosted;
        // Replaces the id set by the fixture's constructor, and does so before HostedPeople
        // exists, so the widget starts from the case's state.
        hosted.link->ownID = c.ownID;
        hosted.model.setPeers(c.peers);
        // The model follows a peer record, not an id, so the record with the wanted id is looked
        // up among the case's peers first.
        if (c.follow)
            for (const QJsonObject& peer : c.peers)
                if (peer.value(QStringLiteral("id")).toString() == *c.follow)
                    hosted.model.follow(peer);
        HostedPeople people(&hosted.model);
        people.refresh();
        EXPECT_EQ(people.labelText(), c.label) << c.what;
        EXPECT_EQ(people.followedMarkShown(), c.eye) << c.what;
        EXPECT_EQ(people.toolTip(), c.tooltip) << c.what;
    }
}

TEST(HostedPeople, TheMenuListsThisUserThenEveryPeerWithWhatMayBeDone)
{
    // These carry the indent and brackets that lines() produces. There is no disabled form of the
    // second one because going to a selection is expected to stay available for every listed peer,
    // even in a raster session.
    const QString fl = QStringLiteral("  Follow Live");
    const QString go = QStringLiteral("  Go to Selection");
    const QString noFl = QStringLiteral("  [Follow Live]");
    // Follow Live is expected to be disabled for a peer who is following somebody, whether this
    // user or another, but only the first gets the "Following you" suffix. It stays enabled for
    // the peer already being followed. Ampersands are doubled here because Qt reads a single one
    // in an action's text as a mnemonic marker: "R&D" becomes "R&&D".
    const struct {
        const char* what;
        bool live;
        QString ownID;
        QList<QJsonObject> peers;
        // Only whether this is set matters below: the first peer is the one followed, so a case
        // that follows someone must list that person first.
        std::optional<QString> follow;
        bool painting;
        QStringList menu;
    } cases[] = {
        {"no connection",
         false,
         QString(),
         {},
         std::nullopt,
         false,
         {QStringLiteral("[Connecting]"), QStringLiteral("[No other people here yet]")}},
        {"no peers",
         true,
         QStringLiteral("me"),
         {},
         std::nullopt,
         false,
         {QStringLiteral("[You · Mo]"), QStringLiteral("[No other people here yet]")}},
        {"following",
         true,
         QStringLiteral("me"),
         {person("b", "Bea"), person("c", "Cy")},
         QStringLiteral("b"),
         false,
         {QStringLiteral("[You · Mo]"), QStringLiteral("Stop Following Bea"), QStringLiteral("--"),
          QStringLiteral("Bea · Web"), fl, go, QStringLiteral("Cy · Web"), fl, go}},
        {"a follower of this user and of someone else",
         true,
         QStringLiteral("me"),
         {person("b", "Bea", "me"), person("c", "Cy", "b")},
         std::nullopt,
         false,
         {QStringLiteral("[You · Mo]"), QStringLiteral("Bea · Web · Following you"), noFl, go,
          QStringLiteral("Cy · Web"), noFl, go}},
        {"an empty following before the own id is known",
         true,
         QString(),
         {person("b", "Bea", "")},
         std::nullopt,
         false,
         {QStringLiteral("[You · Mo]"), QStringLiteral("Bea · Web"), fl, go}},
        {"a raster session, while following",
         true,
         QStringLiteral("me"),
         {person("b", "Bea")},
         QStringLiteral("b"),
         true,
         {QStringLiteral("[You · Mo]"), QStringLiteral("Stop Following Bea"), QStringLiteral("--"),
          QStringLiteral("Bea · Web"), noFl, go}},
        {"names holding an ampersand",
         true,
         QStringLiteral("me"),
         {person("b", "R&D")},
         QStringLiteral("b"),
         false,
         {QStringLiteral("[You · Mo]"), QStringLiteral("Stop Following R&&D"), QStringLiteral("--"),
          QStringLiteral("R&&D · Web"), fl, go}},
    };
    for (const auto& c : cases) {
        Hosted hosted;
        hosted.link->ownID = c.ownID;
        // The fixture has already connected the model, so the case without a connection has to
        // take it away again.
        if (!c.live)
            hosted.model.setLive(nullptr);
        hosted.model.setPeers(c.peers);
        if (c.follow)
            hosted.model.follow(c.peers.first());
        // Set after following has begun, so the case covers a raster session that starts
        // meanwhile: Follow Live is disabled, yet the entry to stop remains.
        if (c.painting)
            hosted.model.setPixelEditorValue(std::make_shared<hosted_test::FakePainting>());
        HostedPeople people(&hosted.model);
        // Emitting the signal by hand runs what is connected to the menu's opening without putting
        // a popup on screen.
        Q_EMIT people.peopleMenu()->aboutToShow();
        EXPECT_EQ(lines(people.peopleMenu()), c.menu) << c.what;
    }
}

TEST(HostedPeople, TheMenuStartsAndStopsFollowing)
{
    Hosted hosted;
    hosted.model.setPeers({person("b", "Bea"), person("c", "Cy")});
    HostedPeople people(&hosted.model);
    Q_EMIT people.peopleMenu()->aboutToShow();
    // With nobody followed, position 0 is this user's own line and position 1 the first peer, Bea.
    // The title is asserted before anything is triggered, so a changed layout fails here and not
    // in the steps after it.
    QMenu* cy = people.peopleMenu()->actions().at(1)->menu();
    ASSERT_TRUE(cy && cy->title() == QStringLiteral("Bea · Web"));
    find(cy, QStringLiteral("Follow Live"))->trigger();
    EXPECT_EQ(hosted.model.followingID(), QStringLiteral("b"));
    // The entry to stop exists only while someone is followed, so the menu has to be brought up to
    // date after the trigger. The submenu pointer from above is not used past this point.
    Q_EMIT people.peopleMenu()->aboutToShow();
    find(people.peopleMenu(), QStringLiteral("Stop Following Bea"))->trigger();
    // Not following is an empty optional, not an empty string.
    EXPECT_EQ(hosted.model.followingID(), std::nullopt);
}

TEST(HostedPeople, GoToSelectionShowsOnlyWhatIsThereAndOnThePage)
{
    // What is selected before the jump. It is expected to survive only when the participant's page
    // cannot be shown.
    const QSet<QString> before{QStringLiteral("b")};
    // There are two outcomes. If the page is missing or deleted, page and selection both stay as
    // they were. If the page is live, the model moves there and the old selection is replaced, by
    // nothing when the participant's node is absent, deleted or on another page. For example,
    // selection "b" with page "p1" ends on p1 with an empty set, since b is on p2.
    const struct {
        const char* what;
        QString start;
        QString page;
        QString selection;
        QString pageAfter;
        QSet<QString> selected;
    } cases[] = {
        {"page missing", QStringLiteral("p2"), QStringLiteral("nowhere"), QStringLiteral("a"), QStringLiteral("p2"),
         before},
        {"page deleted", QStringLiteral("p2"), QStringLiteral("pd"), QStringLiteral("a"), QStringLiteral("p2"), before},
        {"selection on another page",
         QStringLiteral("p2"),
         QStringLiteral("p1"),
         QStringLiteral("b"),
         QStringLiteral("p1"),
         {}},
        {"selection gone", QStringLiteral("p2"), QStringLiteral("p1"), QStringLiteral("zz"), QStringLiteral("p1"), {}},
        {"selection deleted",
         QStringLiteral("p2"),
         QStringLiteral("p1"),
         QStringLiteral("x"),
         QStringLiteral("p1"),
         {}},
        {"no selection", QStringLiteral("p2"), QStringLiteral("p1"), QString(), QStringLiteral("p1"), {}},
        {"on the page: its unit",
         QStringLiteral("p2"),
         QStringLiteral("p1"),
         QStringLiteral("a"),
         QStringLiteral("p1"),
         {QStringLiteral("a"), QStringLiteral("a2")}},
    };
    for (const auto& c : cases) {
        Hosted hosted;
        // If loading dropped deleted nodes, x would simply be absent and the "selection deleted"
        // case would repeat "selection gone" without anyone noticing.
        ASSERT_TRUE(
            hosted.model.document().value(QStringLiteral("x")).toObject().value(QStringLiteral("deleted")).toBool())
            << "the fixture keeps its deleted nodes";
        const QJsonObject bea = record(QStringLiteral("b"), QStringLiteral("Bea"), QString(), c.page, c.selection);
        // Cy is placed on the start page, so following Cy gives the model no reason to leave it
        // before the jump.
        hosted.model.setPeers({bea, record(QStringLiteral("c"), QStringLiteral("Cy"), QString(), c.start, QString())});
        // The page comes before the selection because b, selected next, is on p2, the start page
        // of all these cases.
        hosted.model.choosePage(c.start, false);
        hosted.model.select(QSet<QString>{QStringLiteral("b")});
        hosted.model.follow(record(QStringLiteral("c"), QStringLiteral("Cy"), QString(), c.start, QString()));
        // Shows that following was really on, so that its end below can be put down to
        // goToSelection. It must end even when the page cannot be shown.
        ASSERT_EQ(hosted.model.followingID(), QStringLiteral("c")) << c.what;
        HostedPeople::goToSelection(hosted.model, bea);
        EXPECT_EQ(hosted.model.followingID(), std::nullopt) << c.what;
        EXPECT_EQ(hosted.model.pageID(), c.pageAfter) << c.what;
        EXPECT_EQ(hosted.model.selectionIDs(), c.selected) << c.what;
    }
}
