// The links of clipping frames that layers inside frames share, against the walk of
// enclosing frames that hit testing and the other writers use.
#include "render/ClipChains.h"

#include "vector/DesignGeometry.h"

#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <random>

using namespace brevant;

namespace {

// The frames of the node's links, innermost link first.
QStringList chainOf(ClipChains& chains, const QJsonObject& node)
{
    QStringList ids;
    for (int link = chains.linkOf(node); link >= 0; link = chains.link(link).outer)
        for (const LayerItem& frame : chains.link(link).frames)
            ids.append(frame.id);
    return ids;
}

} // namespace

TEST(ClipChains, LinksAreSharedByEverythingInsideTheSameFrames)
{
    const QJsonObject table = QJsonDocument::fromJson(R"({
        "outer": {"isFrame": true, "clipContents": true},
        "plain": {"isFrame": true, "parentFrame": "outer"},
        "inner": {"isFrame": true, "parentFrame": "plain", "maskID": "m"},
        "a": {"parentFrame": "inner"}, "b": {"parentFrame": "inner"}, "c": {"parentFrame": "plain"},
        "loose": {"parentFrame": "a"}, "top": {}})")
                                  .object();
    ClipChains chains(table);
    const int a = chains.linkOf(table.value(u"a").toObject());
    EXPECT_EQ(chains.linkOf(table.value(u"b").toObject()), a);
    ASSERT_GE(a, 0);
    EXPECT_EQ(chains.link(a).frames.front().id, u"inner");
    // A frame that does not clip adds no link; a parent that is no frame ends the chain.
    const int c = chains.linkOf(table.value(u"c").toObject());
    EXPECT_EQ(chains.link(a).outer, c);
    EXPECT_EQ(chains.link(c).frames.front().id, u"outer");
    EXPECT_EQ(chains.link(c).outer, -1);
    EXPECT_EQ(chains.linkOf(table.value(u"loose").toObject()), -1);
    EXPECT_EQ(chains.linkOf(table.value(u"top").toObject()), -1);
}

// Random tables of frames with chains, loops, frames that clip and frames that do not,
// parents that are missing or no frames: every node is clipped by the frames that the
// walk of enclosing frames finds, each link once.
TEST(ClipChains, AgreeWithTheWalkOfEnclosingFrames)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const int count = 2 + int(random() % 24);
        QJsonObject table;
        for (int i = 0; i < count; ++i) {
            QJsonObject node;
            if (random() % 5 != 0)
                node.insert(QStringLiteral("isFrame"), true);
            switch (random() % 4) {
            case 0: node.insert(QStringLiteral("clipContents"), true); break;
            case 1:
                node.insert(QStringLiteral("vectorMask"), true);
                node.insert(QStringLiteral("maskID"), QStringLiteral("m"));
                break;
            case 2: node.insert(QStringLiteral("maskID"), QStringLiteral("m")); break;
            default: break;
            }
            const unsigned parent = random() % unsigned(count + 3);
            if (parent < unsigned(count))
                node.insert(QStringLiteral("parentFrame"), QStringLiteral("n%1").arg(parent));
            else if (parent == unsigned(count))
                node.insert(QStringLiteral("parentFrame"), QStringLiteral("gone"));
            table.insert(QStringLiteral("n%1").arg(i), node);
        }
        ClipChains chains(table);
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            const QJsonObject node = it->toObject();
            QSet<QString> expected;
            for (const LayerItem& frame : DesignGeometry::clippingAncestors(node, table))
                expected.insert(frame.id);
            const QStringList seen = chainOf(chains, node);
            EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()), expected)
                << "round " << round << ", " << it.key().toStdString();
            EXPECT_EQ(seen.size(), expected.size()) << "each frame once";
        }
    }
}
