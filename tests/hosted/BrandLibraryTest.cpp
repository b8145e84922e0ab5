// The Libraries section against the real workspace server: other documents of the workspace
// offered as libraries, one of their saved versions browsed and previewed, and its styles,
// components and pages imported into the open document with the images they show copied
// under it, so that its other members can load them.
#include "HostedEnvironment.h"
#include "MemoryStore.h"
#include "VersionFixtures.h"

#include "collaboration/BrandLibrary.h"
#include "collaboration/VersionBrowser.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QBuffer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QPushButton>
#include <gtest/gtest.h>

#include <list>

using namespace brevant;
using brevant::collaboration::VersionBrowser;
namespace brand = brevant::collaboration::brand;
using hosted_test::await;
using hosted_test::spinUntil;

using namespace brevant::version_test;

namespace {

// One open document with its live connection.
struct Opened {
    // The connection is made from a raw pointer to this model. Members are destroyed in reverse
    // order, so the struct lets go of the connection before the model.
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
};

// A test usually makes a library, names a version of it, opens a poster, browses the library from
// there and commits an import. The helpers keep that order, and the key store, the open documents,
// the browser and the dismissal count are shared between them.
class BrandLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The image cache lives on disk and outlasts a test. It is emptied before and after, so
        // that a cached image or a successful load must come from the test's own requests.
        QDir(PixelAssets::folder()).removeRecursively();
        PageRenderer::setDefaultServices(rendererServices());
        CollaborationKeys::useStore(keys);
        owner = hosted_test::server().signIn(QStringLiteral("Bea"));
        // Four colours and sizes give four different byte strings, hence different digests, so
        // each image can be followed on its own through upload, import and loading.
        red = png(Qt::red, QSize(30, 20));
        green = png(Qt::green, QSize(20, 30));
        tile = png(Qt::blue, QSize(16, 16));
        logo = png(Qt::magenta, QSize(12, 12));
    }
    void TearDown() override
    {
        // The browser holds a raw pointer to a model in the list, so it goes first. The
        // connections are stopped next, while their models still exist, and only then is the list
        // cleared.
        browser.reset();
        for (Opened& each : opened)
            each.live->stop();
        opened.clear();
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
        QDir(PixelAssets::folder()).removeRecursively();
    }

    // A painting whose archive lists one tile, the archive itself stored as an asset.
    QByteArray archive() const
    {
        // Built anew for the reference in libraryTable and for the upload in makeLibrary. Encoding
        // must give the same bytes both times, or the table would name an archive that was not
        // uploaded.
        PixelArchive painted;
        painted.width = 16;
        painted.height = 16;
        PixelArchive::Layer layer;
        layer.id = QStringLiteral("layer-1");
        layer.name = QStringLiteral("Paint");
        // The archive holds only a reference to the tile, not its pixels. Copying a painting
        // therefore takes two steps: reading the archive, then fetching the tiles it lists.
        layer.tiles.append({0, 0, reference(tile)});
        painted.layers.append(layer);
        return painted.encode();
    }

    // The brand book: a cover with a photo, a painting, a heading in its style, a swatch box
    // and a badge component; a back page with nothing of the brand.
    QJsonObject libraryTable() const
    {
        // The entries cover the links an import must follow. The photo has an image and a mask;
        // the painting has an image and an archive that leads to a tile; the heading text points
        // to its paragraph style and the box to its swatch; the logo and the dot hang under the
        // badge through parentFrame. The back page has no name, so a list has to fall back on its
        // id.
        return {
            {QStringLiteral("project"), node({{QStringLiteral("kind"), QStringLiteral("project")},
                                              {QStringLiteral("title"), QStringLiteral("Brand Book")}})},
            {QStringLiteral("lp"), node({{QStringLiteral("kind"), QStringLiteral("page")},
                                         {QStringLiteral("name"), QStringLiteral("Cover")},
                                         {QStringLiteral("width"), 600},
                                         {QStringLiteral("height"), 800},
                                         {QStringLiteral("fill"), QStringLiteral("#FFFFFF")},
                                         {QStringLiteral("order"), 0}})},
            {QStringLiteral("back"), node({{QStringLiteral("kind"), QStringLiteral("page")},
                                           {QStringLiteral("width"), 600},
                                           {QStringLiteral("height"), 800},
                                           {QStringLiteral("order"), 1}})},
            {QStringLiteral("s-head"), node({{QStringLiteral("kind"), QStringLiteral("style")},
                                             {QStringLiteral("styleKind"), QStringLiteral("paragraph")},
                                             {QStringLiteral("name"), QStringLiteral("Heading")},
                                             {QStringLiteral("styleValues"), QStringLiteral("{\"size\":48}")}})},
            {QStringLiteral("s-red"),
             node({{QStringLiteral("kind"), QStringLiteral("style")},
                   {QStringLiteral("styleKind"), QStringLiteral("swatch")},
                   {QStringLiteral("name"), QStringLiteral("Brand Red")},
                   {QStringLiteral("styleValues"), QStringLiteral("{\"fill\":\"#D01010\"}")}})},
            {QStringLiteral("a-photo"), node({{QStringLiteral("kind"), QStringLiteral("image")},
                                              {QStringLiteral("page"), QStringLiteral("lp")},
                                              {QStringLiteral("x"), 40},
                                              {QStringLiteral("y"), 40},
                                              {QStringLiteral("width"), 300},
                                              {QStringLiteral("height"), 200},
                                              {QStringLiteral("src"), reference(red)},
                                              {QStringLiteral("maskSrc"), reference(green)}})},
            {QStringLiteral("b-paint"), node({{QStringLiteral("kind"), QStringLiteral("image")},
                                              {QStringLiteral("page"), QStringLiteral("lp")},
                                              {QStringLiteral("x"), 400},
                                              {QStringLiteral("y"), 40},
                                              {QStringLiteral("width"), 16},
                                              {QStringLiteral("height"), 16},
                                              {QStringLiteral("src"), reference(tile)},
                                              {QStringLiteral("rastrel"), reference(archive())}})},
            {QStringLiteral("c-title"), node({{QStringLiteral("kind"), QStringLiteral("text")},
                                              {QStringLiteral("page"), QStringLiteral("lp")},
                                              {QStringLiteral("text"), QStringLiteral("Spring")},
                                              {QStringLiteral("size"), 48},
                                              {QStringLiteral("paragraphStyle"), QStringLiteral("s-head")}})},
            {QStringLiteral("d-box"), node({{QStringLiteral("kind"), QStringLiteral("rect")},
                                            {QStringLiteral("page"), QStringLiteral("lp")},
                                            {QStringLiteral("fill"), QStringLiteral("#D01010")},
                                            {QStringLiteral("fillSwatch"), QStringLiteral("s-red")}})},
            {QStringLiteral("e-badge"), node({{QStringLiteral("kind"), QStringLiteral("group")},
                                              {QStringLiteral("page"), QStringLiteral("lp")},
                                              {QStringLiteral("isFrame"), true},
                                              {QStringLiteral("isGroup"), true},
                                              {QStringLiteral("componentRole"), QStringLiteral("main")},
                                              {QStringLiteral("name"), QStringLiteral("Badge")}})},
            {QStringLiteral("g-logo"), node({{QStringLiteral("kind"), QStringLiteral("image")},
                                             {QStringLiteral("page"), QStringLiteral("lp")},
                                             {QStringLiteral("parentFrame"), QStringLiteral("e-badge")},
                                             {QStringLiteral("src"), reference(logo)}})},
            {QStringLiteral("f-dot"), node({{QStringLiteral("kind"), QStringLiteral("ellipse")},
                                            {QStringLiteral("page"), QStringLiteral("lp")},
                                            {QStringLiteral("parentFrame"), QStringLiteral("e-badge")},
                                            {QStringLiteral("fill"), QStringLiteral("#00AA00")}})},
        };
    }

    QString makeLibrary(const QString& token, const QJsonObject& table)
    {
        // The table is complete before the document has an id, so its image references cannot
        // carry this one. The images are uploaded afterwards, under the id returned here.
        const QString id = hosted_test::server().createDocument(token, table);
        EXPECT_FALSE(id.isEmpty());
        // The archive and the tile it lists are uploaded as separate assets. Checks here use
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        for (const QByteArray& bytes : {red, green, tile, logo, archive()}) {
            const auto reply =
                hosted_test::server().api("POST", QStringLiteral("documents/%1/assets").arg(id), token,
                                          QJsonObject{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}});
            EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        }
        return id;
    }
    QString nameVersion(const QString& document, const QString& label)
    {
        // Always asks with the owner's token, so the document must be one the owner may name
        // versions of. The id returned is what choose() expects and what imported nodes later
        // carry as brandRevision.
        const auto reply = hosted_test::server().api("POST", QStringLiteral("documents/%1/versions").arg(document),
                                                     owner, QJsonObject{{QStringLiteral("label"), label}});
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return reply.body.value(QStringLiteral("id")).toString();
    }
    QString makePoster(const QString& token)
    {
        // A single page with order 0 and nothing of the brand, so any style, component or further
        // page found later was imported.
        return hosted_test::server().createDocument(
            token, {{QStringLiteral("project"), node({{QStringLiteral("kind"), QStringLiteral("project")},
                                                      {QStringLiteral("title"), QStringLiteral("Poster")}})},
                    {QStringLiteral("p1"), node({{QStringLiteral("kind"), QStringLiteral("page")},
                                                 {QStringLiteral("width"), 500},
                                                 {QStringLiteral("height"), 700},
                                                 {QStringLiteral("order"), 0}})}});
    }

    Opened& open(const QString& document, const QString& token)
    {
        // There is one token per server address, so opening a document for another account
        // replaces the previous account's token. Tests with two members rely on the last one
        // opened being current.
        keys->items[hosted_test::server().base() + QStringLiteral("session")] = token.toUtf8();
        Opened made;
        made.model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        made.live = LiveConnection::forDocument(made.model.get(),
                                                SharedLaunch::make(hosted_test::server().base(), document, document),
                                                std::nullopt, hosted_test::server().userId(token));
        EXPECT_TRUE(made.live);
        made.model->setLive(made.live);
        made.live->start();
        // A ready connection is not enough: the tests read the document straight away, so the
        // model must hold its table too.
        EXPECT_TRUE(spinUntil([&] { return made.live->ready() && !made.model->document().isEmpty(); }));
        opened.push_back(std::move(made));
        return opened.back();
    }

    void makeBrowser(EditorModel* model)
    {
        // The callback only counts, so the browser stays alive after a successful import and can
        // commit again. Creating it starts a request for the sources, which is why settle()
        // follows.
        browser = std::make_unique<VersionBrowser>(
            model, [this] { ++dismissed; }, nullptr, true);
        ASSERT_TRUE(settle());
    }
    bool settle()
    {
        // Relies on setSource, setSelection and commit marking the state busy before they return;
        // otherwise the wait could end before the work had begun.
        return spinUntil([&] { return !browser->state().busy; });
    }
    void source(const QString& id)
    {
        // The error is left unchecked here, because some tests pass ids that must be refused and
        // read the message themselves.
        browser->setSource(id);
        ASSERT_TRUE(settle());
    }
    void choose(const QString& id)
    {
        // Unlike source(), this demands success: the tests that choose a version go on to use its
        // record.
        browser->setSelection(id);
        ASSERT_TRUE(settle());
        ASSERT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    }
    void commit(bool asTemplate)
    {
        // True imports the selected page as a template; false imports the library's styles and
        // components. The outcome is left to the caller, since both an error and a success are
        // expected in places.
        browser->commit(asTemplate);
        ASSERT_TRUE(settle());
    }
    // The library chosen with its one version, on the cover.
    void browseLibrary(EditorModel* model, const QString& library, const QString& version)
    {
        makeBrowser(model);
        source(library);
        // Expects a library with exactly one named version, so nameVersion must have run once. The
        // error text is printed because a refused request would also leave the list empty.
        ASSERT_EQ(browser->state().versions.size(), 1) << browser->state().error.toStdString();
        choose(version);
        // Nobody picks a page here: the cover, with order 0, is selected by the browser itself.
        ASSERT_EQ(browser->state().page, QStringLiteral("lp"));
    }

    // Finds a widget by object name and gives null when there is none, so the names in the tests
    // must match those the browser sets.
    template <typename T> T* child(const char* name) const { return browser->findChild<T*>(QString::fromLatin1(name)); }
    // The browser is not shown on screen here, so isVisible() would be false throughout.
    // isVisibleTo() tells whether the widget would appear if the browser did.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(browser.get()); }

    // The pages of the document that came from the library page, by id.
    static QStringList templates(const EditorModel& model)
    {
        // Imported pages get new ids, so they are recognised by brandSource, which keeps the
        // library page's id. The result follows the key order of QJsonObject, not the order of the
        // imports.
        QStringList ids;
        const QJsonObject document = model.document();
        for (auto it = document.begin(); it != document.end(); ++it) {
            const QJsonObject page = it.value().toObject();
            if (page.value(QStringLiteral("kind")).toString() == u"page"
                && page.value(QStringLiteral("brandSource")).toString() == u"lp")
                ids.append(it.key());
        }
        return ids;
    }

    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    QString owner;
    QByteArray red, green, tile, logo;
    std::list<Opened> opened; // stable: tests hold references
    std::unique_ptr<VersionBrowser> browser;
    // Counts the browser's requests to be closed, one for each successful import.
    int dismissed = 0;
};

} // namespace

TEST(BrandSources, OnlyOtherDocumentsWithUuidIds)
{
    // Upper case here and lower case in the reply: the open document must be recognised whatever
    // the case of its id, or it would be offered as its own library.
    const QString open = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QJsonObject reply{
        {QStringLiteral("documents"),
         QJsonArray{
             QJsonObject{{QStringLiteral("id"), open.toLower()}, {QStringLiteral("title"), QStringLiteral("Open")}},
             QJsonObject{{QStringLiteral("id"), kAssetOwner}, {QStringLiteral("title"), QStringLiteral("Library")}},
             QJsonObject{{QStringLiteral("id"), QStringLiteral("../../session")}},
             QJsonObject{{QStringLiteral("id"), kAssetOwner + QStringLiteral("/versions")}},
             QJsonObject{{QStringLiteral("id"), 7}},
             QStringLiteral("not an entry"),
         }}};
    // Of the six entries only the second is left. The first is the open document, the next two
    // have text that is not a UUID, the fifth has a number for an id and the last is no object at
    // all.
    const QJsonArray offered = brand::sources(reply, open);
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Library"));
    // A reply whose documents are no array counts as an empty list.
    EXPECT_TRUE(brand::sources(QJsonObject{{QStringLiteral("documents"), 3}}, open).isEmpty());
    // Ids become part of a request path, so any text that is not wholly a UUID gives no path,
    // including a valid id with something after it.
    for (const QString& bad : {QStringLiteral(""), QStringLiteral("../x"), kAssetOwner + QStringLiteral("?a")})
        EXPECT_FALSE(brand::versionsPath(bad)) << bad.toStdString();
    EXPECT_EQ(brand::versionsPath(kAssetOwner, QStringLiteral("/x")),
              QStringLiteral("documents/") + kAssetOwner + QStringLiteral("/versions/x"));
    // Three characters and 61 letters make 64, the right length for a digest, so this one is
    // refused for its characters alone.
    EXPECT_FALSE(brand::assetPath(kAssetOwner, QStringLiteral("../") + QString(61, QLatin1Char('a'))));
    // A digest must be lower case: the same 64 letters fail here in upper case and pass in the
    // next line.
    EXPECT_FALSE(brand::assetPath(kAssetOwner, QString(64, QLatin1Char('A'))));
    EXPECT_TRUE(brand::assetPath(kAssetOwner, QString(64, QLatin1Char('a'))));
}

TEST(BrandSources, UploadsAreSplitWithinTheLimits)
{
    // Expected batches are half-open index ranges: {0, 2} covers items 0 and 1.
    struct Case {
        QList<qsizetype> sizes;
        QList<std::pair<qsizetype, qsizetype>> expected;
    };
    const qsizetype big = brand::kBatchBytes;
    // The third row is one item over the count limit and needs its ten-byte items to stay within
    // the byte limit. In the fourth, two halves fill a batch and one more byte starts the next. In
    // the last two, an item above the limit is neither dropped nor joined with a neighbour: sizes
    // 5, big + 1, 5 give three batches of one item each.
    const QList<Case> cases{
        {{}, {}},
        {{1}, {{0, 1}}},
        {QList<qsizetype>(brand::kBatchItems + 1, 10),
         {{0, brand::kBatchItems}, {brand::kBatchItems, brand::kBatchItems + 1}}},
        {{big / 2, big / 2, 1}, {{0, 2}, {2, 3}}},
        {{big + 1, 5}, {{0, 1}, {1, 2}}},
        {{5, big + 1, 5}, {{0, 1}, {1, 2}, {2, 3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(brand::batches(c.sizes), c.expected) << c.sizes.size();
}

TEST(BrandSources, TemplateIdsAreFreshUpperCaseUuids)
{
    const QString first = brand::newTemplateId();
    const QString second = brand::newTemplateId();
    EXPECT_NE(first, second);
    for (const QString& id : {first, second}) {
        EXPECT_TRUE(isUuidText(id));
        EXPECT_EQ(id, id.toUpper());
    }
    // With a template id the options carry both the page to copy and the id the copy will have.
    const QJsonObject options = brand::importOptions({}, kAssetOwner, QStringLiteral("v"), QStringLiteral("lp"), first);
    EXPECT_EQ(options.value(QStringLiteral("page")).toString(), QStringLiteral("lp"));
    EXPECT_EQ(options.value(QStringLiteral("id")).toString(), first);
    // With an empty template id the same call describes an import of styles and components: the
    // page key is left out, and the id falls back to the library page.
    const QJsonObject update = brand::importOptions({}, kAssetOwner, QStringLiteral("v"), QStringLiteral("lp"), {});
    EXPECT_FALSE(update.contains(QStringLiteral("page")));
    EXPECT_EQ(update.value(QStringLiteral("id")).toString(), QStringLiteral("lp"));
    EXPECT_EQ(update.value(QStringLiteral("action")).toString(), QStringLiteral("brand"));
}

TEST_F(BrandLibrary, SourcesAreTheOtherReadableDocuments)
{
    const QString library = makeLibrary(owner, libraryTable());
    const QString poster = makePoster(owner);
    const QString stranger = hosted_test::server().signIn(QStringLiteral("Stan"));
    // Same content under another account, so it can only be missing from the list because of who
    // owns it.
    const QString theirs = makeLibrary(stranger, libraryTable());
    Opened& mine = open(poster, owner);
    makeBrowser(mine.model.get());
    ASSERT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    // The server lists the poster too; it is not offered.
    const auto listed = hosted_test::server().api("GET", QStringLiteral("documents"), owner);
    // Two entries on the server, library and poster, against one in the browser's sources show
    // that it is the browser that leaves out the open document.
    ASSERT_EQ(listed.body.value(QStringLiteral("documents")).toArray().size(), 2);
    // The combo box has one row more than there are sources, for the empty choice at the top.
    EXPECT_EQ(rows(child<QComboBox>("source")),
              (QStringList{QStringLiteral("Choose Document"), QStringLiteral("Brand Book")}));
    ASSERT_EQ(browser->state().sources.size(), 1);
    EXPECT_EQ(browser->state().sources[0].toObject().value(QStringLiteral("id")).toString(), library);
    EXPECT_FALSE(shown("versionName"));
    EXPECT_FALSE(shown("page"));

    // A document of another account is not listed, and its versions are refused when asked.
    EXPECT_EQ(hosted_test::server().api("GET", QStringLiteral("documents/%1/versions").arg(theirs), owner).status, 403);
    // The id is set although the list does not offer it. It is a proper UUID, so the request goes
    // out, and the server's refusal must end up as an error with no versions.
    source(theirs);
    EXPECT_FALSE(browser->state().error.isEmpty());
    EXPECT_TRUE(browser->state().versions.isEmpty());

    // An id that is no UUID is sent nowhere.
    for (const QString& bad :
         {QStringLiteral("../../session"), library + QStringLiteral("/x"), QStringLiteral("a%2Fb")}) {
        // The second id begins with a real library id, so checking only the start of the text
        // would let it through.
        source(bad);
        // The fixed text tells this local refusal apart from an answer given by the server.
        EXPECT_EQ(browser->state().error, QStringLiteral("This library cannot be opened.")) << bad.toStdString();
    }
}

TEST_F(BrandLibrary, AWorkspaceWithNoOtherDocumentOffersOnlyTheEmptyRow)
{
    const QString poster = makePoster(owner);
    Opened& mine = open(poster, owner);
    makeBrowser(mine.model.get());
    // Having nothing to offer is not a failure, so the error stays empty and only the placeholder
    // rows are left.
    EXPECT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    EXPECT_EQ(rows(child<QComboBox>("source")), QStringList{QStringLiteral("Choose Document")});
    EXPECT_TRUE(browser->state().versions.isEmpty());
    EXPECT_EQ(rows(child<QComboBox>("namedVersion")), QStringList{QStringLiteral("No named versions")});
    EXPECT_FALSE(shown("page"));
}

TEST_F(BrandLibrary, AVersionShowsPagePreviewAndImportsUntilTheSourceIsCleared)
{
    const QString library = makeLibrary(owner, libraryTable());
    const QString version = nameVersion(library, QStringLiteral("Spring"));
    Opened& mine = open(makePoster(owner), owner);
    browseLibrary(mine.model.get(), library, version);
    EXPECT_TRUE(shown("page"));
    // The second page has no name, so its id "back" stands in for one.
    EXPECT_EQ(rows(child<QComboBox>("page")), (QStringList{QStringLiteral("Cover"), QStringLiteral("back")}));
    EXPECT_TRUE(shown("savedPreview"));
    EXPECT_FALSE(browser->savedPreview()->image().isNull());
    EXPECT_EQ(browser->savedPreview()->caption(), QStringLiteral("Saved"));
    EXPECT_TRUE(shown("digest"));
    // The label shows the first 16 characters of the version's digest. It is read as a property,
    // so the test does not depend on the widget's class.
    EXPECT_EQ(child<QWidget>("digest")->property("text").toString(),
              browser->state().record.value(QStringLiteral("digest")).toString().left(16));
    EXPECT_TRUE(shown("updateStyles"));
    EXPECT_TRUE(shown("addTemplate"));
    EXPECT_TRUE(child<QPushButton>("addTemplate")->isEnabled());
    // Neither comparison, restore nor naming here.
    EXPECT_FALSE(shown("compareAgainst"));
    EXPECT_FALSE(shown("otherPreview"));
    EXPECT_FALSE(shown("restore"));
    EXPECT_FALSE(shown("nameVersion"));
    // The images came from the library document.
    EXPECT_TRUE(PixelAssets::isCached(reference(red)));

    // An empty id clears the choice. The record, the versions and the selection must go together,
    // or an import could still act on a version that is no longer shown.
    source(QString());
    EXPECT_TRUE(browser->state().record.isEmpty());
    EXPECT_TRUE(browser->state().versions.isEmpty());
    EXPECT_TRUE(browser->state().selection.isEmpty());
    EXPECT_FALSE(shown("page"));
    EXPECT_FALSE(shown("savedPreview"));
    EXPECT_FALSE(shown("updateStyles"));
    EXPECT_FALSE(shown("addTemplate"));
}

TEST_F(BrandLibrary, StylesAndComponentsAreImportedAsOneStep)
{
    const QString library = makeLibrary(owner, libraryTable());
    const QString version = nameVersion(library, QStringLiteral("Spring"));
    Opened& mine = open(makePoster(owner), owner);
    browseLibrary(mine.model.get(), library, version);
    // Kept for the comparison after the undo at the end.
    const QJsonObject before = mine.model->document();
    commit(false);
    ASSERT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(mine.model->undoLabel(), QStringLiteral("Import brand library"));
    const QJsonObject document = mine.model->document();
    // Imported styles and components get the library's id, a hyphen and their old id as their new
    // one. The result is the same each time, so a repeated import meets the nodes it made before.
    const QJsonObject heading = document.value(library + QStringLiteral("-s-head")).toObject();
    EXPECT_EQ(heading.value(QStringLiteral("name")).toString(), QStringLiteral("Heading"));
    EXPECT_EQ(heading.value(QStringLiteral("brandLibrary")).toString(), library);
    EXPECT_EQ(heading.value(QStringLiteral("brandRevision")).toString(), version);
    EXPECT_TRUE(document.contains(library + QStringLiteral("-s-red")));
    const QJsonObject badge = document.value(library + QStringLiteral("-e-badge")).toObject();
    EXPECT_EQ(badge.value(QStringLiteral("componentRole")).toString(), QStringLiteral("main"));
    // Links between imported nodes are rewritten with the same prefix; otherwise the dot would
    // point to a frame that is not in this document.
    EXPECT_EQ(
        document.value(library + QStringLiteral("-f-dot")).toObject().value(QStringLiteral("parentFrame")).toString(),
        library + QStringLiteral("-e-badge"));
    EXPECT_TRUE(templates(*mine.model).isEmpty());
    // The badge's image is copied under the poster; the cover's photo, which stays behind, is not.
    const QString poster = mine.live->launch()->documentID;
    EXPECT_EQ(document.value(library + QStringLiteral("-g-logo")).toObject().value(QStringLiteral("src")).toString(),
              reference(logo, poster));
    // Asks the server for the image under the poster by digest, so it tells whether the bytes were
    // copied there and not merely referred to.
    const auto stored = [&](const QByteArray& bytes) {
        return hosted_test::server()
            .api("GET", QStringLiteral("documents/%1/assets/%2").arg(poster, digest(bytes)), owner)
            .status;
    };
    EXPECT_EQ(stored(logo), 200);
    EXPECT_NE(stored(red), 200);

    // The same import again changes nothing and leaves the panel open.
    commit(false);
    // The ids and contents match those of the first import, so there is nothing to apply, and the
    // count stays at 1.
    EXPECT_EQ(browser->state().error, QStringLiteral("No matching changes."));
    EXPECT_EQ(dismissed, 1);
    // One undo must bring back the whole earlier document. That holds only if the import was a
    // single step and the repeated one added none of its own.
    mine.model->command(QJsonObject{{QStringLiteral("type"), QStringLiteral("undo")}});
    EXPECT_EQ(mine.model->document(), before);
}

TEST_F(BrandLibrary, TwoTemplatesFromOnePageGetTheirOwnIds)
{
    const QString library = makeLibrary(owner, libraryTable());
    const QString version = nameVersion(library, QStringLiteral("Spring"));
    Opened& mine = open(makePoster(owner), owner);
    browseLibrary(mine.model.get(), library, version);
    commit(true);
    ASSERT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    // Works without choosing again, since the browser keeps its version and page after the first
    // import.
    commit(true);
    ASSERT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    EXPECT_EQ(dismissed, 2);
    const QStringList pages = templates(*mine.model);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_NE(pages[0], pages[1]);
    for (const QString& id : pages) {
        // Templates get fresh ids, not the library prefix used for styles; with a fixed id the
        // second import would land on the first one's page.
        EXPECT_TRUE(isUuidText(id) && id == id.toUpper()) << id.toStdString();
        const QJsonObject page = mine.model->document().value(id).toObject();
        EXPECT_EQ(page.value(QStringLiteral("name")).toString(), QStringLiteral("Cover"));
        // The poster's own page has order 0, so imported pages must come after it.
        EXPECT_GE(page.value(QStringLiteral("order")).toDouble(), 1);
    }
}

TEST_F(BrandLibrary, AReadOnlyMemberBrowsesWithBothImportsDisabled)
{
    const QString library = makeLibrary(owner, libraryTable());
    const QString version = nameVersion(library, QStringLiteral("Spring"));
    const QString poster = makePoster(owner);
    const QString viewer = hosted_test::server().signIn(QStringLiteral("Viv"));
    ASSERT_EQ(hosted_test::claimThroughLink(poster, owner, viewer, QStringLiteral("viewer")), 200);
    // The viewer needs both documents: the poster to open it, the library to list and read its
    // versions.
    ASSERT_EQ(hosted_test::claimThroughLink(library, owner, viewer, QStringLiteral("viewer")), 200);
    Opened& theirs = open(poster, viewer);
    // Waited for separately, because open() only waits for a ready connection and a table, not for
    // the member's role.
    ASSERT_TRUE(spinUntil([&] { return theirs.model->readOnly(); }));
    browseLibrary(theirs.model.get(), library, version);
    EXPECT_FALSE(browser->savedPreview()->image().isNull());
    EXPECT_TRUE(shown("updateStyles"));
    EXPECT_FALSE(child<QPushButton>("updateStyles")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("addTemplate")->isEnabled());
    const QJsonObject before = theirs.model->document();
    // Called past the disabled buttons, so commit itself must refuse. There is no settle(), as a
    // refused commit starts no work; the busy check below confirms that.
    browser->commit(true);
    browser->commit(false);
    EXPECT_FALSE(browser->state().busy);
    // A read-only member's commit is passed over silently: neither an error nor a dismissal.
    EXPECT_TRUE(browser->state().error.isEmpty());
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(theirs.model->document(), before);
}

TEST_F(BrandLibrary, ImportedImagesLoadForAnotherMemberOfTheOpenDocument)
{
    const QString library = makeLibrary(owner, libraryTable());
    const QString version = nameVersion(library, QStringLiteral("Spring"));
    const QString poster = makePoster(owner);
    const QString editor = hosted_test::server().signIn(QStringLiteral("Ed"));
    // The editor joins the poster only, so the images can reach this member only through copies
    // kept under the poster.
    ASSERT_EQ(hosted_test::claimThroughLink(poster, owner, editor, QStringLiteral("editor")), 200);
    Opened& mine = open(poster, owner);
    browseLibrary(mine.model.get(), library, version);
    commit(true);
    ASSERT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    ASSERT_EQ(templates(*mine.model).size(), 1);
    const QString page = templates(*mine.model).first();
    const QJsonObject document = mine.model->document();
    QJsonObject photo, paint;
    // The imported layers are found by what they carry, as their ids are not known here: only the
    // photo has a mask, and only the painting has an archive.
    for (auto it = document.begin(); it != document.end(); ++it) {
        const QJsonObject layer = it.value().toObject();
        if (layer.value(QStringLiteral("page")).toString() != page)
            continue;
        if (layer.contains(QStringLiteral("maskSrc")))
            photo = layer;
        if (layer.contains(QStringLiteral("rastrel")))
            paint = layer;
    }
    ASSERT_FALSE(photo.isEmpty());
    ASSERT_FALSE(paint.isEmpty());
    EXPECT_EQ(photo.value(QStringLiteral("src")).toString(), reference(red, poster));
    EXPECT_EQ(photo.value(QStringLiteral("maskSrc")).toString(), reference(green, poster));
    const QString rastrel = paint.value(QStringLiteral("rastrel")).toString();
    // Only the start can be checked. The tile references inside the archive were changed to the
    // poster, so its bytes differ from those of archive() and its digest is not known in advance.
    ASSERT_TRUE(rastrel.startsWith(QStringLiteral("brevant-asset:") + poster)) << rastrel.toStdString();
    browser.reset();
    // The import must be saved on the server before the connection stops, or the other member
    // would open a poster without the new page.
    ASSERT_TRUE(spinUntil([&] { return mine.live->canHandoff(); }));
    mine.live->stop();

    // Another member of the poster, who cannot read the library, after the cache is gone.
    QDir(PixelAssets::folder()).removeRecursively();
    EXPECT_EQ(hosted_test::server()
                  .api("GET", QStringLiteral("documents/%1/assets/%2").arg(library, digest(red)), editor)
                  .status,
              403);
    // Also puts the editor's token in the key store, in place of the owner's.
    Opened& theirs = open(poster, editor);
    ASSERT_TRUE(spinUntil([&] { return theirs.model->document().contains(page); }));
    // Comparing the bytes shows that the right image arrived, not just that some image could be
    // loaded.
    EXPECT_EQ(await(PixelAssets::load(photo.value(QStringLiteral("src")).toString(), theirs.live.get())), red);
    EXPECT_EQ(await(PixelAssets::load(photo.value(QStringLiteral("maskSrc")).toString(), theirs.live.get())), green);
    const QByteArray archiveBytes = await(PixelAssets::load(rastrel, theirs.live.get()));
    const PixelArchive copied = PixelArchive::decode(archiveBytes);
    ASSERT_EQ(copied.layers.size(), 1);
    ASSERT_EQ(copied.layers[0].tiles.size(), 1);
    // The copied archive must name the poster's copy of the tile, since the editor cannot read the
    // library's. The next line loads it through that very reference.
    EXPECT_EQ(copied.layers[0].tiles[0].src, reference(tile, poster));
    EXPECT_EQ(await(PixelAssets::load(copied.layers[0].tiles[0].src, theirs.live.get())), tile);
}

TEST_F(BrandLibrary, AnImageThatCannotBeCopiedStopsTheImport)
{
    QJsonObject table = libraryTable();
    QJsonObject paint = table.value(QStringLiteral("b-paint")).toObject();
    // An archive stored nowhere: hydration does not read it, the copy does.
    paint.insert(QStringLiteral("rastrel"), reference(png(Qt::yellow, QSize(3, 3))));
    table.insert(QStringLiteral("b-paint"), paint);
    const QString library = makeLibrary(owner, table);
    const QString version = nameVersion(library, QStringLiteral("Spring"));
    Opened& mine = open(makePoster(owner), owner);
    // Browsing still succeeds, as choose() demands an empty error; the failure comes only with the
    // commit.
    browseLibrary(mine.model.get(), library, version);
    const QJsonObject before = mine.model->document();
    commit(true);
    EXPECT_EQ(browser->state().error, QStringLiteral("This image is not stored with this document."));
    EXPECT_EQ(dismissed, 0);
    // The import is all or nothing: the other images could be copied, yet no page, style or layer
    // reaches the document and the panel stays open.
    EXPECT_EQ(mine.model->document(), before);
    EXPECT_TRUE(templates(*mine.model).isEmpty());
}
