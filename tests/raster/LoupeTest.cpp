// The eyedropper's picks: the hex text of a pixel, the painting read first and the layout
// behind it where the painting is transparent, the stacking rule that hides the image and what
// lies above it, the sampler's one cached area, the loupe's placement, its loads and its
// picture.
#include "PictureCompare.h"
#include "raster/PaintLayoutSampler.h"
#include "raster/PaintLoupeView.h"
#include "raster/PaintPick.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// The painting in these tests is one tile in size, 256 by 256, so a single imported image fills
// it.
constexpr int S = TileBuffer::side;

std::array<uchar, 4> centre(const PaintLoupePixels& block)
{
    // A block is 9 × 9 pixels of 4 bytes, 36 bytes a row. The middle pixel is row 4, column 4: 4 ×
    // 36 + 4 × 4 = 160.
    const std::size_t at = 160;
    return {block.bytes[at], block.bytes[at + 1], block.bytes[at + 2], block.bytes[at + 3]};
}

// Page "p1" with the image "img" (order 2) over a red square (order 1), a green one of the same
// order as the image sorting before it ("a") and a blue one sorting after it ("z").
QJsonObject layoutTable()
{
    // “other” has the highest order of all but lies on the second page, so it shows whether the
    // stacking is compared within one page only.
    return json(R"({
      "p1": {"kind": "page", "width": 400, "height": 300},
      "red": {"kind": "rect", "page": "p1", "order": 1, "x": 0, "y": 0, "width": 100, "height": 100,
              "fill": "#FF0000"},
      "a": {"kind": "rect", "page": "p1", "order": 2, "x": 200, "y": 0, "width": 50, "height": 50,
            "fill": "#00FF00"},
      "z": {"kind": "rect", "page": "p1", "order": 2, "x": 300, "y": 0, "width": 50, "height": 50,
            "fill": "#0000FF"},
      "img": {"kind": "image", "page": "p1", "order": 2, "x": 0, "y": 0, "width": 100, "height": 100},
      "p2": {"kind": "page", "width": 400, "height": 300},
      "other": {"kind": "rect", "page": "p2", "order": 9, "width": 10, "height": 10, "fill": "#000000"}})");
}

// Lets a plain test function wait for a coroutine's result while events keep running. A failure or
// a timeout is reported as a failed expectation and gives a default value, so T must have one.
template <typename T> T await(QCoro::Task<T> task)
{
    std::optional<T> out;
    bool failed = false;
    // Task and results are passed as parameters, not captured: parameters are kept in the
    // coroutine's frame, while the lambda object itself is gone at the end of this statement, when
    // the coroutine may still be suspended.
    [](QCoro::Task<T> running, std::optional<T>& result, bool& error) -> QCoro::Task<void> {
        try {
            result = co_await running;
        } catch (const BrevantError&) {
            error = true;
        }
    }(std::move(task), out, failed);
    QDeadlineTimer deadline(20000);
    while (!out && !failed && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(out) << "the read failed or did not finish";
    return out.value_or(T{});
}

// A session over `layoutTable` whose painting is 256 × 256 transparent pixels with a white
// square at (20, 20) to (40, 40).
struct Picking {
    EditorModel model{documentFile(sessionTable())};
    std::shared_ptr<RastrelSession> session;
    std::shared_ptr<PaintLayoutSampler> sampler = std::make_shared<PaintLayoutSampler>();

    Picking()
    {
        RastrelGPU gpu(S, S);
        gpu.addLayer(u"Paint"_s);
        QImage image(S, S, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        for (int y = 20; y < 40; ++y)
            for (int x = 20; x < 40; ++x)
                image.setPixelColor(x, y, Qt::white);
        // Only this square is opaque; every other pixel of the painting lets a pick fall through
        // to the layout.
        gpu.importImage(image, 0, 0, 0);
        gpu.setActiveID(gpu.layers()[0].id);
        session = openSession(model, std::move(gpu));
        // The layout is handed over as the render document once the session is open, apart from
        // the session table the model was made with.
        model.setRenderDocument(layoutTable());
    }
    ~Picking()
    {
        // Work still running on the session is finished before the last reference held here is
        // given up.
        drain(*session);
        session.reset();
    }
    Picking(const Picking&) = delete;
    Picking& operator=(const Picking&) = delete;
};

} // namespace

TEST(Loupe, LabelsTheCentrePixel)
{
    // The bytes are premultiplied, so the label divides by alpha first: 128 × 255 / 128 = 255
    // gives FF, and 10 × 255 / 100 = 25.5 rounds to 26, 1A. 200 × 255 / 100 = 510 is cut to 255.
    // Alpha 0 leaves no colour to recover.
    const struct {
        std::array<uchar, 4> pixel;
        QString label;
    } cases[] = {
        {{128, 0, 0, 128}, u"#FF0000"_s},   {{1, 2, 3, 255}, u"#010203"_s},
        {{0, 0, 0, 0}, u"Transparent"_s},   {{255, 255, 255, 0}, u"Transparent"_s}, // colour without alpha is lost
        {{200, 10, 10, 100}, u"#FF1A1A"_s}, // over-bright channels are capped
    };
    for (const auto& c : cases) {
        PaintLoupePixels block;
        std::copy(c.pixel.begin(), c.pixel.end(), block.bytes.begin() + 160);
        EXPECT_EQ(PaintLoupeView::labelText(block), c.label) << c.label.toStdString();
    }
}

TEST(LayoutSampler, HidesTheImageAndWhatIsStackedAboveItOnItsPage)
{
    // “a”, “img” and “z” share order 2, so the id decides between them, and only “z” counts as
    // above the image. A missing “hidden” key reads as false below.
    const QJsonObject hidden = PaintLayoutSampler::hideAbove(layoutTable(), u"p1"_s, u"img"_s);
    const struct {
        const char* id;
        bool hidden;
    } cases[] = {{"red", false}, {"a", false}, {"z", true}, {"img", true}, {"other", false}, {"p1", false}};
    for (const auto& c : cases)
        EXPECT_EQ(hidden.value(QLatin1String(c.id)).toObject().value("hidden"_L1).toBool(), c.hidden) << c.id;
    // With an id that is not in the table there is nothing to stack against, and the table comes
    // back unchanged.
    EXPECT_EQ(PaintLayoutSampler::hideAbove(layoutTable(), u"p1"_s, u"missing"_s), layoutTable());
}

TEST(LayoutSampler, RendersOneAreaAndReusesItForTheSameState)
{
    // The worker is called directly on this thread, without the sampler around it, so its count of
    // renders can be read after each step.
    PaintLayoutSampler::Worker worker;
    PaintPick pick;
    pick.page = u"p1"_s;
    pick.point = QPoint(50, 50);
    pick.revision = 3;
    const QJsonObject table = layoutTable();
    ASSERT_EQ(centre(worker.read(pick, u"p1"_s, table).value()), (std::array<uchar, 4>{255, 0, 0, 255}));
    EXPECT_EQ(worker.renders, 1);

    // Each case starts with a worker that has rendered once for (50, 50), so a count of 1 means
    // the area was used again and 2 that it was rendered anew. (140, 60) is white because it lies
    // between the red square, which ends at 100, and the green one, which starts at 200.
    const struct {
        const char* change;
        std::function<void(PaintPick&)> edit;
        int renders;
        std::array<uchar, 4> colour;
    } cases[] = {
        {"a move inside the area", [](PaintPick& p) { p.point = QPoint(140, 60); }, 1, {255, 255, 255, 255}},
        {"an image point only", [](PaintPick& p) { p.image = QPoint(1, 1); }, 1, {255, 0, 0, 255}},
        {"a new revision", [](PaintPick& p) { p.revision = 4; }, 2, {255, 0, 0, 255}},
        {"the adjustment preview", [](PaintPick& p) { p.original = true; }, 2, {255, 0, 0, 255}},
        {"a move out of the area", [](PaintPick& p) { p.point = QPoint(225, 25); }, 2, {0, 255, 0, 255}},
        {"the image hidden", [](PaintPick& p) { p.below = u"img"_s; }, 2, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        PaintLayoutSampler::Worker fresh;
        ASSERT_TRUE(fresh.read(pick, u"p1"_s, table));
        // The edit is made on a copy, so each case differs from the first pick in one thing only.
        PaintPick next = pick;
        c.edit(next);
        const std::optional<PaintLoupePixels> block = fresh.read(next, u"p1"_s, table);
        ASSERT_TRUE(block) << c.change;
        EXPECT_EQ(fresh.renders, c.renders) << c.change;
        EXPECT_EQ(centre(*block), c.colour) << c.change;
    }
    // The blue square sorts after the image: hidden with it.
    pick.point = QPoint(325, 25);
    // The same point is read twice with one worker. Only `below` changes in between, so an area
    // kept from the first read would wrongly give blue again.
    EXPECT_EQ(centre(worker.read(pick, u"p1"_s, table).value()), (std::array<uchar, 4>{0, 0, 255, 255}));
    pick.below = u"img"_s;
    EXPECT_EQ(centre(worker.read(pick, u"p1"_s, table).value()), (std::array<uchar, 4>{255, 255, 255, 255}))
        << "the page shows";
    EXPECT_FALSE(worker.read(pick, u"nowhere"_s, table)) << "a page that does not exist";
}

TEST(LayoutSampler, ReadsOnItsThreadAndResumesWithTheBlock)
{
    PaintLayoutSampler sampler;
    PaintPick pick;
    pick.page = u"p1"_s;
    pick.point = QPoint(10, 90);
    // The block comes back to this thread through the event loop, which await keeps running.
    const std::optional<PaintLoupePixels> block = await(sampler.read(pick, u"p1"_s, layoutTable()));
    ASSERT_TRUE(block);
    EXPECT_EQ(centre(*block), (std::array<uchar, 4>{255, 0, 0, 255}));
    // The top row of the block lies 4 pixels above the point, the bottom one 4 below.
    pick.point = QPoint(10, 103);
    const std::optional<PaintLoupePixels> edge = await(sampler.read(pick, u"p1"_s, layoutTable()));
    ASSERT_TRUE(edge);
    // Byte 1 is the green of the row's first pixel: 0 in the red square, 255 on the white page.
    // The square ends at y = 100, so row 0 at y = 99 is still inside it. Rows are 36 bytes long,
    // which puts the last one at 8 × 36.
    EXPECT_EQ(edge->bytes[1], 0) << "row 0 is y = 103 - 4, red";
    EXPECT_EQ(edge->bytes[8 * 36 + 1], 255) << "row 8 is y = 107, the white page below the square";
}

TEST(Pick, ReadsThePaintingAndTheLayoutBehindItsTransparentPixels)
{
    Picking f;
    // The page point is (60, 60) throughout; only the image point and the page vary. With no page
    // the transparent pixel stays transparent, and with no image point the layout is read straight
    // away.
    const struct {
        const char* situation;
        std::optional<QPoint> image;
        std::optional<QString> page;
        std::array<uchar, 4> colour;
    } cases[] = {
        {"a painted pixel", QPoint(30, 30), u"p1"_s, {255, 255, 255, 255}},
        {"a transparent pixel over the red square", QPoint(60, 60), u"p1"_s, {255, 0, 0, 255}},
        {"the isolated view", QPoint(60, 60), std::nullopt, {0, 0, 0, 0}},
        {"behind the image", std::nullopt, u"p1"_s, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        PaintPick pick;
        pick.image = c.image;
        pick.page = c.page;
        pick.point = QPoint(60, 60);
        // Hides the image itself, and what is stacked above it, from the layout that is read
        // behind it.
        pick.below = u"img"_s;
        const PaintLoupePixels block = await(pick.pixels(*f.session, f.sampler));
        EXPECT_EQ(centre(block), c.colour) << c.situation;
        // The eyedropper's own read goes the same way, through the session's sampler.
        EXPECT_EQ(centre(await(f.session->pickPixels(pick))), c.colour) << c.situation;
    }
    // A session no longer open reads no layout.
    f.model.setPixelEditor(nullptr);
    // The test still owns the session, but the model no longer holds it. The same point that gave
    // red above now comes back transparent.
    PaintPick pick;
    pick.page = u"p1"_s;
    pick.point = QPoint(60, 60);
    EXPECT_EQ(centre(await(pick.pixels(*f.session, f.sampler))), (std::array<uchar, 4>{0, 0, 0, 0}));
}

TEST(LoupeView, FlipsAndStaysInsideItsHost)
{
    const QRectF host(0, 0, 1000, 800);
    // The loupe is 148 wide and goes 26 right of the pointer with its top 194 above it. At x = 900
    // the right side would reach 926 + 148 = 1074, past 1000, so it flips to 900 - 26 - 148 = 726.
    // At y = 100 the top would be -94, so it goes 20 below, to 120. Where neither side fits, it
    // stays 10 inside the host's top-left corner.
    const struct {
        const char* where;
        QPointF at;
        QRectF host;
        QPointF topLeft;
    } cases[] = {
        {"right of and above the pointer", QPointF(400, 400), host, QPointF(426, 206)},
        {"near the right edge", QPointF(900, 400), host, QPointF(726, 206)},
        {"near the top edge", QPointF(400, 100), host, QPointF(426, 120)},
        {"near the bottom right corner", QPointF(990, 790), host, QPointF(816, 596)},
        {"in a host too small", QPointF(50, 50), QRectF(0, 0, 100, 100), QPointF(10, 10)},
        {"in a host away from the origin", QPointF(150, 150), QRectF(100, 100, 100, 100), QPointF(110, 110)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaintLoupeView::placement(c.at, c.host), c.topLeft) << c.where;
}

TEST(LoupeView, ShowsTheLatestPickAndDrawsNothingAfterAHide)
{
    Picking f;
    PaintLoupeView loupe;
    PaintPick pick;
    pick.image = QPoint(30, 30);
    const QRectF host(0, 0, 800, 600);
    loupe.show(pick, QPointF(300, 300), host, *f.session, f.sampler);
    EXPECT_TRUE(loupe.loading());
    EXPECT_TRUE(loupe.placed());
    EXPECT_FALSE(loupe.visible()) << "visible once the first block is drawn";
    ASSERT_TRUE(drain(*f.session));
    EXPECT_TRUE(loupe.visible());
    EXPECT_EQ(loupe.label(), u"#FFFFFF"_s);
    EXPECT_FALSE(loupe.loading());

    // Two picks while one loads: the last one is shown.
    PaintPick next = pick;
    next.image = QPoint(5, 5);
    loupe.show(next, QPointF(310, 300), host, *f.session, f.sampler);
    PaintPick last = pick;
    last.image = QPoint(25, 25);
    loupe.show(last, QPointF(320, 300), host, *f.session, f.sampler);
    ASSERT_TRUE(drain(*f.session));
    // The second drain covers a load that begins only after the one already running has ended.
    ASSERT_TRUE(drain(*f.session));
    EXPECT_EQ(loupe.label(), u"#FFFFFF"_s);
    EXPECT_EQ(loupe.requested(), last);

    // A hide while the load runs: it finishes and draws nothing.
    loupe.show(next, QPointF(300, 300), host, *f.session, f.sampler);
    // Read after the show, so the difference of one comes from the hide alone. The load already
    // started still ends, and must not make the loupe visible again.
    const qint64 generation = loupe.generation();
    loupe.hide();
    EXPECT_EQ(loupe.generation(), generation + 1);
    ASSERT_TRUE(drain(*f.session));
    EXPECT_FALSE(loupe.visible());
    EXPECT_FALSE(loupe.loading());
    EXPECT_FALSE(loupe.requested());
}

TEST(LoupeView, ATransparentPickInTheIsolatedViewHasAGreyUpperHalf)
{
    // The picture has 296 pixels at a ratio of 2, so it measures 148 points. The empty block gives
    // no centre colour, and grey stands in for it.
    const QImage picture = PaintLoupeView::picture(PaintLoupePixels{}, u"#0000FF"_s);
    ASSERT_EQ(picture.size(), QSize(296, 296));
    EXPECT_EQ(picture.devicePixelRatio(), 2);
    // The ring: picked above, current below.
    EXPECT_EQ(picture.pixelColor(148, 8).name(), QColor::fromRgbF(0.72f, 0.72f, 0.72f).name());
    EXPECT_EQ(picture.pixelColor(148, 288), QColor(0, 0, 255));
    // A transparent cell shows the light checkerboard.
    EXPECT_EQ(picture.pixelColor(40, 148).name(), QColor::fromRgbF(0.91f, 0.91f, 0.91f).name());
    // This is column 4, row 5: cell 49, an odd one with the darker square. Equal red and blue show
    // it to be a neutral grey.
    EXPECT_EQ(picture.pixelColor(148, 148 + 18 * 2).red(), picture.pixelColor(148, 148 + 18 * 2).blue());
}

TEST(LoupeView, DrawsTheLoupeForAFixedBlock)
{
    PaintLoupePixels block;
    for (int i = 0; i < 81; ++i) {
        uchar* p = block.bytes.data() + i * 4;
        p[0] = uchar(i * 3);
        p[1] = uchar(255 - i * 3);
        p[2] = uchar(i % 9 * 28);
        p[3] = i % 4 == 0 ? 128 : 255;
        // Colours must not exceed alpha in premultiplied pixels. Halving keeps them at 127 or
        // less, under the alpha of 128.
        if (p[3] < 255)
            for (int c = 0; c < 3; ++c)
                p[c] = uchar(p[c] / 2);
    }
    pictures::expectPicture(PaintLoupeView::picture(block, u"#3366CC"_s), u"eyedropper-loupe"_s);
}

namespace {

// A block whose 81 pixels all differ, a quarter of them half transparent.
PaintLoupePixels distinctBlock()
{
    PaintLoupePixels block;
    for (int i = 0; i < 81; ++i) {
        uchar* p = block.bytes.data() + i * 4;
        const int alpha = i % 4 == 1 ? 128 : 255;
        // No channel leaves 0 to 255 before the scaling: red reaches 247, green falls to 10 and
        // blue reaches 232, so the casts never wrap. Pixel 1 has alpha 128 and red 10 × 128 / 255
        // = 5.
        p[0] = uchar((i * 3 + 7) * alpha / 255);
        p[1] = uchar((250 - i * 3) * alpha / 255);
        p[2] = uchar((i % 9 * 29) * alpha / 255);
        p[3] = uchar(alpha);
    }
    return block;
}

// The loupe as the painter draws its shapes one after another: the two ring halves and the line
// between them, the cells (with their outlines) as the lens's brush, the centre cell's frame and
// the rings.
QImage paintedLoupe(const PaintLoupePixels& block, const QString& current)
{
    // In device pixels: nine cells make 252, the lens's 126 points at a ratio of 2.
    constexpr int cell = 28;
    QImage cells(9 * cell, 9 * cell, QImage::Format_ARGB32_Premultiplied);
    {
        // The inner scope ends this painter before `cells` is turned into a brush.
        QPainter painter(&cells);
        for (int i = 0; i < 81; ++i) {
            const uchar* p = block.bytes.data() + i * 4;
            const double t = i % 2 == 0 ? 0.91 : 0.76;
            // The stored colour is already multiplied by alpha, so only the checkerboard is
            // weighted by what alpha leaves over. Red 5 at alpha 128 over 0.76 gives 0.020 + 0.498
            // × 0.76, about 0.40.
            const auto channel = [&](int c) { return float(std::min(1.0, p[c] / 255.0 + (1 - p[3] / 255.0) * t)); };
            painter.fillRect(QRect(cell * (i % 9), cell * (i / 9), cell, cell),
                             QColor::fromRgbF(channel(0), channel(1), channel(2)));
        }
        for (int k = 0; k <= 9; ++k) {
            // Each line is two pixels wide and straddles a cell edge. The clamp moves the
            // outermost ones inside the image: -1 becomes 0 and 251 becomes 250.
            const int at = std::clamp(k * cell - 1, 0, 9 * cell - 2);
            painter.fillRect(QRect(at, 0, 2, 9 * cell), QColor::fromRgbF(0, 0, 0, 0.09f));
            painter.fillRect(QRect(0, at, 9 * cell, 2), QColor::fromRgbF(0, 0, 0, 0.09f));
        }
    }
    QImage image(296, 296, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before the painter starts, so that everything below is measured in points and not in
    // pixels.
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(1, 1, 146, 146);
    const QRectF inner(11, 11, 126, 126);
    const std::optional<QString> hex = PaintPick::centreHex(block);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromString(current));
    painter.drawEllipse(outer);
    painter.setBrush(hex ? QColor::fromString(*hex) : QColor::fromRgbF(0.72f, 0.72f, 0.72f));
    // Angles count in sixteenths of a degree, counter-clockwise from three o'clock, so this covers
    // the upper half. It must follow the full disc in the current colour, which stays visible
    // below.
    painter.drawChord(outer, 0, 180 * 16);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLine(QPointF(outer.left(), 74), QPointF(outer.right(), 74));
    QBrush lens(cells);
    // The scaling applies first, then the shift to the lens's corner. Halved points at a ratio of
    // 2 put one cell pixel on one device pixel, so the cells are not resampled.
    lens.setTransform(QTransform::fromTranslate(11, 11).scale(0.5, 0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(lens);
    painter.drawEllipse(inner);
    painter.setBrush(Qt::NoBrush);
    // The wide dark stroke goes first and the narrower white one over it, leaving a dark rim of
    // 0.75 on both sides.
    for (const auto& [colour, width] :
         {std::pair{QColor::fromRgbF(0, 0, 0, 0.9f), 3.0}, std::pair{QColor(Qt::white), 1.5}}) {
        painter.setPen(QPen(colour, width));
        // The centre cell in points: 11 + 4 × 14 = 67, and 14 wide.
        painter.drawRect(QRectF(67, 67, 14, 14));
        painter.drawEllipse(inner);
    }
    painter.setPen(QPen(Qt::white, 2));
    // Half of the two-point pen falls outside the circle, which takes the ring from 1 to 0 and
    // from 147 to 148, exactly the picture's edges.
    painter.drawEllipse(outer);
    return image;
}

} // namespace

TEST(LoupeView, ThePictureIsThePaintersDrawingOfItsShapes)
{
    PaintLoupePixels opaque;
    opaque.bytes.fill(255);
    const struct {
        const char* name;
        PaintLoupePixels block;
        QString current;
    } cases[] = {
        {"distinct pixels", distinctBlock(), u"#3366CC"_s},
        {"transparent", PaintLoupePixels{}, u"#FF0000"_s},
        {"white on white", opaque, u"#FFFFFF"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = PaintLoupeView::picture(c.block, c.current);
        const QImage painted = paintedLoupe(c.block, c.current);
        ASSERT_EQ(picture.size(), painted.size());
        EXPECT_EQ(picture.format(), painted.format());
        EXPECT_EQ(picture.devicePixelRatio(), painted.devicePixelRatio());
        // The largest difference is collected over the whole picture and checked once, so a
        // mismatch gives one failure and not thousands.
        int worst = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                worst = std::max(worst, pictures::channelDistance(picture.pixel(x, y), painted.pixel(x, y)));
        // Strokes laid over the finished fill in one step round differently by a unit or two.
        EXPECT_LE(worst, 2);
    }
}

TEST(LoupeView, EachCellShowsItsPickedPixelInPlace)
{
    const PaintLoupePixels block = distinctBlock();
    const QImage picture = PaintLoupeView::picture(block, u"#000000"_s);
    int checked = 0;
    for (int row = 0; row < 9; ++row) {
        for (int column = 0; column < 9; ++column) {
            const uchar* p = block.bytes.data() + (row * 9 + column) * 4;
            // The picked pixel over the light checkerboard, in whole units.
            const double t = (row * 9 + column) % 2 == 0 ? 0.91 : 0.76;
            // The same blend as in paintedLoupe, but in units of 0 to 255. It leaves out the
            // outlines, so only the inside of a cell can match it.
            const auto expected = [&](int c) { return std::min(255.0, p[c] + (255 - p[3]) * t); };
            // The cell's device pixels away from its outlines, the lens's edge and the centre
            // cell's frame.
            for (int y = 22 + row * 28 + 1; y < 22 + (row + 1) * 28 - 1; ++y) {
                // 22 is the lens's left edge, 11 points × 2. One pixel is left out at either side
                // for the outlines, so cell 0 is checked from 23 to 48, 26 pixels across.
                for (int x = 22 + column * 28 + 1; x < 22 + (column + 1) * 28 - 1; ++x) {
                    // Distances run from the pixel's middle to the picture's centre at 148.
                    const double dx = x + 0.5 - 148;
                    const double dy = y + 0.5 - 148;
                    // The lens has a radius of 126 pixels and its six-pixel stroke begins at 123,
                    // so 120 stays clear of the smoothed edge.
                    const bool inLens = dx * dx + dy * dy < 120.0 * 120.0;
                    // The frame lies 14 pixels from the centre and its dark stroke covers 11 to
                    // 17. The larger of the two distances gives a square band around it.
                    const bool onFrame = std::max(std::abs(dx), std::abs(dy)) > 11
                                         && std::max(std::abs(dx), std::abs(dy)) < 19;
                    if (!inLens || onFrame)
                        continue;
                    const QColor shown = picture.pixelColor(x, y);
                    ASSERT_NEAR(shown.red(), expected(0), 1) << "cell " << column << ", " << row;
                    ASSERT_NEAR(shown.green(), expected(1), 1) << "cell " << column << ", " << row;
                    ASSERT_NEAR(shown.blue(), expected(2), 1) << "cell " << column << ", " << row;
                    ASSERT_EQ(shown.alpha(), 255);
                    ++checked;
                }
            }
        }
    }
    // Every cell but the four corners' has some pixels checked: 77 of them, 676 pixels each at
    // most.
    EXPECT_GT(checked, 60 * 400);
}
