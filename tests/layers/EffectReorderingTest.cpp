/*
 * Checks where a dragged row would land and how fast a list scrolls when the pointer nears its
 * edge. Both are worked out from plain numbers, with row frames supplied by a small helper, so no
 * view is needed. An empty destination means the drag changes nothing.
 */
#include "layers/EffectReordering.h"

#include <gtest/gtest.h>

using namespace brevant;
using EffectReordering::DropPosition;
using EffectReordering::RowFrame;

namespace {

// Three rows of 40 points: a 0–40, b 40–80, c 80–120.
QHash<QString, RowFrame> frames(const QStringList& ids)
{
    QHash<QString, RowFrame> out;
    for (qsizetype i = 0; i < ids.size(); ++i)
        out.insert(ids[i], RowFrame{40.0 * i, 40.0 * i + 40});
    return out;
}

} // namespace

TEST(EffectReordering, DestinationsByPointer)
{
    const QStringList abc{u"a"_qs, u"b"_qs, u"c"_qs};
    const struct {
        const char* name;
        const char* source;
        double y;
        QStringList ids;
        QHash<QString, RowFrame> frames;
        // When set, this row keeps the last place: others land above it at the lowest, and it
        // can't be dragged itself.
        std::optional<QString> fixedLast;
        // Holds the row to insert before, or nullopt for the end, and the y of the insertion line.
        // With a at 70, the pointer is past b's middle (60) but not c's (100), so it lands before
        // c at 80.
        std::optional<DropPosition> expected;
    } cases[] = {
        {"c above a", "c", 10, abc, frames(abc), {}, DropPosition{u"a"_qs, 0}},
        {"a below the last middle goes to the end", "a", 110, abc, frames(abc), {}, DropPosition{std::nullopt, 120}},
        {"a between b and c", "a", 70, abc, frames(abc), {}, DropPosition{u"c"_qs, 80}},
        {"before itself", "b", 50, abc, frames(abc), {}, std::nullopt},
        {"before the row that follows it", "b", 70, abc, frames(abc), {}, std::nullopt},
        {"the last at the end", "c", 115, abc, frames(abc), {}, std::nullopt},
        {"an unknown source", "x", 10, abc, frames(abc), {}, std::nullopt},
        {"one row", "a", 50, {u"a"_qs}, frames({u"a"_qs}), {}, std::nullopt},
        {"nothing lands below the fixed mask",
         "a",
         118,
         {u"a"_qs, u"b"_qs, u"mask"_qs},
         frames({u"a"_qs, u"b"_qs, u"mask"_qs}),
         u"mask"_qs,
         DropPosition{u"mask"_qs, 80}},
        {"the fixed mask itself",
         "mask",
         10,
         {u"a"_qs, u"b"_qs, u"mask"_qs},
         frames({u"a"_qs, u"b"_qs, u"mask"_qs}),
         u"mask"_qs,
         std::nullopt},
        {"a row without a frame stops the search",
         "c",
         200,
         abc,
         QHash<QString, RowFrame>{{u"a"_qs, {0, 40}}, {u"c"_qs, {80, 120}}},
         {},
         std::nullopt},
        {"no frame for the landing row", "a", 200, abc, QHash<QString, RowFrame>{{u"a"_qs, {0, 40}}}, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EffectReordering::destination(QString::fromLatin1(c.source), c.y, c.ids, c.frames, c.fixedLast),
                  c.expected)
            << c.name;
}

TEST(EffectReordering, AutoscrollNearTheEdges)
{
    // The step is a quarter of the distance into a 32-point edge zone, capped at 10. At 31 it is
    // -1/4; at -40 it would be -72/4 = -18, so it becomes -10. The zone's border itself gives 0.
    const struct {
        double y;
        double expected;
    } cases[] = {{100, 0}, {32, 0}, {31, -0.25}, {0, -8}, {-40, -10}, {368, 0}, {369, 0.25}, {400, 8}, {500, 10}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(EffectReordering::autoscrollStep(c.y, 0, 400), c.expected) << c.y;
}
