/*
 * Checks the fixed tables behind the paint options: the titles of four enumerations, the numbers
 * that go with a smudge mode and the mirrored copies that go with a symmetry. The two templates
 * take a catalogue's case array and its conversion functions as arguments, so one body serves the
 * four enumerations. The tests share no state and can run in any order.
 */
#include "raster/PaintCatalogue.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace brevant;

namespace {

// Collects the titles in the order of `cases`, so one list comparison catches a wrong word, a
// missing or extra case and a changed order.
template <typename Enum, std::size_t N, typename Raw> QStringList titlesOf(const std::array<Enum, N>& cases, Raw raw)
{
    QStringList out;
    for (const Enum value : cases)
        out.append(raw(value));
    return out;
}

// Every title reads back as its own case; near misses (case, spaces, empty) read as nothing.
template <typename Enum, std::size_t N, typename Raw, typename From>
void expectExactTitles(const std::array<Enum, N>& cases, Raw raw, From from)
{
    for (const Enum value : cases) {
        const QString title = raw(value);
        EXPECT_EQ(from(title), value) << title.toStdString();
        for (const QString& miss : {title.toLower(), title.toUpper(), title + u' ', u' ' + title, title.chopped(1)}) {
            // A variant can equal its title, as upper case does for a title already in capitals;
            // such a one is no miss and is skipped.
            if (miss != title) {
                EXPECT_EQ(from(miss), std::nullopt) << miss.toStdString();
            }
        }
    }
    EXPECT_EQ(from(QString()), std::nullopt);
}

} // namespace

TEST(PaintCatalogue, TitlesInCaseOrder)
{
    EXPECT_EQ(titlesOf(SmudgeModes::allCases, SmudgeModes::rawValue),
              QStringList({QStringLiteral("Pull"), QStringLiteral("Mix"), QStringLiteral("Soften"),
                           QStringLiteral("Heal"), QStringLiteral("Clone Stamp")}));
    EXPECT_EQ(titlesOf(PaintCombines::allCases, PaintCombines::rawValue),
              QStringList({QStringLiteral("Replace"), QStringLiteral("Add"), QStringLiteral("Subtract"),
                           QStringLiteral("Intersect")}));
    EXPECT_EQ(titlesOf(PaintSymmetries::allCases, PaintSymmetries::rawValue),
              QStringList({QStringLiteral("Off"), QStringLiteral("Left and Right"), QStringLiteral("Top and Bottom"),
                           QStringLiteral("Four Ways")}));
    EXPECT_EQ(titlesOf(PaintActions::allCases, PaintActions::rawValue),
              QStringList({QStringLiteral("Fill"), QStringLiteral("Clear"), QStringLiteral("Copy to New Layer"),
                           QStringLiteral("Cut to New Layer"), QStringLiteral("Flip Horizontally"),
                           QStringLiteral("Flip Vertically"), QStringLiteral("Gradient"), QStringLiteral("Move"),
                           QStringLiteral("Bulge"), QStringLiteral("Perspective")}));
}

TEST(PaintCatalogue, TitlesReadBackExactly)
{
    expectExactTitles(SmudgeModes::allCases, SmudgeModes::rawValue, SmudgeModes::fromRawValue);
    expectExactTitles(PaintCombines::allCases, PaintCombines::rawValue, PaintCombines::fromRawValue);
    expectExactTitles(PaintSymmetries::allCases, PaintSymmetries::rawValue, PaintSymmetries::fromRawValue);
    expectExactTitles(PaintActions::allCases, PaintActions::rawValue, PaintActions::fromRawValue);
    // A title of another catalogue names nothing here.
    EXPECT_EQ(PaintActions::fromRawValue(u"Replace"), std::nullopt);
    // `clone` is the enumerator, but its title is "Clone Stamp", so the leading word alone must
    // not match.
    EXPECT_EQ(SmudgeModes::fromRawValue(u"Clone"), std::nullopt);
}

TEST(PaintCatalogue, SmudgeTransport)
{
    const struct {
        SmudgeMode mode;
        // The comparison is exact, with no tolerance: 0.44f and 0.6f must be the very floats that
        // the catalogue returns.
        std::array<float, 4> transport;
    } cases[] = {
        {SmudgeMode::pull, {1, 0, 0, 1}}, {SmudgeMode::mix, {0.44f, 0.6f, 0, 1}}, {SmudgeMode::soften, {0, 1, 0, 1}},
        {SmudgeMode::heal, {0, 0, 2, 1}}, {SmudgeMode::clone, {0, 0, 3, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SmudgeModes::transport(c.mode), c.transport) << SmudgeModes::rawValue(c.mode).toStdString();
}

TEST(PaintCatalogue, SymmetryFlipsPaintTheUnmirroredCopyFirst)
{
    const struct {
        PaintSymmetry symmetry;
        // `horizontal` negates the first sign of a pair, `vertical` the second. List equality
        // minds the order, so `quad` must give the plain copy, the two single flips and then both
        // together.
        QList<PaintFlip> flips;
    } cases[] = {
        {PaintSymmetry::none, {{1, 1}}},
        {PaintSymmetry::horizontal, {{1, 1}, {-1, 1}}},
        {PaintSymmetry::vertical, {{1, 1}, {1, -1}}},
        {PaintSymmetry::quad, {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaintSymmetries::flips(c.symmetry), c.flips) << PaintSymmetries::rawValue(c.symmetry).toStdString();
}
