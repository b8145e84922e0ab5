// The canvas layers of page guides: a tile's layout guide overlay with its cached engine
// reply, the bleed ring and the fold lines.
#include "canvas/GuideOverlay.h"
#include "canvas/PageEdgeLayers.h"
#include "ForwardingEngine.h"

#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// An engine that counts its guide calls, and fails them once broken.
class GuideEngine : public brevant_test::ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    // Set by a test before its update; from then on requests are still counted but get an empty
    // reply.
    bool broken = false;
    QJsonObject layoutGuides(double width, double height, const QString& raw, double zoom) override
    {
        if (!broken)
            return ForwardingEngine::layoutGuides(width, height, raw, zoom);
        // The base method, which counts the successful requests, is not reached on this path.
        // Without this line calls() would miss the failed ones.
        count("layoutGuides");
        return {}; // what the engine answers when it fails
    }
};

std::unique_ptr<DocumentEngine> emptyEngine()
{
    // The signature needs somewhere to put a failure text; the helper does not look at it.
    std::optional<QString> failure;
    return DocumentEngine::open(QByteArray(), failure);
}

// Pairs a session with the counting engine wrapped around its own. The order of the members
// matters: they are initialised as declared, and guides needs a finished session to wrap.
struct CountingBridge {
    DocumentSession session{emptyEngine()};
    GuideEngine& guides = brevant_test::wrapEngine<GuideEngine>(session);
    // A name that was never counted yields 0, so this can be asked before the first request.
    int calls() const { return guides.calls.value(QStringLiteral("layoutGuides")); }
};

QString settings(const char* text) { return QString::fromLatin1(text); }

// Finds one kind of guide below the overlay's root. A missing layer is recorded as a test failure
// and answered with an empty static layer, so the caller gets a valid reference and the remaining
// checks still run.
const OverlayLayer& kind(const GuideOverlay& overlay, const char* name)
{
    const OverlayLayer* layer = overlay.root().find(QString::fromLatin1(name));
    EXPECT_TRUE(layer) << name;
    static const OverlayLayer none;
    return layer ? *layer : none;
}

// The bounds are in the layer's own coordinates: the zoom is in them, the root's offset is not.
QRectF bounds(const GuideOverlay& overlay, const char* name) { return kind(overlay, name).path().boundingRect(); }

} // namespace

TEST(GuideOverlay, AnEmptyTextHidesTheGuidesWithoutAskingTheEngine)
{
    CountingBridge engine;
    GuideOverlay overlay;
    // The session is there and could answer, so the empty guide text is the only reason for hiding
    // the overlay.
    overlay.update(&engine.session, QString(), QRectF(0, 0, 100, 100), QPointF(5, 5), 1);
    EXPECT_FALSE(overlay.root().visible());
    EXPECT_EQ(engine.calls(), 0);
}

TEST(GuideOverlay, ZoomingWithoutAGridRebuildsThePathsFromTheCachedReply)
{
    CountingBridge engine;
    GuideOverlay overlay;
    const QString raw = settings(R"({"margins": true, "top": 10, "left": 20, "right": 20, "bottom": 10})");
    overlay.update(&engine.session, raw, QRectF(0, 0, 300, 200), QPointF(50, 40), 1);
    EXPECT_EQ(engine.calls(), 1);
    EXPECT_TRUE(overlay.root().visible());
    EXPECT_EQ(overlay.root().offset(), QPointF(50, 40));
    // The margins leave 300 - 20 - 20 = 260 by 200 - 10 - 10 = 180, starting at (20, 10). The
    // offset of (50, 40) sits on the root and does not show up here.
    EXPECT_EQ(bounds(overlay, "margins"), QRectF(20, 10, 260, 180));
    EXPECT_TRUE(kind(overlay, "grid").path().isEmpty());

    overlay.update(&engine.session, raw, QRectF(0, 0, 300, 200), QPointF(50, 40), 3);
    EXPECT_EQ(engine.calls(), 1);
    // The cached rectangle times 3: 20 becomes 60, 10 becomes 30, 260 becomes 780 and 180 becomes
    // 540. The call count above stays at 1, so the scaling needs no new reply.
    EXPECT_EQ(bounds(overlay, "margins"), QRectF(60, 30, 780, 540));

    // A repeated layout at the same zoom writes nothing.
    const int writes = overlay.root().writes();
    overlay.update(&engine.session, raw, QRectF(0, 0, 300, 200), QPointF(50, 40), 3);
    EXPECT_EQ(overlay.root().writes(), writes);
}

TEST(GuideOverlay, AShownGridIsFetchedAgainOnlyWhenItsStrideChanges)
{
    // A 10-unit grid on a 1000 × 800 page: lines at least 5 points apart give a stride of 1
    // at zooms 1 and 0.8, and of 2 at 0.25.
    CountingBridge engine;
    GuideOverlay overlay;
    const QString raw = settings(R"({"grid": true, "gridStep": 10})");
    const QRectF page(0, 0, 1000, 800);
    const struct {
        double zoom;
        int calls;
        double second; // x of the second vertical grid line on screen, relative to the page
    } steps[] = {{1, 1, 10}, {0.8, 1, 8}, {0.25, 2, 5}, {0.25, 2, 5}, {1, 3, 10}};
    for (const auto& step : steps) {
        overlay.update(&engine.session, raw, page, QPointF(), step.zoom);
        EXPECT_EQ(engine.calls(), step.calls) << step.zoom;
        const QPainterPath& grid = kind(overlay, "grid").path();
        // Each grid line takes two path elements, a move and a line. Four elements are needed
        // before element 2, the start of the second line, may be read.
        ASSERT_GT(grid.elementCount(), 3) << step.zoom;
        EXPECT_DOUBLE_EQ(grid.elementAt(2).x, step.second) << step.zoom;
    }
}

TEST(GuideOverlay, APanMovesOnlyTheRootAndASizeChangeFetchesAgain)
{
    CountingBridge engine;
    GuideOverlay overlay;
    const QString raw = settings(R"({"guides": true, "fitMargins": false, "vertical": [100]})");
    overlay.update(&engine.session, raw, QRectF(0, 0, 300, 200), QPointF(0, 0), 2);
    const QPainterPath before = kind(overlay, "guides").path();
    const int writes = overlay.root().writes();
    overlay.update(&engine.session, raw, QRectF(0, 0, 300, 200), QPointF(-70, 35), 2);
    EXPECT_EQ(overlay.root().offset(), QPointF(-70, 35));
    // The one write is the root's new offset. A rebuilt path would add to the count.
    EXPECT_EQ(overlay.root().writes(), writes + 1);
    EXPECT_EQ(kind(overlay, "guides").path(), before);
    EXPECT_EQ(engine.calls(), 1);

    // The page's place on the canvas is no part of the cache; its size is.
    overlay.update(&engine.session, raw, QRectF(400, 0, 300, 200), QPointF(-70, 35), 2);
    EXPECT_EQ(engine.calls(), 1);
    overlay.update(&engine.session, raw, QRectF(400, 0, 300, 250), QPointF(-70, 35), 2);
    EXPECT_EQ(engine.calls(), 2);
    // The guide runs over the full height of the page: 250 units at zoom 2 make 500 points.
    EXPECT_EQ(bounds(overlay, "guides").height(), 500);
}

TEST(GuideOverlay, HidingKeepsTheCacheSoShowingAgainNeedsNoEngineCall)
{
    CountingBridge engine;
    GuideOverlay overlay;
    const QString raw = settings(R"({"margins": true, "top": 5})");
    overlay.update(&engine.session, raw, QRectF(0, 0, 100, 100), QPointF(), 1);
    // Both ways of hiding are tried in turn, a missing session and then an empty text. Neither may
    // drop the reply fetched by the first update, which the last update shows again.
    overlay.update(nullptr, raw, QRectF(0, 0, 100, 100), QPointF(), 1);
    EXPECT_FALSE(overlay.root().visible());
    overlay.update(&engine.session, QString(), QRectF(0, 0, 100, 100), QPointF(), 1);
    EXPECT_FALSE(overlay.root().visible());
    overlay.update(&engine.session, raw, QRectF(0, 0, 100, 100), QPointF(), 1);
    EXPECT_TRUE(overlay.root().visible());
    EXPECT_EQ(engine.calls(), 1);
    // The kinds are stacked grid, margins, guides, each in its colour and width.
    ASSERT_EQ(overlay.root().children().size(), 3U);
    EXPECT_EQ(overlay.root().children()[0]->name(), u"grid");
    EXPECT_EQ(overlay.root().children()[2]->name(), u"guides");
}

TEST(GuideOverlay, AFailingEngineDrawsNothing)
{
    CountingBridge engine;
    // Must be set before the first update, or the overlay would already hold a good reply for
    // these settings.
    engine.guides.broken = true;
    GuideOverlay overlay;
    overlay.update(&engine.session, settings(R"({"margins": true, "top": 5})"), QRectF(0, 0, 100, 100), QPointF(), 1);
    for (const char* name : {"grid", "margins", "guides"})
        EXPECT_TRUE(kind(overlay, name).path().isEmpty()) << name;
}

namespace {

// Text that is not a JSON object gives an empty object rather than an error, so a typing mistake
// in a case would look like a node without properties.
QJsonObject node(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

} // namespace

TEST(BackgroundBleedLayer, TheRingLiesBetweenPageAndBleedEdgeFilledOnlyFromAFlatBackground)
{
    const QJsonObject page = node(R"({"kind": "page", "width": 420, "height": 594, "bleed": 6})");
    const char* const white = R"({"isPageBackground": true, "fill": "#FFFFFF", "opacity": 0.5})";
    OverlayLayer layer;
    BackgroundBleedLayer::update(layer, page, node(white), true, QPointF(100, 50), 1);
    ASSERT_TRUE(layer.visible());
    // The page covers (100, 50) to (520, 644) on screen, and a bleed of 6 moves each side outwards
    // to (94, 44) and (526, 650).
    EXPECT_EQ(layer.path().boundingRect(), QRectF(QPointF(94, 44), QPointF(526, 650)));
    // The path holds the page's rectangle inside the bleed's. The odd-even rule leaves the inner
    // one empty, so the page itself is not painted over.
    EXPECT_EQ(layer.path().fillRule(), Qt::OddEvenFill);
    EXPECT_TRUE(layer.path().contains(QPointF(96, 300)));
    EXPECT_FALSE(layer.path().contains(QPointF(300, 300)));
    // An invalid colour means no stroke, so the ring is fill only.
    EXPECT_FALSE(layer.strokeColour().isValid());

    const struct {
        const char* paint;
        bool filled;
    } fills[] = {
        {white, true},
        {R"({"isPageBackground": 1, "fill": "#102030", "fillEnabled": true})", true},
        {R"({"isPageBackground": true, "fill": "#102030", "gradientType": "linear"})", false},
        {R"({"isPageBackground": true, "fill": "#102030", "fillEnabled": false})", false},
        {R"({"isPageBackground": true, "fill": "#102030", "hidden": true})", false},
        {R"({"fill": "#102030"})", false},
        {R"({})", false},
    };
    // The ring stays visible in each case and only its fill differs, so the check has to be made
    // on painted pixels. x = 97 lies in the ring between 94 and 100, while (300, 300) lies on the
    // page and must stay clear.
    for (const auto& c : fills) {
        OverlayLayer ring;
        BackgroundBleedLayer::update(ring, page, node(c.paint), true, QPointF(100, 50), 1);
        EXPECT_TRUE(ring.visible()) << c.paint;
        QImage image(700, 700, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ring.paint(painter);
        // The painter has to let go of the image before its pixels are read.
        painter.end();
        EXPECT_EQ(qAlpha(image.pixel(97, 300)) > 0, c.filled) << c.paint;
        EXPECT_EQ(qAlpha(image.pixel(300, 300)), 0) << c.paint;
    }
    QImage half(700, 700, QImage::Format_ARGB32);
    half.fill(Qt::transparent);
    QPainter painter(&half);
    layer.paint(painter);
    painter.end();
    // An opacity of 0.5 on an opaque white gives 0.5 × 255 = 127.5, hence 128 with a tolerance of
    // 1.
    EXPECT_NEAR(qAlpha(half.pixel(97, 300)), 128, 1);

    // No bleed, a missing bleed and the caller's flag each hide the layer altogether, unlike a
    // background that merely gives no fill.
    const struct {
        const char* page;
        bool shown;
    } hidden[] = {{R"({"width": 420, "height": 594, "bleed": 0})", true},
                  {R"({"width": 420, "height": 594})", true},
                  {R"({"width": 420, "height": 594, "bleed": 6})", false}};
    for (const auto& c : hidden) {
        OverlayLayer ring;
        BackgroundBleedLayer::update(ring, node(c.page), node(white), c.shown, QPointF(), 1);
        EXPECT_FALSE(ring.visible()) << c.page;
    }
}

TEST(FoldGuideLayer, FoldsAreVerticalLinesAtFractionsOfTheWidth)
{
    // A fold at fraction f lands at 20 + f × 400 × 0.5, so 0.5 gives 120 and 0.25 gives 70.
    // Fractions on or beyond the page's edges are dropped. Reading ends after twelve folds: eleven
    // at 0.1 and the one at 0.5 remain, while 0.6 and 0.7 are lost. One entry that is not a
    // number, an object instead of a list or broken JSON discards the whole text.
    const struct {
        const char* folds;
        QList<double> xs;
    } cases[] = {
        {"[0.5]", {120}},
        {"[0, 0.25, 0.75, 1]", {70, 170}},
        {"[-1, 1.5, 0.5]", {120}},
        {"[0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.5,0.6,0.7]", QList<double>(11, 40) << 120},
        {"[0.5, \"0.25\"]", {}},
        {"{\"0\": 0.5}", {}},
        {"[0.5", {}},
    };
    const QJsonObject base = node(R"({"width": 400, "height": 300})");
    for (const auto& c : cases) {
        QJsonObject page = base;
        page.insert(QStringLiteral("foldGuides"), QString::fromLatin1(c.folds));
        FoldGuideLayer folds;
        OverlayLayer layer;
        folds.update(layer, page, QPointF(20, 10), 0.5, false);
        // The layer is shown even when no fold could be read from the text; its path is then
        // empty.
        EXPECT_TRUE(layer.visible()) << c.folds;
        QList<double> xs;
        const QPainterPath& path = layer.path();
        // Two path elements make one fold, its top and its bottom. The bottom lies at 10 + 300 ×
        // 0.5 = 160.
        for (int i = 0; i + 1 < path.elementCount(); i += 2) {
            xs.append(path.elementAt(i).x);
            EXPECT_EQ(path.elementAt(i).y, 10) << c.folds;
            EXPECT_EQ(path.elementAt(i + 1).x, path.elementAt(i).x) << c.folds;
            EXPECT_EQ(path.elementAt(i + 1).y, 160) << c.folds;
        }
        EXPECT_EQ(xs, c.xs) << c.folds;
    }
}

TEST(FoldGuideLayer, HiddenOrWithoutFoldsTheLayerIsHiddenAndTheTextIsKept)
{
    FoldGuideLayer folds;
    OverlayLayer layer;
    const QJsonObject page = node(R"({"width": 400, "height": 300, "foldGuides": "[0.5]"})");
    // The last argument hides the folds although the page has one; the next call with false brings
    // them back.
    folds.update(layer, page, QPointF(), 1, true);
    EXPECT_FALSE(layer.visible());
    folds.update(layer, page, QPointF(), 1, false);
    EXPECT_TRUE(layer.visible());
    // The positions are kept as fractions of the width, free of zoom and offset.
    EXPECT_EQ(folds.positions(), QList<double>{0.5});
    EXPECT_EQ(layer.strokeColour(), QColor::fromRgbF(0.05F, 0.57F, 0.8F, 0.9F));
    folds.update(layer, node(R"({"width": 400, "height": 300})"), QPointF(), 1, false);
    EXPECT_FALSE(layer.visible());
}
