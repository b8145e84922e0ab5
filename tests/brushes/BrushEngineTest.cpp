/*
 * Sends the same two samples through a BrushDabSampler and through a PaintStroke on a 256 × 256
 * RastrelGPU, then reads pixels back to show that the stroke paints where the sampler puts its
 * dabs. The engine is registered before the stroke begins, and the dab service is cleared at the
 * end because it is shared state that outlives the test.
 */
#include "brushes/BrushDabSampler.h"
#include "brushes/BrushEngine.h"
#include "raster/PaintStroke.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;

namespace {

int alphaAt(RastrelGPU& gpu, double x, double y)
{
    const int px = int(std::floor(x)), py = int(std::floor(y));
    // Division and remainder round towards zero, so x and y must not be negative. A tile that is
    // not there counts as transparent.
    const TileRef tile = gpu.layer(gpu.activeID())->tiles.value(PixelTile{px / 256, py / 256});
    return tile ? tile->bits()[((py % 256) * 256 + px % 256) * 4 + 3] : 0;
}

BrushSample at(double x, double y, double pressure)
{
    BrushSample sample;
    sample.point = QPointF(x, y);
    sample.pressure = pressure;
    return sample;
}

} // namespace

TEST(BrushEngine, RasterStrokesPaintAtTheSamplersSpacing)
{
    registerBrushEngine();
    // A small, widely spaced brush at half pressure: its dabs are 2.62 wide and, following
    // their size, 13.1 apart, where plain dabs would fall every 20.
    BrushSettings brush = BrushSettings::studioInk();
    brush.size = 4;
    brush.spacing = 5;
    brush.color = QStringLiteral("#FF0000");
    const QList<BrushSample> samples{at(10, 50.5, 0.5), at(130, 50.5, 0.5)};

    BrushDabSampler reference(brush, 0);
    QList<BrushDab> expected;
    for (const BrushSample& sample : samples)
        expected.append(reference.push(sample));
    // The samples lie 120 apart, and 120 ÷ 13.1 is 9.2: nine steps after the first dab make ten.
    ASSERT_EQ(expected.size(), 10);
    ASSERT_NEAR(expected[1].x - expected[0].x, 13.1, 0.01);

    RastrelGPU gpu(256, 256);
    gpu.addLayer(QStringLiteral("Paint"));
    PaintStroke stroke(gpu);
    stroke.begin(brush, false, false, SmudgeMode::pull, {}, nullptr, PaintSymmetry::none, false);
    EXPECT_EQ(stroke.effects(), brush.fx());
    EXPECT_TRUE(stroke.samples(samples).isEmpty());
    stroke.end(false);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_GT(alphaAt(gpu, expected[i].x, 50.5), 200) << "dab " << i;
        if (i > 0) {
            // The midpoint is about 6.5 from both dabs, far beyond their half width of 1.31.
            EXPECT_EQ(alphaAt(gpu, (expected[i].x + expected[i - 1].x) / 2, 50.5), 0) << "between " << i;
        }
    }
    // The red of the brush, straight from its colour text.
    const TileRef tile = gpu.layer(gpu.activeID())->tiles.value(PixelTile{0, 0});
    ASSERT_TRUE(tile);
    const uchar* pixel = tile->bits() + (50 * 256 + int(expected[0].x)) * 4;
    EXPECT_GT(pixel[0], 200);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
    RasterServices::setBrushDabs(nullptr);
}
