// The index of a document's pages that every renderer of the document shares.
#include "render/DocumentIndex.h"
#include "render/PageRenderer.h"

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
