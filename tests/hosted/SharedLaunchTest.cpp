/*
 * Checks how the text of a sharing link becomes a launch, and how launches are compared, stored
 * and matched to a configured server. Parsing yields a launch plus a separate key and throws on a
 * link it refuses, whereas reading the stored form returns an empty optional. The expected servers
 * come from the test environment's configured bases, the first of which is the production one.
 */
#include "HostedEnvironment.h"

#include "core/BrevantError.h"
#include "hosted/SharedLaunch.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace brevant;

namespace {

const QString kDoc = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
// Upper case on purpose: the parsed id must come back exactly as it was written.
const QString kOtherDoc = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// Returns the refusal's message, or an empty string when the link is accepted, so a link let
// through by mistake shows up as a mismatch with the expected message.
QString refusal(const QString& text)
{
    try {
        SharedLaunch::parse(text);
    } catch (const BrevantError& e) {
        return e.message();
    }
    return {};
}

} // namespace

// Page and selection are optional, so a missing item differs from an empty one: "page=" must give
// a present, empty page. The key is a plain string and is empty when the link has none.
TEST(SharedLaunch, ReadsSharingLinks)
{
    const QString production = SharedLaunch::production();
    struct Case {
        QString link;
        QString server;
        QString doc;
        QString key;
        std::optional<QString> page;
        std::optional<QString> selection;
    };
    // Links on configured hosts lead to the production server, while another host keeps its own
    // scheme and port and gets the fixed path. arg() fills the lowest marker, %1, and leaves
    // escapes such as %20 and %2B for the parser, which must read "n%202" as "n 2" and "a%2Bb" as
    // "a+b".
    const QList<Case> cases{
        {QStringLiteral("  https://one.example.test/brevant/editor?doc=%1&key=k1 \n").arg(kDoc),
         production,
         kDoc,
         QStringLiteral("k1"),
         {},
         {}},
        // The fragment's items win over the query's.
        {QStringLiteral("https://one.example.test/x?doc=%1#doc=%2&key=frag").arg(kDoc, kOtherDoc),
         production,
         kOtherDoc,
         QStringLiteral("frag"),
         {},
         {}},
        {QStringLiteral("https://two.example.test/?doc=%1&page=p1&selection=n%202").arg(kDoc),
         production,
         kDoc,
         {},
         QStringLiteral("p1"),
         QStringLiteral("n 2")},
        {QStringLiteral("https://elsewhere.example:8443/any/path?doc=%1#key=a%2Bb").arg(kDoc),
         QStringLiteral("https://elsewhere.example:8443/brevant/"),
         kDoc,
         QStringLiteral("a+b"),
         {},
         {}},
        {QStringLiteral("http://localhost:9000/brevant/editor?doc=%1").arg(kDoc),
         QStringLiteral("http://localhost:9000/brevant/"),
         kDoc,
         {},
         {},
         {}},
        // The local workspace server is a configured base: its links name the production server.
        {hosted_test::server().base() + QStringLiteral("editor?doc=%1&page=").arg(kDoc),
         production,
         kDoc,
         {},
         QString(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        const auto link = SharedLaunch::parse(c.link);
        EXPECT_EQ(link.launch.server, c.server);
        EXPECT_EQ(link.launch.documentID, c.doc);
        // A parsed link uses the document id as its instance, unlike make(), which creates a new
        // one when none is given.
        EXPECT_EQ(link.launch.instance, c.doc);
        EXPECT_EQ(link.key, c.key);
        EXPECT_EQ(link.launch.pageID, c.page);
        EXPECT_EQ(link.launch.selectionID, c.selection);
    }
}

// The first group fails on scheme or host although the document id is good; the second has an
// acceptable server but no usable id.
TEST(SharedLaunch, RefusesLinksThatAreNotSecureOrNameNoDocument)
{
    const QString insecure = QStringLiteral("Paste a secure Vesk sharing link.");
    const QString noDocument = QStringLiteral("The link needs an Vesk document ID.");
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("http://one.example.test/brevant/?doc=%1").arg(kDoc), insecure},
        {QStringLiteral("http://127.0.0.2/brevant/?doc=%1").arg(kDoc), insecure},
        {QStringLiteral("http://[::1]/brevant/?doc=%1").arg(kDoc), insecure},
        {QStringLiteral("ftp://one.example.test/?doc=%1").arg(kDoc), insecure},
        {QStringLiteral("brevant://open?doc=%1").arg(kDoc), insecure},
        {QStringLiteral("one.example.test/?doc=%1").arg(kDoc), insecure},
        {QStringLiteral("https://exa mple.test/?doc=%1").arg(kDoc), insecure},
        {QStringLiteral("https://one.example.test/brevant/?doc=my-slug"), noDocument},
        {QStringLiteral("https://one.example.test/brevant/?doc="), noDocument},
        {QStringLiteral("https://one.example.test/brevant/?doc"), noDocument},
        {QStringLiteral("https://one.example.test/brevant/?key=abc"), noDocument},
        {QStringLiteral("https://one.example.test/?doc=%7B%1%7D").arg(kDoc), noDocument},
    };
    for (const auto& [link, message] : cases)
        EXPECT_EQ(refusal(link).toStdString(), message.toStdString()) << link.toStdString();
}

// Two launches are equal when server, document and instance agree. Equal launches must also hash
// alike, or a set would keep both a and b; with c's other instance the set holds two.
TEST(SharedLaunch, IdentityLeavesOutPageAndSelection)
{
    SharedLaunch a{QStringLiteral("https://one.example.test/brevant/"), kDoc, kDoc, QStringLiteral("p1"), {}};
    SharedLaunch b = a;
    b.pageID = QStringLiteral("p2");
    b.selectionID = QStringLiteral("n1");
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    SharedLaunch c = a;
    c.instance = QStringLiteral("second");
    EXPECT_FALSE(a == c);
    EXPECT_EQ(QSet<SharedLaunch>({a, b, c}).size(), 2);

    // Without an instance make() invents a UUID, so two calls for one document give different
    // launches.
    const SharedLaunch fresh = SharedLaunch::make(a.server, kDoc);
    EXPECT_TRUE(isUuidText(fresh.instance));
    EXPECT_NE(fresh.instance, SharedLaunch::make(a.server, kDoc).instance);
}

// Page and selection may be missing from the stored form, and an unset one is not written at all.
// Dropping server, document or instance makes the whole object unreadable rather than giving a
// partly filled launch.
TEST(SharedLaunch, StoredFormNeedsServerDocumentAndInstance)
{
    SharedLaunch launch{
        QStringLiteral("https://one.example.test/brevant/"), kDoc, QStringLiteral("i1"), QStringLiteral("p1"), {}};
    const QJsonObject stored = launch.toJson();
    EXPECT_FALSE(stored.contains(QLatin1String("selectionID")));
    const auto read = SharedLaunch::fromJson(stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pageID, launch.pageID);
    EXPECT_FALSE(read->selectionID);

    QJsonObject withoutPage = stored;
    withoutPage.remove(QLatin1String("pageID"));
    ASSERT_TRUE(SharedLaunch::fromJson(withoutPage));
    EXPECT_FALSE(SharedLaunch::fromJson(withoutPage)->pageID);
    for (const char* key : {"server", "documentID", "instance"}) {
        QJsonObject missing = stored;
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(SharedLaunch::fromJson(missing)) << key;
    }
}

// The host is compared exactly, case included: "TWO.example.test" does not match the second base
// and falls back to the first, like an unknown host or none.
TEST(SharedLaunch, ServiceChoosesAConfiguredBaseByHost)
{
    const QStringList bases = SharedLaunch::servers();
    ASSERT_EQ(bases.size(), 3);
    EXPECT_EQ(SharedLaunch::service(QStringLiteral("two.example.test")), hosted_test::otherBase2());
    EXPECT_EQ(SharedLaunch::service(QStringLiteral("TWO.example.test")), bases.first());
    EXPECT_EQ(SharedLaunch::service(QStringLiteral("unknown.example")), bases.first());
    EXPECT_EQ(SharedLaunch::service(std::nullopt), bases.first());
    EXPECT_EQ(SharedLaunch::production(), bases.first());
}

// The newline cases matter because a pattern ending in $ would accept a final newline. The others
// are one character short, 35 instead of 36, one too long, and empty.
TEST(SharedLaunch, UuidTextIsTheWholeText)
{
    const QString uuid = QStringLiteral("0b7e4c1a-2f3d-4e5a-8b9c-0d1e2f3a4b5c");
    EXPECT_TRUE(isUuidText(uuid));
    EXPECT_TRUE(isUuidText(uuid.toUpper()));
    for (const QString& text : {uuid + QLatin1Char('\n'), QLatin1Char('\n') + uuid, uuid + QLatin1Char(' '),
                                uuid.left(35), uuid + QLatin1Char('0'), QString()})
        EXPECT_FALSE(isUuidText(text)) << text.toStdString();
}
