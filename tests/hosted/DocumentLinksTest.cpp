/*
 * Checks document links in both directions and the command that opens a document in the browser.
 * The table tests build web addresses from a launch and read app links back into one, and a round
 * trip joins the builder to the link reader. The fixture then puts the pieces together: a model
 * with a fake live session supplies launch, page and selection, the key store supplies the key,
 * and a closure takes the place of the browser. The test server's base serves as the production
 * address throughout, so expected links are built from it at run time.
 */
#include "HostedEnvironment.h"
#include "MemoryStore.h"
#include "SessionFakes.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/DocumentLinks.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::failureOf;
using namespace Qt::StringLiterals;
using hosted_test::FakeSession;

namespace {

// Has the form of a UUID because the link reader refuses other document IDs.
const QString kDoc = QStringLiteral("5B3C1E0A-8F2D-4C6B-9A71-2E4F6D8B0C13");

// A function, not a constant, so the server is first asked for when a test runs and not during
// static initialisation.
QString production() { return hosted_test::server().base(); }

} // namespace

TEST(WebLinks, BuildTable)
{
    // The test server is the production base, on a port of its own.
    ASSERT_EQ(SharedLaunch::production(), production());
    // QUrl gives -1 when an address names no port. An explicit one makes the app link checks
    // meaningful, since those links carry no port and must take it from the base.
    ASSERT_NE(QUrl(production()).port(), -1);
    const QString editor = production() + QStringLiteral("editor");
    // An absent page or selection leaves its item out, while an empty one is kept, as in "&page=".
    // An empty key gives no fragment, and an absent expected value means that there is no web
    // address.
    struct Case {
        const char* name;
        QString server;
        std::optional<QString> page;
        std::optional<QString> selection;
        QString key;
        std::optional<QString> expected;
    };
    // The server must match the base exactly, down to the final slash. Values are encoded so they
    // cannot split the query: the page a&b=c becomes a%26b%3Dc. The slash in the key stays, as a
    // fragment may hold one.
    const QList<Case> cases{
        {"only the document", production(), {}, {}, {}, editor + u"?doc="_s + kDoc},
        {"items in order, key only in the fragment", production(), QStringLiteral("p1"), QStringLiteral("n2"),
         QStringLiteral("k3"), editor + u"?doc="_s + kDoc + u"&page=p1&selection=n2#key=k3"_s},
        {"an empty page is still an item",
         production(),
         QStringLiteral(""),
         {},
         {},
         editor + u"?doc="_s + kDoc + u"&page="_s},
        {"delimiters in values are encoded", production(), QStringLiteral("a&b=c"), QStringLiteral("x y"),
         QStringLiteral("k+/#%"), editor + u"?doc="_s + kDoc + u"&page=a%26b%3Dc&selection=x%20y#key=k%2B/%23%25"_s},
        {"another server has no web address", hosted_test::otherBase1(), {}, {}, {}, {}},
        {"another path has no web address", production() + QStringLiteral("x/"), {}, {}, {}, {}},
        {"the base without its slash is another base", production().chopped(1), {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const auto url = webURL(SharedLaunch::make(c.server, kDoc), c.page, c.selection, c.key);
        // Fully encoded, because the default text form of QUrl decodes some escapes, such as %20,
        // and would hide a difference.
        EXPECT_EQ(url ? std::optional(url->toString(QUrl::FullyEncoded)) : std::nullopt, c.expected) << c.name;
    }
}

TEST(WebLinks, KeysSurviveTheWayBackThroughTheLinkReader)
{
    // The second key holds characters that would end or split a query or fragment if left bare,
    // and a plus that some readers take for a space. The third adds letters and signs outside
    // ASCII.
    for (const QString& key : {QStringLiteral("plain"), QStringLiteral("a+b c&d=e#f%g"), QStringLiteral("ø✓/?")}) {
        const auto url = webURL(SharedLaunch::make(production(), kDoc), QStringLiteral("p&1"), std::nullopt, key);
        ASSERT_TRUE(url);
        // Browsers send the query to the server but not the fragment, so the key must never appear
        // in the query.
        EXPECT_FALSE(QUrlQuery(url->query()).hasQueryItem(QStringLiteral("key")));
        // Goes through text, not the QUrl itself, so the escapes are really written and read.
        const SharedLaunch::Link read = SharedLaunch::parse(url->toString(QUrl::FullyEncoded));
        EXPECT_EQ(read.key, key);
        EXPECT_EQ(read.launch.pageID, QStringLiteral("p&1"));
        EXPECT_EQ(read.launch.server, production());
    }
}

TEST(AppLinks, ReadTable)
{
    const QString notApp = QStringLiteral("This is not a valid Vesk app link.");
    const QString needsDoc = QStringLiteral("The link needs an Vesk document ID.");
    // An empty failure means that the link must be accepted. Refused rows stop after the failure,
    // and their other fields stay empty and are not compared.
    struct Case {
        const char* name;
        QString link;
        QString failure;
        std::optional<QString> page;
        std::optional<QString> selection;
        QString key;
    };
    // The refused rows with notApp each change one part of a good link: path, host, scheme, user,
    // password or port. In the accepted row, the fragment k%2B3 must come back as k+3.
    const QList<Case> cases{
        {"document only", u"brevant://open?doc="_s + kDoc, {}, {}, {}, {}},
        {"page, node and key",
         u"brevant://open?doc="_s + kDoc + u"&page=p1&selection=n2#key=k%2B3"_s,
         {},
         QStringLiteral("p1"),
         QStringLiteral("n2"),
         QStringLiteral("k+3")},
        {"a path", u"brevant://open/brevant/editor?doc="_s + kDoc, notApp},
        {"another host", u"brevant://close?doc="_s + kDoc, notApp},
        {"a web scheme", u"https://open?doc="_s + kDoc, notApp},
        {"a user", u"brevant://ann@open?doc="_s + kDoc, notApp},
        {"a password", u"brevant://:secret@open?doc="_s + kDoc, notApp},
        {"a port", u"brevant://open:8080?doc="_s + kDoc, notApp},
        {"no document", QStringLiteral("brevant://open?page=p1"), needsDoc},
        {"a document that is no UUID", QStringLiteral("brevant://open?doc=../../session"), needsDoc},
    };
    for (const Case& c : cases) {
        SharedLaunch::Link read;
        // failureOf gives an empty string when nothing is thrown. After a refusal read was never
        // assigned, so the row ends before its fields are checked.
        EXPECT_EQ(failureOf([&] { read = parseAppURL(QUrl(c.link)); }), c.failure) << c.name;
        if (!c.failure.isEmpty())
            continue;
        // Scheme, host and port come from the production base, so the launch is on it.
        EXPECT_EQ(read.launch.server, production()) << c.name;
        EXPECT_EQ(read.launch.documentID, kDoc) << c.name;
        EXPECT_EQ(read.launch.pageID, c.page) << c.name;
        EXPECT_EQ(read.launch.selectionID, c.selection) << c.name;
        EXPECT_EQ(read.key, c.key) << c.name;
    }
}

// Bad input here yields a false result, not an exception, even for text that is no link. A web
// address of the production server is turned down too, although the link reader takes it in the
// round trip above. The appended x and the encoded dots both spoil the document ID.
TEST(AppLinks, OnlyAppLinksToTheProductionServerComeInFromOutside)
{
    EXPECT_TRUE(acceptedAppLink(u"brevant://open?doc="_s + kDoc));
    EXPECT_FALSE(acceptedAppLink(production() + u"editor?doc="_s + kDoc));
    EXPECT_FALSE(acceptedAppLink(u"brevant://open?doc="_s + kDoc + u"x"_s));
    EXPECT_FALSE(acceptedAppLink(QStringLiteral("brevant://open?doc=%2E%2E")));
    EXPECT_FALSE(acceptedAppLink(QStringLiteral("not a link at all")));
}

// Each test gets its own key store and its own list of opened addresses.
class OpenOnWeb : public ::testing::Test {
protected:
    void SetUp() override { CollaborationKeys::useStore(store); }
    void TearDown() override { CollaborationKeys::useStore(std::make_shared<MemoryStore>()); }

    // Gives a model in its synced state: a page p1 with n2 on it, a live session whose launch
    // names the server, and an answer that the queue is clean. HelpWarnsUnlessEverythingIsSynced
    // relies on this as its starting point.
    std::shared_ptr<EditorModel> hostedModel(const QString& server)
    {
        auto model = std::make_shared<EditorModel>(hosted_test::documentFile(
            R"({"p1": {"kind": "page", "order": 1}, "n2": {"kind": "rect", "page": "p1", "order": 2}})"));
        model->setLive(std::make_shared<FakeSession>(SharedLaunch::make(server, kDoc)));
        hosted_test::answerCleanQueue(*model);
        return model;
    }
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    QList<QUrl> opened;
    // Records the address and reports success; a closure that returns false plays a browser that
    // did not open.
    std::function<bool(const QUrl&)> browser = [this](const QUrl& url) {
        opened.append(url);
        return true;
    };
};

TEST_F(OpenOnWeb, OpensThePageAndSelectionWithTheStoredKey)
{
    auto model = hostedModel(production());
    // Keys are filed under the server base followed by the document ID, so the entry must be
    // written in that form to be found.
    CollaborationKeys::set(QStringLiteral("secret"), production() + kDoc);
    model->choosePage(QStringLiteral("p1"), false);
    model->select(std::optional<QString>(QStringLiteral("n2")));
    EXPECT_TRUE(canShareDocument(*model));
    EXPECT_TRUE(canOpenOnWeb(*model));
    openOnWeb(*model, browser);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
              production() + u"editor?doc="_s + kDoc + u"&page=p1&selection=n2#key=secret"_s);
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(OpenOnWeb, FailuresGoToTheModelsMessage)
{
    // No session is attached, so there is no launch to build an address from.
    EditorModel plain(hosted_test::documentFile(R"({"p1": {"kind": "page"}})"));
    EXPECT_FALSE(canShareDocument(plain));
    EXPECT_FALSE(canOpenOnWeb(plain));
    openOnWeb(plain, browser);
    EXPECT_EQ(plain.errorMessage(),
              QStringLiteral("Open a document from your hosted workspace to view it on the web."));

    // A connection that is not hosted has no launch.
    plain.setLive(std::make_shared<FakeSession>());
    EXPECT_FALSE(canShareDocument(plain));

    // Sharing needs a hosted launch on whichever server, while opening on the web also needs that
    // server to be the production one.
    auto elsewhere = hostedModel(hosted_test::otherBase1());
    EXPECT_TRUE(canShareDocument(*elsewhere));
    EXPECT_FALSE(canOpenOnWeb(*elsewhere));
    openOnWeb(*elsewhere, browser);
    EXPECT_EQ(elsewhere->errorMessage(), QStringLiteral("This document has no hosted web address."));

    auto refused = hostedModel(production());
    // The address can be built here, so the only failure left is the browser's.
    openOnWeb(*refused, [](const QUrl&) { return false; });
    EXPECT_EQ(refused->errorMessage(), QStringLiteral("Couldn’t open your browser."));
    // Covers the first two failures, which were given the recording browser and must stop before
    // calling it.
    EXPECT_TRUE(opened.isEmpty());
}

// Preview values, a pending change and a busy session must each bring the warning on their own.
// Every cause is undone before the next is set, so a warning can be put down to just one.
TEST_F(OpenOnWeb, HelpWarnsUnlessEverythingIsSynced)
{
    const QString shortHelp = QStringLiteral("Open this document and page in your browser");
    const QString warning =
        QStringLiteral("Open the hosted document in your browser. Unsaved changes remain on this device until synced.");
    auto model = hostedModel(production());
    EXPECT_EQ(openOnWebHelp(*model), shortHelp);

    model->setPreviewValues({{QStringLiteral("n2"), QJsonObject{{QStringLiteral("x"), 4}}}});
    EXPECT_EQ(openOnWebHelp(*model), warning);
    model->setPreviewValues({});

    hosted_test::answerQueue(*model, QStringLiteral(R"({"pendingCount":1,"conflictCount":0})"));
    EXPECT_EQ(openOnWebHelp(*model), warning);
    hosted_test::answerCleanQueue(*model);
    // The cast holds because hostedModel attached a FakeSession. This is the last cause tried on
    // this model, so it is not reset.
    std::static_pointer_cast<FakeSession>(model->live())->isIdle = false;
    EXPECT_EQ(openOnWebHelp(*model), warning);

    // Without a live session nothing can be known as synced, and the warning is given as well.
    EditorModel plain(hosted_test::documentFile(R"({"p1": {"kind": "page"}})"));
    EXPECT_EQ(openOnWebHelp(plain), warning);
}
