/*
 * Pins down the film effect catalogue and the behaviour of adding a film layer: which layer
 * results, when the call is refused, and that random seeds differ. The catalogue test walks
 * parallel arrays by index, while the others build a small `RastrelGPU` and compare it before and
 * after `addFilm`. Counts are taken after the setup, because the setup itself changes them.
 */
#include "RasterFixture.h"

#include "raster/FilmEffect.h"

#include <gtest/gtest.h>
#include <functional>

using namespace brevant;
using namespace brevant::testing;

namespace {

TEST(FilmEffect, CatalogueInKindOrderWithExactDefaults)
{
    const auto all = film::allCases();
    // An assertion that stops the test, because the arrays below hold seven entries and a longer
    // catalogue would index past them.
    ASSERT_EQ(all.size(), 7u);
    const char* raws[] = {"grain", "dust", "retro", "fade", "mono", "vignette", "lightLeak"};
    const char* titles[] = {"Grain", "Dust", "Retro", "Fade", "Black & White", "Vignette", "Light Leak"};
    const float strengths[] = {0.42f, 0.8f, 0.85f, 0.85f, 1.0f, 0.6f, 0.85f};
    const bool scalable[] = {true, true, true, false, false, false, true};
    const bool randomised[] = {true, true, true, false, false, false, false};
    for (size_t i = 0; i < all.size(); ++i) {
        // Kinds count from 1: grain at index 0 is 1 and the light leak at index 6 is 7.
        EXPECT_EQ(film::kind(all[i]), int(i) + 1);
        EXPECT_EQ(film::rawValue(all[i]), QString::fromLatin1(raws[i]));
        EXPECT_EQ(film::fromRawValue(QString::fromLatin1(raws[i])), all[i]);
        EXPECT_EQ(film::title(all[i]), QString::fromLatin1(titles[i])); // the tests run in English
        EXPECT_EQ(film::defaultStrength(all[i]), strengths[i]);
        EXPECT_EQ(film::scalable(all[i]), scalable[i]);
        EXPECT_EQ(film::randomised(all[i]), randomised[i]);
    }
    // Lookup is case-sensitive: "grain" is found above, while "Grain", which is the title, is not.
    EXPECT_FALSE(film::fromRawValue(QStringLiteral("Grain")));
    EXPECT_FALSE(film::fromRawValue(QString()));
}

TEST(AddFilm, AddsAToneLayerOnTopAsOneStep)
{
    RastrelGPU gpu(600, 300);
    gpu.addLayer(QStringLiteral("Paint"));
    stroke(gpu, {{0, 0}, {2, 1}}, 1);
    // Emptied so that the set compared below comes from `addFilm` alone, not from the stroke.
    gpu.dirty().clear();
    const qsizetype steps = gpu.history().size();

    gpu.addFilm(FilmEffect::dust);
    ASSERT_EQ(gpu.layers().size(), 2);
    const PixelLayer& layer = gpu.layers().last();
    EXPECT_EQ(gpu.activeID(), layer.id);
    EXPECT_EQ(layer.name, QStringLiteral("Dust"));
    EXPECT_EQ(layer.role, QStringLiteral("tone"));
    EXPECT_EQ(layer.film, FilmEffect::dust);
    // The effect's default strength becomes the layer's opacity, 0.8 for dust.
    EXPECT_EQ(layer.opacity, 0.8f);
    EXPECT_EQ(layer.filmScale, 1.f);
    ASSERT_TRUE(layer.filmSeed);
    EXPECT_GE(*layer.filmSeed, 0);
    EXPECT_LE(*layer.filmSeed, 65535);
    EXPECT_EQ(gpu.history().size(), steps + 1);
    // Just the two stroked tiles are out of date, not the whole 600 × 300 area.
    EXPECT_EQ(gpu.dirty(), (QSet<PixelTile>{{0, 0}, {2, 1}}));

    gpu.undo(false);
    EXPECT_EQ(gpu.layers().size(), 1);
}

struct RefusalCase {
    // Used as the suffix of the generated test name, so it must hold only characters GoogleTest
    // accepts there.
    const char* name;
    std::function<void(RastrelGPU&)> prepare;
};

class AddFilmRefusal : public ::testing::TestWithParam<RefusalCase> { };

TEST_P(AddFilmRefusal, AddsNothingAndRecordsNoStep)
{
    RastrelGPU gpu(256, 256);
    gpu.addLayer(QStringLiteral("Paint"));
    GetParam().prepare(gpu);
    // Counted after `prepare`, which in the first case adds layers of its own.
    const qsizetype layers = gpu.layers().size();
    const qsizetype steps = gpu.history().size();
    gpu.addFilm(FilmEffect::grain);
    EXPECT_EQ(gpu.layers().size(), layers);
    EXPECT_EQ(gpu.history().size(), steps);
}

INSTANTIATE_TEST_SUITE_P(
    While, AddFilmRefusal,
    ::testing::Values(RefusalCase{"at256Layers",
                                  [](RastrelGPU& gpu) {
                                      // The "Paint" layer counts too, so this adds 255 more.
                                      while (gpu.layers().size() < 256)
                                          gpu.addLayer(QStringLiteral("More"));
                                  }},
                      RefusalCase{"duringAStroke", [](RastrelGPU& gpu) { gpu.setPainting(true); }},
                      RefusalCase{
                          "duringAMove",
                          [](RastrelGPU& gpu) {
                              gpu.setMovement(RastrelGPU::Move{gpu.activeID(), nullptr, QPoint(3, 4), {{0, 0}}});
                          }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(AddFilm, TwoGrainFilmsGetTheirOwnSeeds)
{
    // Two draws of 65,536 agree by chance once in 65,536; three pairs all agreeing would be a fault.
    RastrelGPU gpu(256, 256);
    gpu.addLayer(QStringLiteral("Paint"));
    int same = 0;
    for (int i = 0; i < 3; ++i) {
        gpu.addFilm(FilmEffect::grain);
        gpu.addFilm(FilmEffect::grain);
        const qsizetype n = gpu.layers().size();
        // The last two layers are the pair added in this round; the comparison adds 1 when their
        // seeds agree.
        same += gpu.layers()[n - 1].filmSeed == gpu.layers()[n - 2].filmSeed;
    }
    // One or two chance matches are tolerated. With even, independent draws, three matches have a
    // chance of 1 in 2^48.
    EXPECT_LT(same, 3);
}

} // namespace
