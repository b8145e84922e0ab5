// The index of a document's pages that every renderer of the document shares.
#include "render/DocumentIndex.h"
#include "render/PageRenderer.h"

#include "core/NodeAccess.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

QJsonObject table(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

QStringList idsOn(const DocumentIndex& index, const QString& page)
{
    QStringList ids;
    if (const std::vector<int>* members = index.page(page))
        for (int i : *members)
            ids.append(index.nodes()[size_t(i)].id);
    return ids;
}

} // namespace

TEST(DocumentIndex, GroupsNodesByPageAndIsSharedPerTable)
{
    const QJsonObject document = table(R"({"p1": {"kind": "page"}, "p2": {"kind": "page"},
        "a": {"page": "p1"}, "b": {"page": "p2"}, "c": {"page": "p1"}, "loose": {"page": 3}})");
    const std::shared_ptr<const DocumentIndex> index = DocumentIndex::of(document);
    EXPECT_EQ(idsOn(*index, QStringLiteral("p1")), QStringList({QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(idsOn(*index, QStringLiteral("p2")), QStringList({QStringLiteral("b")}));
    EXPECT_EQ(idsOn(*index, QString()),
              QStringList({QStringLiteral("loose"), QStringLiteral("p1"), QStringLiteral("p2")}));
    EXPECT_EQ(index->page(QStringLiteral("p3")), nullptr);
    const QJsonObject same = document;
    EXPECT_EQ(DocumentIndex::of(same), index) << "one index per table, whoever asks";

    // A changed copy is indexed afresh: a node moved to another page, one removed.
    QJsonObject changed = document;
    changed.insert(QStringLiteral("a"), table(R"({"page": "p2"})"));
    changed.remove(QStringLiteral("c"));
    const std::shared_ptr<const DocumentIndex> next = DocumentIndex::of(changed);
    EXPECT_NE(next, index);
    EXPECT_TRUE(idsOn(*next, QStringLiteral("p1")).isEmpty());
    EXPECT_EQ(idsOn(*next, QStringLiteral("p2")), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(idsOn(*index, QStringLiteral("p1")), QStringList({QStringLiteral("a"), QStringLiteral("c")}))
        << "the earlier index keeps its answers";
}

// Renderers of many pages of one document (the page tiles of the canvas) hold the one
// index of the document between them, not one each.
TEST(DocumentIndex, RenderersOfOneDocumentShareItsIndex)
{
    QJsonObject document;
    for (int p = 0; p < 12; ++p) {
        document.insert(QStringLiteral("p%1").arg(p), table(R"({"kind": "page", "width": 100, "height": 100})"));
        for (int r = 0; r < 10; ++r)
            document.insert(QStringLiteral("p%1r%2").arg(p).arg(r),
                            QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                        {QStringLiteral("page"), QStringLiteral("p%1").arg(p)},
                                        {QStringLiteral("width"), 10},
                                        {QStringLiteral("height"), 10},
                                        {QStringLiteral("fill"), QStringLiteral("#FF0000")}});
    }
    const std::weak_ptr<const DocumentIndex> index = DocumentIndex::of(document);
    std::vector<std::unique_ptr<PageRenderer>> tiles;
    for (int p = 0; p < 12; ++p) {
        tiles.push_back(std::make_unique<PageRenderer>(true));
        EXPECT_TRUE(tiles.back()->composition(document, QStringLiteral("p%1").arg(p), 1, false));
    }
    const std::shared_ptr<const DocumentIndex> shared = index.lock();
    ASSERT_TRUE(shared) << "the index made first is the one the renderers use";
    EXPECT_GE(shared.use_count(), 1 + 12) << "held here and by each renderer";
}

namespace {

// Every answer of an index, to compare one made from its changes with one made afresh.
struct Answers {
    QStringList ids, pages, facts;
    QList<QJsonObject> nodes;
    QHash<QString, QStringList> byPage;
    bool operator==(const Answers&) const = default;
};

Answers answersOf(const DocumentIndex& index, const QStringList& pageIDs)
{
    Answers a;
    for (size_t i = 0; i < index.size(); ++i) {
        const DocumentIndex::Node& entry = index.nodes()[i];
        a.ids.append(entry.id);
        a.pages.append(entry.page);
        a.nodes.append(entry.node);
        a.facts.append(QStringLiteral("%1/%2/%3/%4")
                           .arg(entry.facts.order)
                           .arg(entry.facts.hiddenOrDeleted)
                           .arg(entry.facts.x)
                           .arg(int(entry.facts.mode)));
    }
    for (const QString& page : pageIDs)
        a.byPage.insert(page, idsOn(index, page));
    return a;
}

} // namespace

// An index told which nodes changed looks at those only and answers as one made afresh, over
// generated edits: changed nodes, nodes moved to another page, nodes added and removed, and
// runs of edits long enough that the changed entries are folded into entries of their own.
TEST(DocumentIndex, AnIndexMadeFromItsChangesAnswersAsOneMadeAfresh)
{
    const QStringList pages{QStringLiteral("p0"), QStringLiteral("p1"), QStringLiteral("p2")};
    QJsonObject document;
    for (const QString& page : pages)
        document.insert(page, table(R"({"kind": "page"})"));
    const int count = 1500;
    for (int i = 0; i < count; ++i)
        document.insert(QStringLiteral("n%1").arg(i, 5, 10, QLatin1Char('0')),
                        QJsonObject{{QStringLiteral("page"), pages.at(i % 3)},
                                    {QStringLiteral("order"), i},
                                    {QStringLiteral("x"), i % 17}});
    std::shared_ptr<const DocumentIndex> index = DocumentIndex::of(document);
    quint32 seed = 7;
    const auto next = [&seed](int below) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(below));
    };
    int patchedSteps = 0;
    for (int step = 0; step < 250; ++step) {
        QSet<QString> changed;
        const int kind = next(20);
        const int edits = step % 40 == 0 ? 500 : 1 + next(4); // now and then many at once
        for (int e = 0; e < edits; ++e) {
            const QString id = QStringLiteral("n%1").arg(next(count), 5, 10, QLatin1Char('0'));
            QJsonObject node = document.value(id).toObject();
            if (node.isEmpty())
                continue;
            if (kind == 0)
                node.insert(QStringLiteral("page"), pages.at(next(3)));
            else if (kind == 1)
                node.insert(QStringLiteral("blendMode"), QStringLiteral("multiply"));
            node.insert(QStringLiteral("x"), step * 10 + e);
            node.insert(QStringLiteral("hidden"), next(2) == 0);
            document.insert(id, node);
            changed.insert(id);
        }
        if (kind == 2) {
            const QString added = QStringLiteral("added%1").arg(step);
            document.insert(added, QJsonObject{{QStringLiteral("page"), QStringLiteral("p1")}});
            changed.insert(added);
        } else if (kind == 3) {
            const QString removed = QStringLiteral("n%1").arg(next(count), 5, 10, QLatin1Char('0'));
            document.remove(removed);
            changed.insert(removed);
        }
        // A named node that did not change reads nothing.
        changed.insert(QStringLiteral("p0"));
        const std::shared_ptr<const DocumentIndex> made = DocumentIndex::of(document, index, changed);
        const DocumentIndex afresh(document, nullptr);
        ASSERT_EQ(answersOf(*made, pages), answersOf(afresh, pages)) << "step " << step;
        EXPECT_TRUE(sharesData(made->document(), document));
        // (Edits that all picked removed nodes leave the very table, and its index.)
        if (kind >= 4 && made != index) {
            ++patchedSteps;
            EXPECT_TRUE(made->inPlace()) << "step " << step;
            EXPECT_EQ(made->base(), index->generation());
            EXPECT_EQ(made->nodesVisited(), qsizetype(changed.size())) << "step " << step;
            EXPECT_LT(made->changed().size(), changed.size()) << "the page named changed nothing";
        }
        index = made;
    }
    EXPECT_GT(patchedSteps, 180);
}
