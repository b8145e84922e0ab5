/*
 * Checks brush stroke previews from the cache key through rendering and caching to the widget that
 * shows them. The fixture tests work on process-wide state, namely a cache, a renderer hook and an
 * engine factory, so that state is reset around each of them. Rendering is tested directly, or
 * through the asynchronous queue by way of fetch(), which needs a running event loop. The widget
 * tests put a fake requester in place of the queue and answer by hand, which lets them choose the
 * order of the answers. Images are mostly compared by exact equality or by their total alpha.
 */
#include "brushes/BrushEngine.h"
#include "brushes/BrushPreviewRenderer.h"
#include "brushes/BrushStrokePreview.h"
#include "brushes/VectorBrush.h"
#include "core/BrevantError.h"
#include "raster/RastrelGPU.h"
#include "vector/GeosPeer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QPalette>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

using namespace brevant;
namespace Preview = BrushPreviewRenderer;

namespace {

// The digest part that both keys must carry when the brush cannot be encoded; the form prefix goes
// in front of it.
const QString emptyDigest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

// The byte count must match width times height, here 2 x 2 = 4. A tip with fewer bytes is what the
// unpaintable brush test uses.
BrushTip tip(char fill) { return BrushTip{2, 2, QByteArray(4, fill)}; }

// A brush with all three tips.
BrushSettings tipped(char fill)
{
    // Two brushes made here with different fills differ in tip bytes and in nothing else, which is
    // what the key test relies on.
    BrushSettings brush = BrushSettings::studioInk();
    brush.tip = tip(fill);
    BrushDynamics dynamics;
    dynamics.texture = BrushDynamics::Texture{};
    dynamics.texture->tip = tip(fill);
    dynamics.dual = BrushDynamics::Dual{};
    dynamics.dual->tip = tip(fill);
    brush.dynamics = dynamics;
    return brush;
}

// Looks up a built-in brush by id in one of the two preset lists. An unknown id fails the test but
// still returns a usable brush, so the caller runs on to its end.
BrushSettings preset(const QString& id, bool vector)
{
    for (const BrushSettings& brush : vector ? BrushSettings::vectorPresets() : BrushSettings::presets())
        if (brush.id == id)
            return brush;
    ADD_FAILURE() << id.toStdString();
    return BrushSettings::studioInk();
}

// The preview through the queue, waiting for the answer on the main thread.
std::optional<QImage> fetch(const BrushSettings& brush, bool vector)
{
    // The answer has two levels. An empty optional means no answer came in time, while a null
    // QImage inside it means the render was answered but failed. Callers test the two separately.
    QObject receiver;
    std::optional<QImage> answer;
    Preview::image(brush, vector, &receiver, [&](QImage image) { answer = std::move(image); });
    // qWaitFor processes events while it waits, so an answer posted to this thread can arrive. A
    // plain blocking wait would hold it back until the 20 second limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
    return answer;
}

// Total coverage in units of fully opaque pixels: alphas of 255 and 51 give 306 / 255 = 1.2. It
// reads the fourth byte of each pixel, so the image must have four bytes per pixel with alpha last
// in memory. That holds for RGBA8888, and for ARGB32 on little-endian machines.
double alphaSum(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            sum += row[x * 4 + 3];
    }
    return sum / 255;
}

// The hooks installed by the tests capture local counters by reference. TearDown replaces them
// with empty functions, also after a failed assertion, so no later test calls into variables that
// are gone. An empty function brings back the default behaviour.
class BrushPreview : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerBrushEngine(); }
    void SetUp() override { Preview::clearCache(); }
    void TearDown() override
    {
        Preview::setRenderer({});
        Preview::setEngineFactory({});
        Preview::clearCache();
    }
};

} // namespace

TEST_F(BrushPreview, KeysSeparateFormsAndNamesButNotTipBytes)
{
    const BrushSettings ink = BrushSettings::studioInk();
    const QString vectorKey = Preview::key(ink, true);
    EXPECT_TRUE(vectorKey.startsWith(QLatin1String("vector")));
    // Six letters of "vector" plus the 64 hex digits of a SHA-256 digest. The pixel prefix has
    // five letters, hence mid(5) below: both forms share one digest and the prefix alone keeps
    // them apart.
    EXPECT_EQ(vectorKey.size(), 6 + 64);
    EXPECT_EQ(vectorKey.mid(6), vectorKey.mid(6).toLower());
    EXPECT_EQ(Preview::key(ink, false).mid(5), vectorKey.mid(6));
    EXPECT_NE(Preview::key(ink, false), vectorKey);

    BrushSettings renamed = ink;
    renamed.name = QStringLiteral("Studio Ink 2");
    EXPECT_NE(Preview::key(renamed, true), vectorKey);

    // The digest is of the compact JSON of the brush.
    const QByteArray json = QJsonDocument(brushJson(ink)).toJson(QJsonDocument::Compact);
    EXPECT_EQ(vectorKey.mid(6),
              QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex()));

    // Each tip counts only by its size, never its bytes.
    EXPECT_EQ(Preview::key(tipped('\x10'), false), Preview::key(tipped('\x7f'), false));
    // Changes the bytes of one tip alone. fill() keeps the array's length, so the size that counts
    // for the key stays the same.
    BrushSettings textureOnly = tipped('\x10');
    textureOnly.dynamics->texture->tip.alpha.fill('\x55');
    EXPECT_EQ(Preview::key(textureOnly, false), Preview::key(tipped('\x10'), false));
    // The opposite case: the bytes stay and the stated width goes from 2 to 4, which must give a
    // new key.
    BrushSettings wider = tipped('\x10');
    wider.dynamics->dual->tip->width = 4;
    EXPECT_NE(Preview::key(wider, false), Preview::key(tipped('\x10'), false));
}

// JSON has no number for NaN, so this size cannot be written out. The key must still be well
// formed, with its form prefix and a fixed digest.
TEST_F(BrushPreview, AnUnencodableBrushHashesEmptyData)
{
    BrushSettings broken = BrushSettings::studioInk();
    broken.size = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Preview::key(broken, true), QStringLiteral("vector") + emptyDigest);
    EXPECT_EQ(Preview::key(broken, false), QStringLiteral("pixel") + emptyDigest);
}

// The expected range is 16 to 46. Each case pairs a size outside it with the bound it should land
// on, so 4 and -3 must paint exactly like 16, and 80 and 1e9 exactly like 46.
TEST_F(BrushPreview, SizesAreClampedBeforePainting)
{
    RastrelGPU& engine = *Preview::makeEngine().release();
    // Takes over the engine that release() gave up, so it is freed when the test ends, while the
    // lambda below works with a plain reference.
    const std::unique_ptr<RastrelGPU> owner(&engine);
    struct Case {
        double size, same;
    };
    for (const Case c : {Case{4, 16}, Case{80, 46}, Case{-3, 16}, Case{1e9, 46}}) {
        for (const bool vector : {true, false}) {
            BrushSettings brush = preset(QStringLiteral("ink"), vector);
            brush.size = c.size;
            BrushSettings bound = brush;
            bound.size = c.same;
            const auto render = [&](const BrushSettings& b) {
                return vector ? Preview::renderVector(b) : Preview::renderPixel(b, engine);
            };
            const std::optional<QImage> a = render(brush), b = render(bound);
            ASSERT_TRUE(a && b) << c.size;
            // Two blank images would also be equal, so some paint is required before the
            // comparison counts.
            EXPECT_GT(alphaSum(*a), 100) << c.size;
            EXPECT_EQ(*a, *b) << c.size << (vector ? " vector" : " pixel");
        }
    }
    // 16 and 46 really differ, so the equalities above say something.
    BrushSettings small = preset(QStringLiteral("ink"), true), large = small;
    small.size = 16;
    large.size = 46;
    // Asks for at least half again as much coverage, well below the 46 / 16 = 2.875 ratio of the
    // sizes.
    EXPECT_LT(alphaSum(*Preview::renderVector(small)) * 1.5, alphaSum(*Preview::renderVector(large)));
}

TEST_F(BrushPreview, InkCoverageMatchesTheOutlineArea)
{
    // GEOS measures the non-zero region of the outline independently of the rasteriser.
    const GeosPeer geos;
    for (const QString& id : {QStringLiteral("ink"), QStringLiteral("marker"), QStringLiteral("calligraphy")}) {
        // The outline and the rendered image both start from this prepared brush, so their stroke
        // sizes agree.
        const BrushSettings brush = Preview::previewBrush(preset(id, true));
        const QList<BrushSample>& samples = Preview::sampleStroke();
        const QPainterPath centre = VectorSubpath::path({VectorBrush::centerline(samples, brush)});
        const QPainterPath outline =
            VectorSubpath::path(VectorBrush::render(centre, brush, VectorBrush::profile(samples), 0));
        double area = 0;
        // The temporary region lives until the end of this statement, long enough for the call. If
        // GEOS fails, the area stays 0 and the check for more than 500 below stops the test.
        GEOSArea_r(geos.context(), geos.region(outline, Qt::WindingFill, 0.1).get(), &area);
        const std::optional<QImage> image = Preview::renderVector(brush);
        ASSERT_TRUE(image);
        // alphaSum weighs pixels by their alpha, so the geometric area has to be scaled by
        // opacity. An area of 4000 at opacity 0.5 should give about 2000, and the 3% tolerance
        // then allows 60 either way.
        const double expected = area * brush.opacity.value_or(1);
        ASSERT_GT(expected, 500) << id.toStdString();
        EXPECT_NEAR(alphaSum(*image), expected, expected * 0.03) << id.toStdString();
        EXPECT_EQ(image->format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(image->size(), QSize(360, 120));
    }
    // The ink is painted in the brush colour.
    BrushSettings ink = preset(QStringLiteral("ink"), true);
    ink.color = QStringLiteral("#263D35");
    ink.opacity.reset();
    const QImage image = *Preview::renderVector(ink);
    // The centre of the 360 x 120 canvas, which the stroke has to cross. Full alpha matters here
    // because the colour of a half-covered premultiplied pixel could come back rounded.
    // QColor::name() writes lower case, hence the different spelling below.
    const QColor middle = image.pixelColor(180, 60);
    EXPECT_EQ(middle.alpha(), 255);
    EXPECT_EQ(middle.name(), QStringLiteral("#263d35"));
}

// Paints neighbouring presets in turn on one shared engine and compares the second with the same
// brush on a fresh engine. Any paint or brush state left by the first would show as a pixel
// difference. The active layer and the undo history must also be empty after each pair.
TEST_F(BrushPreview, PixelPreviewsLeaveNoPaintBehind)
{
    const QList<BrushSettings> brushes = BrushSettings::presets();
    ASSERT_GE(brushes.size(), 2);
    const std::unique_ptr<RastrelGPU> shared = Preview::makeEngine();
    for (qsizetype i = 0; i + 1 < brushes.size(); ++i) {
        const BrushSettings first = brushes[i], second = brushes[i + 1];
        ASSERT_TRUE(Preview::renderPixel(first, *shared));
        const std::optional<QImage> after = Preview::renderPixel(second, *shared);
        const std::unique_ptr<RastrelGPU> fresh = Preview::makeEngine();
        const std::optional<QImage> alone = Preview::renderPixel(second, *fresh);
        ASSERT_TRUE(after && alone);
        EXPECT_GT(alphaSum(*alone), 100) << second.id.toStdString();
        EXPECT_EQ(*after, *alone) << first.id.toStdString() << " then " << second.id.toStdString();
        EXPECT_TRUE(shared->layer(shared->activeID())->tiles.isEmpty());
        EXPECT_TRUE(shared->history().isEmpty());
    }
}

TEST_F(BrushPreview, AnUnpaintableBrushGivesNoPixelPreviewAndKeepsTheEngineClean)
{
    const std::unique_ptr<RastrelGPU> engine = Preview::makeEngine();
    BrushSettings broken = BrushSettings::studioInk();
    // The stated size needs 9 alpha bytes and gets 2.
    broken.tip = BrushTip{3, 3, QByteArray(2, '\xff')}; // too few bytes for its size
    EXPECT_FALSE(Preview::renderPixel(broken, *engine));
    // A good brush on the same engine must match a fresh engine's result, which shows that the
    // failed attempt left nothing that alters later strokes.
    const std::optional<QImage> ink = Preview::renderPixel(BrushSettings::studioInk(), *engine);
    const std::unique_ptr<RastrelGPU> fresh = Preview::makeEngine();
    ASSERT_TRUE(ink);
    EXPECT_EQ(*ink, *Preview::renderPixel(BrushSettings::studioInk(), *fresh));
}

TEST_F(BrushPreview, WithoutAnEngineOnlyPixelPreviewsFail)
{
    int attempts = 0;
    Preview::setEngineFactory([&]() -> std::unique_ptr<RastrelGPU> {
        ++attempts;
        throw BrevantError(RastrelGPU::budgetMessage);
    });
    // The optional must hold a value although the factory throws: the failure reaches the receiver
    // as a null image instead of leaving it waiting.
    const std::optional<QImage> pixel = fetch(BrushSettings::studioInk(), false);
    ASSERT_TRUE(pixel);
    EXPECT_TRUE(pixel->isNull());
    const std::optional<QImage> vector = fetch(BrushSettings::studioInk(), true);
    ASSERT_TRUE(vector);
    EXPECT_FALSE(vector->isNull());
    // Nothing was stored for the failure, and the next pixel preview tries again.
    EXPECT_FALSE(Preview::cached(Preview::key(BrushSettings::studioInk(), false)));
    fetch(BrushSettings::studioInk(), false);
    // Two pixel requests and one vector request have run, so a count of 2 also shows that the
    // vector preview did not ask for an engine.
    EXPECT_EQ(attempts, 2);

    Preview::setEngineFactory({});
    const std::optional<QImage> recovered = fetch(BrushSettings::studioInk(), false);
    ASSERT_TRUE(recovered);
    EXPECT_FALSE(recovered->isNull());
}

TEST_F(BrushPreview, TheCacheRendersEachKeyOnceAndEmptiesWhenFull)
{
    // Atomic because the renderer is called through the queue and not directly by the test.
    std::atomic<int> renders = 0;
    Preview::setRenderer([&](const BrushSettings& brush, bool) -> std::optional<QImage> {
        ++renders;
        if (brush.name == QLatin1String("fails"))
            return std::nullopt;
        QImage image(4, 4, QImage::Format_RGBA8888_Premultiplied);
        image.fill(QColor(brush.name.toInt() % 256, 0, 0));
        return image;
    });
    // The name is part of the key, so each number gives a separate cache entry.
    const auto named = [](int n) {
        BrushSettings brush = BrushSettings::studioInk();
        brush.name = QString::number(n);
        return brush;
    };
    const QImage first = *fetch(named(1), true);
    EXPECT_EQ(*fetch(named(1), true), first);
    EXPECT_EQ(renders, 1);
    fetch(named(1), false); // the other form is another key
    EXPECT_EQ(renders, 2);

    // The count goes from 2 to 4 over the two failing requests, while the cache stays at the two
    // entries for brush 1, one per form.
    BrushSettings fails = BrushSettings::studioInk();
    fails.name = QStringLiteral("fails");
    EXPECT_TRUE(fetch(fails, true)->isNull());
    EXPECT_EQ(Preview::cacheSize(), 2);
    EXPECT_TRUE(fetch(fails, true)->isNull());
    EXPECT_EQ(renders, 4); // a failure is tried again

    // Adds 94 entries to the 2 already there, which fills the cache to 96. The next new key
    // empties it and is then stored alone, so the size drops to 1 and brush 1 is no longer found.
    for (int n = 2; n <= 95; ++n)
        fetch(named(n), true);
    EXPECT_EQ(Preview::cacheSize(), 96);
    const std::optional<QImage> last = fetch(named(97), true);
    ASSERT_TRUE(last && !last->isNull());
    EXPECT_EQ(Preview::cacheSize(), 1);
    EXPECT_TRUE(Preview::cached(Preview::key(named(97), true)));
    EXPECT_FALSE(Preview::cached(Preview::key(named(1), true)));
}

TEST_F(BrushPreview, AnswersReachOnlyLiveReceivers)
{
    bool delivered = false;
    {
        // Dies at the end of this block, before the event loop has run to deliver anything.
        QObject receiver;
        Preview::image(BrushSettings::studioInk(), true, &receiver, [&](QImage) { delivered = true; });
    }
    Preview::cacheSize(); // the job has run
    // Gives a wrongly posted answer the chance to arrive. Without it the check below would pass
    // whatever the queue did.
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

namespace {

// Holds every request until the test answers it.
struct HeldRequests {
    struct Request {
        BrushSettings brush;
        bool vector;
        std::function<void(QImage)> done;
    };
    QList<Request> requests;
    // The lambda keeps a pointer to this object, so the object must stay in place and outlive the
    // view. The tests declare it before the view for that reason. The receiver argument is
    // ignored, so the test itself must answer while the view still exists.
    BrushStrokePreview::Requester requester()
    {
        return [this](const BrushSettings& brush, bool vector, QObject*, std::function<void(QImage)> done) {
            requests.append({brush, vector, std::move(done)});
        };
    }
};

// Has the size of a real preview, and the red value tells one answer from another.
QImage solid(int red)
{
    QImage image(360, 120, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(red, 0, 0));
    return image;
}

QPalette paletteOf(QColor window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

TEST(BrushStrokePreview, ShowsOnlyTheAnswerForTheCurrentKey)
{
    HeldRequests held;
    BrushStrokePreview view(BrushSettings::studioInk(), true, false, false, nullptr, held.requester());
    view.setPalette(paletteOf(Qt::white));
    ASSERT_EQ(held.requests.size(), 1);
    EXPECT_EQ(held.requests[0].brush.color, BrushStrokePreview::lightInk);
    EXPECT_TRUE(held.requests[0].vector);

    BrushSettings marker = preset(QStringLiteral("marker"), true);
    view.setBrush(marker);
    ASSERT_EQ(held.requests.size(), 2);
    EXPECT_EQ(view.requestedKey(), Preview::key(view.shown(), true));
    // The same brush again asks nothing.
    view.setBrush(marker);
    EXPECT_EQ(held.requests.size(), 2);

    // The newer request is answered first, then the older one, whose key no longer matches what
    // the view wants.
    held.requests[1].done(solid(2));
    EXPECT_EQ(view.image(), solid(2));
    held.requests[0].done(solid(1)); // late answer for the old brush
    EXPECT_EQ(view.image(), solid(2));

    // The old image stays until the new answer comes.
    view.setVector(false);
    ASSERT_EQ(held.requests.size(), 3);
    EXPECT_FALSE(held.requests[2].vector);
    EXPECT_EQ(view.image(), solid(2));
    held.requests[2].done(solid(3));
    EXPECT_EQ(view.image(), solid(3));

    // A failed answer takes the image away again.
    view.setBrush(BrushSettings::studioInk());
    held.requests.last().done(QImage());
    EXPECT_TRUE(view.image().isNull());
}

TEST(BrushStrokePreview, ADarkPaletteAsksAgainWithTheLightInk)
{
    HeldRequests held;
    BrushStrokePreview view(BrushSettings::studioInk(), false, false, false, nullptr, held.requester());
    view.setPalette(paletteOf(Qt::white));
    const qsizetype before = held.requests.size();
    held.requests.last().done(solid(1));
    view.setPalette(paletteOf(QColor(30, 30, 30)));
    ASSERT_EQ(held.requests.size(), before + 1);
    EXPECT_EQ(held.requests.last().brush.color, BrushStrokePreview::darkInk);
    EXPECT_EQ(view.image(), solid(1));
    // Lightness 127 is dark, 128 light.
    view.setPalette(paletteOf(QColor::fromHsl(0, 0, 128)));
    EXPECT_EQ(held.requests.last().brush.color, BrushStrokePreview::lightInk);
    view.setPalette(paletteOf(QColor::fromHsl(0, 0, 127)));
    EXPECT_EQ(held.requests.last().brush.color, BrushStrokePreview::darkInk);
}

TEST(BrushStrokePreview, TheToolbarFormDrawsEveryBrushAtOneSizeAndFullOpacity)
{
    QList<BrushSettings> brushes = BrushSettings::presets() + BrushSettings::vectorPresets();
    BrushSettings faint = BrushSettings::studioInk();
    faint.opacity = 0.2;
    faint.size = 3;
    faint.color = QStringLiteral("#FF0000");
    brushes.append(faint);
    for (const BrushSettings& brush : brushes) {
        HeldRequests held;
        BrushStrokePreview view(brush, true, true, false, nullptr, held.requester());
        ASSERT_EQ(held.requests.size(), 1);
        const BrushSettings shown = held.requests[0].brush;
        EXPECT_EQ(shown.size, 32) << brush.id.toStdString();
        EXPECT_EQ(shown.opacity, 1.0) << brush.id.toStdString();
        // No palette is set here, so the ink depends on the surrounding one and either is
        // accepted.
        EXPECT_TRUE(shown.color == BrushStrokePreview::lightInk || shown.color == BrushStrokePreview::darkInk);
        // Changes three fields of a copy and compares whole brushes, so a change to any other
        // compared field would fail too.
        BrushSettings expected = brush;
        expected.size = 32;
        expected.opacity = 1;
        expected.color = shown.color;
        EXPECT_EQ(shown, expected);
    }
    // Outside the toolbar the brush keeps its own size and opacity, never its colour.
    HeldRequests held;
    BrushStrokePreview row(faint, true, false, true, nullptr, held.requester());
    EXPECT_EQ(held.requests[0].brush.size, 3);
    EXPECT_EQ(held.requests[0].brush.opacity, 0.2);
    EXPECT_NE(held.requests[0].brush.color, faint.color);
}

TEST(BrushStrokePreview, PlaceholdersAndHeightsPerForm)
{
    struct Case {
        bool toolbar, compact;
        int height;
        bool spins;
    };
    for (const Case c : {Case{true, false, 28, false}, Case{false, true, 42, true}, Case{false, false, 60, true}}) {
        HeldRequests held;
        BrushStrokePreview view(BrushSettings::studioInk(), true, c.toolbar, c.compact, nullptr, held.requester());
        view.resize(180, view.height());
        view.show();
        EXPECT_EQ(view.height(), c.height);
        EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(view.accessibleName().isEmpty());
        EXPECT_EQ(view.spinning(), c.spins);
        // The placeholder draws something in the middle.
        QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        // Empty render flags leave out the window background. The image stays transparent where
        // the view paints nothing, so the alpha checks measure the view's own drawing.
        view.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_GT(alphaSum(shot), 5) << c.height;
        view.setReduceMotion(true);
        EXPECT_FALSE(view.spinning());
        view.setReduceMotion(false);
        EXPECT_EQ(view.spinning(), c.spins);
        held.requests[0].done(solid(200));
        EXPECT_FALSE(view.spinning());
        shot.fill(Qt::transparent);
        view.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
        // The image is fitted into the view's height, centred: three times as wide as high.
        const int fittedWidth = c.height * 3;
        EXPECT_EQ(shot.pixelColor(90, c.height / 2).red(), 200) << c.height;
        EXPECT_EQ(shot.pixelColor(90 - fittedWidth / 2 + 2, c.height / 2).red(), 200) << c.height;
        if (fittedWidth < 180) {
            EXPECT_EQ(shot.pixelColor(90 - fittedWidth / 2 - 2, c.height / 2).alpha(), 0) << c.height;
        }
    }
}

TEST_F(BrushPreview, WritesThePresetPreviews)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/brush-previews");
    ASSERT_TRUE(QDir().mkpath(folder));
    // An ASSERT in this lambda leaves the lambda alone: a failing brush ends its own list, but the
    // other list and the preset counts are still checked.
    const auto write = [&](const QList<BrushSettings>& brushes, bool vector) {
        for (BrushSettings brush : brushes) {
            brush.color = BrushStrokePreview::lightInk;
            const std::optional<QImage> image = fetch(brush, vector);
            ASSERT_TRUE(image && !image->isNull()) << brush.id.toStdString();
            EXPECT_GT(alphaSum(*image), 100) << brush.id.toStdString();
            // Nothing lies outside the canvas: the stroke keeps off the left and right edges.
            EXPECT_EQ(image->pixelColor(2, 60).alpha(), 0) << brush.id.toStdString();
            ASSERT_TRUE(image->save(folder + (vector ? QStringLiteral("/vector-") : QStringLiteral("/pixel-"))
                                    + brush.id + QStringLiteral(".png")));
        }
    };
    write(BrushSettings::vectorPresets(), true);
    write(BrushSettings::presets(), false);
    EXPECT_EQ(BrushSettings::vectorPresets().size(), 8);
    EXPECT_EQ(BrushSettings::presets().size(), 4);
}
