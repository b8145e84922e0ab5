// The History section against the real workspace server: the named versions listed and
// made, a saved version loaded with the images it refers to, its previews, and a page or
// layer of it brought back as one undo step.
#include "HostedEnvironment.h"
#include "MemoryStore.h"
#include "VersionFixtures.h"

#include "collaboration/VersionBrowser.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"
#include "raster/PixelAssets.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QBuffer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace brevant;
using brevant::collaboration::VersionBrowser;
using brevant::collaboration::VersionPreview;
using hosted_test::await;
using hosted_test::spinUntil;

using namespace brevant::version_test;

namespace {

// Each test builds its scene through the helpers in a fixed order: makeDocument() fills doc, which
// nameVersion() and open() need, and open() sets the model and live connection that makeBrowser(),
// edit() and synced() use. A version holds what the server has at the moment it is named, so where
// a test places nameVersion() among its edits decides what the version contains.
class VersionHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The image cache is on disk and outlives a test, so it is emptied here and again in
        // TearDown(). A picture left behind would make the tests that expect an uncached image
        // fail.
        QDir(PixelAssets::folder()).removeRecursively();
        PageRenderer::setDefaultServices(rendererServices());
        CollaborationKeys::useStore(keys);
        owner = hosted_test::server().signIn(QStringLiteral("Vera"));
        // Colour and size differ between the four, so their bytes, digests and asset references
        // differ too.
        red = png(Qt::red, QSize(30, 20));
        green = png(Qt::green, QSize(20, 30));
        blue = png(Qt::blue, QSize(10, 10));
        missing = png(Qt::yellow, QSize(7, 7));
    }
    void TearDown() override
    {
        // The order matters: the browser was built on a plain pointer to the model and goes first,
        // then the connections, which were given the same pointer, are stopped, and only then is
        // the model destroyed.
        browser.reset();
        for (const auto& connection : connections)
            connection->stop();
        model.reset();
        // An empty store takes the place of this test's one, so the tokens that open() put there
        // do not reach whatever runs next.
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
        QDir(PixelAssets::folder()).removeRecursively();
    }

    // Three pages (the second 9:16, the third with a bleed) whose layers use the three images.
    QJsonObject table() const
    {
        // "p-story" and "b-box" have no name on purpose: the pickers then show their ids. The
        // "order" values 0, 1 and 2 put the pages in a different sequence from their ids, where
        // "p-print" would come before "p-story", so a test can tell which one a list follows.
        return {
            {QStringLiteral("p-cover"), node({{QStringLiteral("kind"), QStringLiteral("page")},
                                              {QStringLiteral("name"), QStringLiteral("Cover & front")},
                                              {QStringLiteral("width"), 600},
                                              {QStringLiteral("height"), 800},
                                              {QStringLiteral("fill"), QStringLiteral("#FFFFFF")},
                                              {QStringLiteral("order"), 0}})},
            {QStringLiteral("p-story"), node({{QStringLiteral("kind"), QStringLiteral("page")},
                                              {QStringLiteral("width"), 1080},
                                              {QStringLiteral("height"), 1920},
                                              {QStringLiteral("order"), 1}})},
            {QStringLiteral("p-print"), node({{QStringLiteral("kind"), QStringLiteral("page")},
                                              {QStringLiteral("name"), QStringLiteral("Print")},
                                              {QStringLiteral("width"), 600},
                                              {QStringLiteral("height"), 400},
                                              {QStringLiteral("bleed"), 9},
                                              {QStringLiteral("order"), 2}})},
            {QStringLiteral("a-photo"), node({{QStringLiteral("kind"), QStringLiteral("image")},
                                              {QStringLiteral("name"), QStringLiteral("Photo")},
                                              {QStringLiteral("page"), QStringLiteral("p-cover")},
                                              {QStringLiteral("x"), 40},
                                              {QStringLiteral("y"), 40},
                                              {QStringLiteral("width"), 300},
                                              {QStringLiteral("height"), 200},
                                              {QStringLiteral("src"), reference(red)},
                                              {QStringLiteral("maskSrc"), reference(green)}})},
            {QStringLiteral("b-box"), node({{QStringLiteral("kind"), QStringLiteral("rect")},
                                            {QStringLiteral("page"), QStringLiteral("p-cover")},
                                            {QStringLiteral("x"), 10},
                                            {QStringLiteral("y"), 500},
                                            {QStringLiteral("width"), 200},
                                            {QStringLiteral("height"), 100},
                                            {QStringLiteral("fill"), QStringLiteral("#336699")}})},
            {QStringLiteral("c-again"), node({{QStringLiteral("kind"), QStringLiteral("image")},
                                              {QStringLiteral("page"), QStringLiteral("p-print")},
                                              {QStringLiteral("src"), reference(red)}})},
            {QStringLiteral("d-gone"), node({{QStringLiteral("kind"), QStringLiteral("image")},
                                             {QStringLiteral("page"), QStringLiteral("p-cover")},
                                             {QStringLiteral("deleted"), true},
                                             {QStringLiteral("src"), reference(blue)}})},
        };
    }

    // The document on the server with the first two images stored there (the third is used
    // only by a deleted layer, the fourth nowhere yet).
    void makeDocument(const QJsonObject& nodes)
    {
        doc = hosted_test::server().createDocument(owner, nodes);
        ASSERT_FALSE(doc.isEmpty());
        // Red, green and blue are all uploaded; the picture in "missing" is the one the server
        // never gets. As blue is there to be had, its absence from the cache later means that it
        // was not asked for, not that fetching it failed.
        for (const QByteArray& bytes : {red, green, blue}) {
            const auto reply =
                hosted_test::server().api("POST", QStringLiteral("documents/%1/assets").arg(doc), owner,
                                          QJsonObject{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}});
            ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
        }
    }

    QString nameVersion(const QString& label)
    {
        const auto reply = hosted_test::server().api("POST", QStringLiteral("documents/%1/versions").arg(doc), owner,
                                                     QJsonObject{{QStringLiteral("label"), label}});
        // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in
        // void functions. On a failure the test goes on with whatever id the reply held, possibly
        // an empty one.
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return reply.body.value(QStringLiteral("id")).toString();
    }

    // The document opened by the token's user, synced.
    void open(const QString& token)
    {
        keys->items[hosted_test::server().base() + QStringLiteral("session")] = token.toUtf8();
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(hosted_test::server().base(), doc, doc),
                                           std::nullopt, hosted_test::server().userId(token));
        ASSERT_TRUE(live);
        connections.append(live);
        model->setLive(live);
        live->start();
        // The model starts from the default data, so the presence of "p-cover" shows that the
        // server's document has arrived. Documents given to makeDocument() must therefore contain
        // that page when they are opened; a test that wants it gone deletes it afterwards.
        ASSERT_TRUE(spinUntil([&] { return live->ready() && model->document().contains(QStringLiteral("p-cover")); }));
    }

    void makeBrowser()
    {
        // May be called again within a test: the new browser is built before the assignment
        // destroys the old one. The wait that follows lets the version list arrive, so tests can
        // read the pickers straight away.
        browser = std::make_unique<VersionBrowser>(model.get(), [this] { ++dismissed; });
        ASSERT_TRUE(settle());
    }
    bool settle()
    {
        // Tells only that work has ended, not that it went well: a failed load settles too, with
        // its message in state().error. When a call started nothing, busy is already false and
        // this returns at once.
        return spinUntil([&] { return !browser->state().busy; });
    }

    void choose(const QString& id)
    {
        // The ASSERT below leaves only this helper, not the test, and checks nothing but that the
        // load ended. Callers look at state().error and state().record themselves.
        browser->setSelection(id);
        ASSERT_TRUE(settle());
    }

    // Looks the widget up by object name and type, and gives null when nothing matches. shown()
    // uses the result unchecked, so it must be given a name that exists even while its widget is
    // hidden.
    template <typename T> T* child(const char* name) const { return browser->findChild<T*>(QString::fromLatin1(name)); }
    // The browser is never shown in these tests, so isVisible() would be false for every child.
    // isVisibleTo() asks whether the child would appear if the browser did, which is what the
    // tests mean.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(browser.get()); }

    void edit(const QString& id, const QString& key, const QJsonValue& value)
    {
        // One change in a transaction of its own, so each call is a separate command to the model.
        // It is made locally; call synced() before nameVersion() when the version has to include
        // it.
        model->command(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                        {QStringLiteral("label"), QStringLiteral("Edit")},
                        {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), id},
                                                                           {QStringLiteral("key"), key},
                                                                           {QStringLiteral("value"), value}}}}});
    }
    bool synced()
    {
        // Waits for the connection to have passed on the local edits. nameVersion() goes to the
        // server by a separate request, and without this wait the version could be made from the
        // document as it was before them.
        return spinUntil([&] { return live->canHandoff(); });
    }

    // Shared with CollaborationKeys from SetUp() on, so an entry that open() writes into it is
    // seen there as well.
    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    QString owner;
    QString doc;
    QByteArray red, green, blue, missing;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    // Holds each connection a test makes, including one that was swapped out of the model, so that
    // TearDown() can stop them all. A test that makes its own must append it here.
    QList<std::shared_ptr<LiveConnection>> connections;
    std::unique_ptr<VersionBrowser> browser;
    // Counts the calls of the callback given to the browser. A restore that changed something
    // raises it by one; a refused or empty one leaves it alone.
    int dismissed = 0;
};

} // namespace

TEST_F(VersionHistory, NoVersionsShowsOnlyTheEmptyRow)
{
    makeDocument(table());
    open(owner);
    makeBrowser();
    // The single row is a notice in place of a list. Everything that needs a chosen version is
    // hidden, while the name field stays so that a first version can be made.
    EXPECT_EQ(rows(child<QComboBox>("namedVersion")), QStringList{QStringLiteral("No named versions")});
    EXPECT_FALSE(shown("page"));
    EXPECT_FALSE(shown("savedPreview"));
    EXPECT_FALSE(shown("restore"));
    EXPECT_FALSE(shown("error"));
    EXPECT_TRUE(shown("versionName"));
}

TEST_F(VersionHistory, NamingAVersionListsItAndClearsTheChoice)
{
    makeDocument(table());
    open(owner);
    const QString first = nameVersion(QStringLiteral("First"));
    makeBrowser();
    // A version is loaded first so that there is a selection and a record for the naming to clear;
    // otherwise the checks for empty values below would pass without proving anything.
    choose(first);
    ASSERT_FALSE(browser->state().record.isEmpty());

    auto* button = child<QPushButton>("nameVersion");
    // Spaces alone do not count as a name. The next one has spaces around it and an "&" inside:
    // the first must be trimmed, the second must come through unchanged.
    browser->setName(QStringLiteral("   "));
    EXPECT_FALSE(button->isEnabled());
    browser->setName(QStringLiteral("  Spring & summer  "));
    EXPECT_TRUE(button->isEnabled());
    browser->nameVersion();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    EXPECT_TRUE(browser->state().name.isEmpty());
    EXPECT_TRUE(child<QLineEdit>("versionName")->text().isEmpty());
    EXPECT_TRUE(browser->state().selection.isEmpty());
    EXPECT_TRUE(browser->state().record.isEmpty());
    ASSERT_EQ(browser->state().versions.size(), 2);
    const QStringList shownRows = rows(child<QComboBox>("namedVersion"));
    // Two versions and the leading "Choose Version" row, which stands for the selection that
    // naming has just cleared.
    ASSERT_EQ(shownRows.size(), 3);
    EXPECT_EQ(shownRows[0], QStringLiteral("Choose Version"));
    // The server keeps the name trimmed; the row adds the revision's whole number.
    QStringList expected{QStringLiteral("Choose Version")};
    for (const QJsonValue& entry : browser->state().versions) {
        const QJsonObject version = entry.toObject();
        expected.append(version.value(QStringLiteral("label")).toString() + QStringLiteral(" \u00B7 r")
                        + QString::number(version.value(QStringLiteral("revision")).toInteger()));
    }
    EXPECT_EQ(shownRows, expected);
    EXPECT_TRUE(std::any_of(shownRows.begin(), shownRows.end(), [](const QString& row) {
        return row.startsWith(QStringLiteral("Spring & summer \u00B7 r"));
    })) << shownRows.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(shown("page"));
}

TEST_F(VersionHistory, AVersionWithoutPagesChoosesNoPage)
{
    makeDocument(table());
    open(owner);
    // The pages are deleted only now because open() waits for "p-cover" to appear. The wait for
    // syncing then makes sure that the version is named after the server has the deletions.
    for (const QString& page : {QStringLiteral("p-cover"), QStringLiteral("p-story"), QStringLiteral("p-print")})
        edit(page, QStringLiteral("deleted"), true);
    ASSERT_TRUE(synced());
    const QString id = nameVersion(QStringLiteral("Empty"));
    makeBrowser();
    choose(id);
    ASSERT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    // A version without pages still loads as a record with no error; only the page choices, the
    // page picker and the preview are empty.
    ASSERT_FALSE(browser->state().record.isEmpty());
    EXPECT_TRUE(browser->state().page.isEmpty());
    EXPECT_TRUE(browser->state().printPage.isEmpty());
    EXPECT_TRUE(browser->state().storyPage.isEmpty());
    EXPECT_EQ(child<QComboBox>("page")->count(), 0);
    EXPECT_TRUE(browser->savedPreview()->image().isNull());
}

TEST_F(VersionHistory, ThePagesChosenFirst)
{
    makeDocument(table());
    open(owner);
    const QString id = nameVersion(QStringLiteral("Pages"));
    struct Case {
        QString current;
        QString expected;
    };
    // A current page that the version also has is chosen. "p-elsewhere" is not in it, so the
    // choice falls to "p-cover", the first by order.
    for (const Case& c : {Case{QStringLiteral("p-print"), QStringLiteral("p-print")},
                          Case{QStringLiteral("p-elsewhere"), QStringLiteral("p-cover")}}) {
        model->setPageID(c.current);
        makeBrowser();
        choose(id);
        EXPECT_EQ(browser->state().page, c.expected) << c.current.toStdString();
        // These two do not follow the current page and come out the same in both cases: "p-print"
        // is the one page with a bleed, and "p-story" the one whose 1080 by 1920 is 9:16.
        EXPECT_EQ(browser->state().printPage, QStringLiteral("p-print"));
        EXPECT_EQ(browser->state().storyPage, QStringLiteral("p-story"));
        // The rows follow the pages' "order" and not their ids, and a page without a name is
        // listed by its id.
        EXPECT_EQ(rows(child<QComboBox>("page")),
                  (QStringList{QStringLiteral("Cover & front"), QStringLiteral("p-story"), QStringLiteral("Print")}));
    }
}

TEST_F(VersionHistory, SavedImagesAreFetchedFromTheDocumentBeforeTheRecordShows)
{
    makeDocument(table());
    open(owner);
    const QString id = nameVersion(QStringLiteral("Images"));
    makeBrowser();
    // Without this check a picture left in the cache would make the test pass although nothing was
    // fetched.
    ASSERT_FALSE(PixelAssets::isCached(reference(red)));
    choose(id);
    ASSERT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    ASSERT_FALSE(browser->state().record.isEmpty());
    EXPECT_TRUE(PixelAssets::isCached(reference(red))) << "src";
    EXPECT_TRUE(PixelAssets::isCached(reference(green))) << "maskSrc";
    EXPECT_FALSE(PixelAssets::isCached(reference(blue))) << "a deleted layer's image is not fetched";
    EXPECT_FALSE(browser->savedPreview()->image().isNull());
    EXPECT_EQ(browser->savedPreview()->caption(), QStringLiteral("Saved"));
    EXPECT_LE(browser->savedPreview()->image().width(), 500);
    // The longer side is scaled to 500 and the other in proportion: the cover of 600 by 800
    // shrinks by 0.625 to 375 by 500. That is why the width is only bounded above while the larger
    // side is exact.
    EXPECT_EQ(std::max(browser->savedPreview()->image().width(), browser->savedPreview()->image().height()), 500);
}

TEST_F(VersionHistory, ACachedImageIsNotFetchedAndAMissingOneEndsTheLoad)
{
    QJsonObject nodes = table();
    QJsonObject photo = nodes.value(QStringLiteral("a-photo")).toObject();
    // Stored nowhere on the server; only in the local cache.
    photo.insert(QStringLiteral("maskSrc"), reference(missing));
    nodes.insert(QStringLiteral("a-photo"), photo);
    makeDocument(nodes);
    open(owner);
    const QString id = nameVersion(QStringLiteral("Cached"));
    makeBrowser();

    // One picture that cannot be had is enough to fail the whole load. The photo's "src" is on the
    // server, yet no record is shown with only part of its images.
    choose(id);
    EXPECT_TRUE(browser->state().record.isEmpty());
    EXPECT_EQ(browser->state().error, QStringLiteral("This image is not stored with this document."));
    EXPECT_FALSE(shown("page"));

    const PixelAssets::Fetch local = [this](QString) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{QStringLiteral("data"), QString::fromLatin1(missing.toBase64())}};
    };
    // Loading through a local fetch puts the picture into the cache under its reference, while the
    // server still lacks it. The same id is then chosen again: the second load can succeed only by
    // taking the mask from the cache, and the earlier failure must not keep it from starting.
    ASSERT_EQ(await(PixelAssets::load(reference(missing), local)), missing);
    choose(id);
    EXPECT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    EXPECT_FALSE(browser->state().record.isEmpty());
}

TEST_F(VersionHistory, TheSecondPreviewShowsTheCurrentPageOrAnotherVersion)
{
    makeDocument(table());
    open(owner);
    const QString first = nameVersion(QStringLiteral("First"));
    // The box turns red between the two versions, so "First" has it in #336699 while "Second" and
    // the current document have it in #FF0000. Without the wait below, "Second" could be made with
    // the old colour.
    edit(QStringLiteral("b-box"), QStringLiteral("fill"), QStringLiteral("#FF0000"));
    ASSERT_TRUE(synced());
    const QString second = nameVersion(QStringLiteral("Second"));
    makeBrowser();
    choose(first);
    VersionPreview* other = browser->otherPreview();
    EXPECT_EQ(other->caption(), QStringLiteral("Current"));
    EXPECT_FALSE(other->image().isNull());
    EXPECT_NE(other->image(), browser->savedPreview()->image()) << "the current page has a red box";
    // The version being viewed is left out of the list, as comparing it with itself would show
    // nothing.
    EXPECT_EQ(rows(child<QComboBox>("compareAgainst")),
              (QStringList{QStringLiteral("Current document"), QStringLiteral("Second")}));

    // Drawing again, or a state change that leaves the inputs alone, composes nothing.
    const int saved = browser->savedPreview()->compositions();
    const int current = other->compositions();
    browser->repaint();
    browser->setTarget(QString());
    EXPECT_EQ(browser->savedPreview()->compositions(), saved);
    EXPECT_EQ(other->compositions(), current);

    // The second preview switches from the live page to the record of "Second", which has to be
    // loaded first, hence the wait.
    browser->setCompare(second);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    EXPECT_EQ(other->caption(), QStringLiteral("Comparison"));
    EXPECT_FALSE(browser->state().comparison.isEmpty());
    EXPECT_FALSE(other->image().isNull());

    // A saved page the current document no longer has leaves the space empty.
    browser->setCompare(QString());
    edit(QStringLiteral("p-cover"), QStringLiteral("deleted"), true);
    // The current page is drawn from the model and needs the event loop to catch up with the
    // deletion. The saved preview is drawn from the loaded record, so it keeps its image.
    ASSERT_TRUE(spinUntil([&] { return other->image().isNull(); }));
    EXPECT_EQ(other->caption(), QStringLiteral("Current"));
    EXPECT_FALSE(browser->savedPreview()->image().isNull());
}

TEST_F(VersionHistory, RestoringThePageOrOneLayer)
{
    makeDocument(table());
    open(owner);
    const QString id = nameVersion(QStringLiteral("Saved"));
    // Both edits come after the version was named, so it keeps x at 40 and the fill at #336699
    // while the document has 99 and #FF0000. They need no syncing, since the restore is checked
    // against the local model.
    edit(QStringLiteral("a-photo"), QStringLiteral("x"), 99);
    edit(QStringLiteral("b-box"), QStringLiteral("fill"), QStringLiteral("#FF0000"));
    makeBrowser();
    choose(id);
    ASSERT_EQ(browser->state().page, QStringLiteral("p-cover"));
    // The whole page comes first, then its layers. "d-gone" is missing because it is deleted, and
    // "c-again" because it lies on "p-print".
    EXPECT_EQ(rows(child<QComboBox>("restoreTarget")),
              (QStringList{QStringLiteral("Page and saved layers"), QStringLiteral("Photo"), QStringLiteral("b-box")}));

    // One layer: only that layer comes back.
    browser->setTarget(QStringLiteral("b-box"));
    browser->commit(false);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    const auto value = [&](const QString& node, const QString& key) {
        return model->document().value(node).toObject().value(key);
    };
    EXPECT_EQ(value(QStringLiteral("b-box"), QStringLiteral("fill")).toString(), QStringLiteral("#336699"));
    EXPECT_EQ(value(QStringLiteral("a-photo"), QStringLiteral("x")).toDouble(), 99);
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Restore saved artwork"));

    // Choosing the page again resets the target: the page with all its saved layers.
    browser->setPage(QStringLiteral("p-cover"));
    EXPECT_TRUE(browser->state().target.isEmpty());
    // The box already matches the saved one after the first restore, so what this one changes is
    // the photo, whose x goes from 99 back to 40.
    browser->commit(false);
    EXPECT_EQ(dismissed, 2);
    EXPECT_EQ(value(QStringLiteral("a-photo"), QStringLiteral("x")).toDouble(), 40);
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Restore saved artwork"));

    // Nothing left to change: the panel stays with the message.
    browser->commit(false);
    EXPECT_EQ(dismissed, 2);
    EXPECT_EQ(browser->state().error, QStringLiteral("No matching changes."));
    EXPECT_EQ(child<QLabel>("error")->text(), QStringLiteral("No matching changes."));

    // Undone as one step.
    model->command(QJsonObject{{QStringLiteral("type"), QStringLiteral("undo")}});
    EXPECT_EQ(value(QStringLiteral("a-photo"), QStringLiteral("x")).toDouble(), 99);
    EXPECT_EQ(value(QStringLiteral("b-box"), QStringLiteral("fill")).toString(), QStringLiteral("#336699"));
}

TEST_F(VersionHistory, AReadOnlyMemberSeesNeitherNamingNorRestore)
{
    makeDocument(table());
    // The owner names the version before the viewer joins, since a read-only member is not offered
    // naming.
    const QString id = nameVersion(QStringLiteral("Shared"));
    const QString viewer = hosted_test::server().signIn(QStringLiteral("Viktor"));
    ASSERT_EQ(hosted_test::claimThroughLink(doc, owner, viewer, QStringLiteral("viewer")), 200);
    open(viewer);
    // The role is waited for separately: open() only makes sure that the connection is ready and
    // the document is there.
    ASSERT_TRUE(spinUntil([&] { return model->readOnly(); }));
    makeBrowser();
    choose(id);
    ASSERT_FALSE(browser->state().record.isEmpty()) << browser->state().error.toStdString();
    EXPECT_FALSE(shown("versionName"));
    EXPECT_FALSE(shown("nameVersion"));
    EXPECT_FALSE(shown("restore"));
    EXPECT_FALSE(shown("restoreTarget"));
    EXPECT_TRUE(shown("page"));
    edit(QStringLiteral("b-box"), QStringLiteral("fill"), QStringLiteral("#FF0000"));
    // Called directly because the button is hidden, so the refusal must lie in commit() too. It is
    // a silent one: no dismissal, and not even the "No matching changes." message that an owner
    // would get.
    browser->commit(false);
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(browser->state().error.isEmpty());
}

TEST_F(VersionHistory, AReplacedConnectionSendsNothing)
{
    makeDocument(table());
    open(owner);
    const QString id = nameVersion(QStringLiteral("Before"));
    makeBrowser();
    ASSERT_EQ(browser->state().versions.size(), 1);
    choose(id);
    ASSERT_FALSE(browser->state().record.isEmpty());

    // The replacement points at a server no request reaches: a request through either
    // connection would end otherwise.
    auto other = LiveConnection::forDocument(
        model.get(), SharedLaunch::make(QStringLiteral("http://127.0.0.1:1/brevant/"), doc, doc), std::nullopt,
        hosted_test::server().userId(owner));
    connections.append(other);
    // The first connection is neither stopped nor changed, only no longer the model's. The browser
    // was made while it was in place, and the error shows that it notices the swap before using
    // either of them.
    model->setLive(other);
    browser->refresh();
    ASSERT_TRUE(settle());
    EXPECT_EQ(browser->state().error, QStringLiteral("Workspace changed."));
    // The list that was already loaded is dropped as well, so no version from before the swap can
    // still be picked.
    EXPECT_TRUE(browser->state().versions.isEmpty());
    choose(id);
    EXPECT_EQ(browser->state().error, QStringLiteral("Workspace changed."));
    EXPECT_TRUE(browser->state().record.isEmpty());

    // The first connection again, and the same requests go through.
    model->setLive(live);
    // The same browser recovers without being rebuilt: it checks the model's connection on each
    // request and does not remember the mismatch.
    browser->refresh();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    EXPECT_EQ(browser->state().versions.size(), 1);
}

TEST_F(VersionHistory, IdsThatAreNotVersionIdsAreSentNowhere)
{
    makeDocument(table());
    open(owner);
    const QString id = nameVersion(QStringLiteral("Only"));
    makeBrowser();
    // Path steps, a query, an encoded slash, and the real id with something added before or after
    // it. The last three begin or end with a valid id, so a check that matched only a part of the
    // string would let them through.
    for (const QString& bad :
         {QStringLiteral("../../session"), QStringLiteral("x?y=1"), QStringLiteral("a%2F..%2Fb"),
          id + QStringLiteral("/files/print"), id + QStringLiteral("?"), QStringLiteral(" ") + id}) {
        choose(bad);
        EXPECT_EQ(browser->state().error, QStringLiteral("This version cannot be opened.")) << bad.toStdString();
        EXPECT_TRUE(browser->state().record.isEmpty());
    }
    choose(id);
    ASSERT_TRUE(browser->state().error.isEmpty());
    // The comparison id passes the same check as the selection, but its refusal leaves the record
    // that is already open in place.
    browser->setCompare(QStringLiteral("../versions"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(browser->state().error, QStringLiteral("This version cannot be opened."));
    EXPECT_TRUE(browser->state().comparison.isEmpty());
    EXPECT_FALSE(browser->state().record.isEmpty());
}

TEST_F(VersionHistory, ClosingWhileALoadRunsTouchesNothing)
{
    makeDocument(table());
    open(owner);
    const QString id = nameVersion(QStringLiteral("Closing"));
    // Closed while the list is on its way, then while a record and its images are.
    browser = std::make_unique<VersionBrowser>(model.get(), [this] { ++dismissed; });
    // Destroyed without settling, so the reply finds no browser. The callback captures this
    // fixture, so a late call would show up in dismissed.
    browser.reset();
    makeBrowser();
    browser->setSelection(id);
    // The load is marked as running before setSelection() returns. This proves that the reset
    // below really interrupts one.
    ASSERT_TRUE(browser->state().busy);
    browser.reset();
    // Both replies arrive and are dropped.
    spinUntil([] { return false; }, 1500);
    EXPECT_EQ(dismissed, 0);
    // A new browser on the same model and connection loads the version as usual, so the
    // interrupted requests left nothing behind that blocks later ones.
    makeBrowser();
    choose(id);
    EXPECT_FALSE(browser->state().record.isEmpty());
}
