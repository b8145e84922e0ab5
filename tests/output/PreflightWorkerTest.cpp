#include "output/PreflightWorker.h"

#include "model/EditorServices.h"
#include "output/Preflight.h"

#include <QJsonDocument>
#include <QSet>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// Linked images whose loads are counted; "gone" fails.
class CountedLinks final : public LinkedImages {
public:
    // Atomic, so load() may run on another thread than the one that compares the count.
    std::atomic_int loads = 0;
    // Differs from the document's own asset only in its last 64 characters, "b" here and "a"
    // there; that difference makes node "i" count as changed.
    QString source = QStringLiteral("brevant-asset:0123abcd-0000-4000-8000-00000000abcd:") + QString(64, u'b');
    std::optional<QJsonObject> load(const QString& id, const QString&, const QString&) override
    {
        // Counted before the "gone" test, so failed loads are in the totals too.
        ++loads;
        if (id == QLatin1String("gone"))
            return std::nullopt;
        return QJsonObject{{QStringLiteral("src"), source}};
    }
};

// What one check found, as "node/code".
QSet<QString> checked(PreflightWorker& worker, const QJsonObject& document, const std::optional<QString>& server,
                      bool force)
{
    // The callback writes to this local by reference, so the function has to wait for the result
    // before it returns.
    std::optional<PreflightWorker::Result> got;
    QObject context;
    worker.check(document, server, QStringLiteral("secret"), force, &context,
                 [&](const PreflightWorker::Result& r) { got = r; });
    // qWaitFor keeps the event loop running while it polls, so a result delivered through this
    // thread's events can arrive. After 20 seconds the expectation fails, but the function goes on
    // and returns an empty set.
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 20000));
    QSet<QString> found;
    if (got && got->issues)
        for (const PreflightIssue& issue : *got->issues)
            found.insert(issue.target + u'/' + issue.code);
    return found;
}

} // namespace

// The counter goes 2, 2, 4, 6, 6: a first look, a remembered one, a forced one, another server,
// and no server at all.
TEST(PreflightWorker, LinkStatesAreLearnedOnceIn45SecondsUnlessForced)
{
    const QString asset = QStringLiteral("brevant-asset:0123abcd-0000-4000-8000-00000000abcd:") + QString(64, u'a');
    QJsonObject document = QJsonDocument::fromJson(R"({
        "p":{"kind":"page","name":"Cover"},
        "i":{"kind":"image","page":"p","linkedImageID":"doc1","naturalWidth":4000,"naturalHeight":4000,"width":10,"height":10},
        "j":{"kind":"image","page":"p","linkedImageID":"gone","naturalWidth":4000,"naturalHeight":4000,"width":10,"height":10},
        "h":{"kind":"image","page":"p","linkedImageID":"hidden","hidden":true}})")
                               .object();
    // value() hands out a copy, so the changed node has to be inserted again under its id.
    for (const char* id : {"i", "j"}) {
        QJsonObject node = document.value(QLatin1String(id)).toObject();
        node.insert(QStringLiteral("src"), asset);
        document.insert(QLatin1String(id), node);
    }
    PreflightWorker worker;
    // No loader: nothing is looked up, so nothing is said about the links.
    const QSet<QString> unlooked = checked(worker, document, QStringLiteral("https://hosted.example"), false);
    EXPECT_FALSE(unlooked.contains(QStringLiteral("i/link-changed"))
                 || unlooked.contains(QStringLiteral("i/link-unavailable")));

    CountedLinks links;
    EditorServices::setLinkedImages(&links);
    // Declared after the links, so it runs before they are destroyed and the global pointer never
    // outlives them, even if the test leaves early.
    const auto unregister = qScopeGuard([] { EditorServices::setLinkedImages(nullptr); });
    const QSet<QString> first = checked(worker, document, QStringLiteral("https://hosted.example"), false);
    EXPECT_EQ(links.loads, 2) << "the hidden node is not looked up";
    EXPECT_TRUE(first.contains(QStringLiteral("i/link-changed")));
    EXPECT_TRUE(first.contains(QStringLiteral("j/link-unavailable"))) << "a failed load";
    // The whole set is compared, so the failed link "j" must be remembered and reported again just
    // as the changed one is.
    EXPECT_EQ(checked(worker, document, QStringLiteral("https://hosted.example"), false), first);
    EXPECT_EQ(links.loads, 2) << "remembered";
    checked(worker, document, QStringLiteral("https://hosted.example"), true);
    EXPECT_EQ(links.loads, 4) << "forced";
    // Not forced, yet both links load again: what was learned for one server does not answer for
    // another.
    checked(worker, document, QStringLiteral("https://other.example"), false);
    EXPECT_EQ(links.loads, 6) << "another server";
    // Without a hosted server every link is unavailable, and nothing is loaded.
    EXPECT_TRUE(checked(worker, document, std::nullopt, false).contains(QStringLiteral("i/link-unavailable")));
    EXPECT_EQ(links.loads, 6);
}
