/*
 * Checks how a painting session's selection is built, stored and turned into masks, which are
 * tiles of 256 × 256 coverage bytes. PaintSelection takes a path, a region or runs of pixels, and
 * makes and caches a mask for each tile asked for; setSelection and invertSelection combine, clip
 * or clear what the session holds. Expected values come from a second source: plain geometry, Qt's
 * own antialiased odd-even fill, or another route to the same area. The random shapes use fixed
 * seeds or seeds taken from a case's name, so a failing round can be run again with the same
 * build.
 */
#include "raster/FakePaintSession.h"
#include "raster/PaintFlood.h"
#include "raster/PaintSelection.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>

using namespace brevant;
using brevant::testing::FakePaintSession;

namespace {

QPainterPath rectPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// A convex region given by a test that a point lies in it.
struct Ellipse {
    QPointF centre;
    double rx;
    double ry;

    // The least and the largest of ((x − cx)/rx)² + ((y − cy)/ry)² over a pixel's square, with
    // the radii grown by `grow`.
    std::pair<double, double> reach(int x, int y, double grow) const
    {
        // A negative `grow` shrinks the ellipse. It has to stay above minus the smaller radius,
        // because a and b divide below and must be positive to keep u0 below u1 for the clamp.
        const double a = rx + grow, b = ry + grow;
        const double u0 = (x - centre.x()) / a, u1 = (x + 1 - centre.x()) / a;
        const double v0 = (y - centre.y()) / b, v1 = (y + 1 - centre.y()) / b;
        // Zero clamped into the pixel's interval is its point nearest the centre. With centre 250
        // and radius 100, pixel 340 spans 0.90 to 0.91 and gives 0.90, while pixel 250 spans 0 to
        // 0.01 and gives 0.
        const double un = std::clamp(0.0, u0, u1), vn = std::clamp(0.0, v0, v1);
        // The farthest point is one of the two sides, whichever has the larger square. Unlike un
        // and vn, these are squared already.
        const double uf = std::max(u0 * u0, u1 * u1), vf = std::max(v0 * v0, v1 * v1);
        // The two axes can be taken separately because the sum has one term for each. A largest
        // value of at most 1 puts the whole pixel inside; a least value above 1 puts all of it
        // outside.
        return {un * un + vn * vn, uf + vf};
    }
    bool contains(double x, double y) const
    {
        const double u = (x - centre.x()) / rx, v = (y - centre.y()) / ry;
        return u * u + v * v <= 1;
    }
};

} // namespace

TEST(SelectionMask, FullInsideEmptyOutsideAndTheAreaCoveredAlongTheEdge)
{
    const Ellipse ellipse{{250, 130}, 100, 70};
    QPainterPath path;
    path.addEllipse(ellipse.centre, ellipse.rx, ellipse.ry);
    const PaintSelection selection(path);
    int edgePixels = 0, worst = 0;
    double covered = 0, errors = 0;
    // The ellipse spans x 150 to 350 and y 60 to 200, so the first two tiles hold all of it and
    // the other two must be empty. That lets `covered` be compared with the area of the whole
    // ellipse.
    for (const PixelTile key : {PixelTile{0, 0}, PixelTile{1, 0}, PixelTile{0, 1}, PixelTile{-1, 0}}) {
        const std::shared_ptr<const MaskTile> mask = selection.mask(key);
        ASSERT_TRUE(mask);
        for (int row = 0; row < MaskTile::side; ++row)
            for (int column = 0; column < MaskTile::side; ++column) {
                // Tile coordinates may be negative: tile −1 holds the pixels −256 to −1.
                const int x = key.x * 256 + column, y = key.y * 256 + row;
                const int value = mask->at(column, row);
                covered += value / 255.0;
                // A quarter pixel inside or outside the edge, whatever the flattening did.
                if (ellipse.reach(x, y, -0.25).second <= 1) {
                    ASSERT_EQ(value, 255) << x << "," << y;
                } else if (ellipse.reach(x, y, 0.25).first > 1) {
                    ASSERT_EQ(value, 0) << x << "," << y;
                } else {
                    // Along the edge: the share of 16 × 16 samples inside the true ellipse.
                    int inside = 0;
                    // The samples sit at the centres of a 16 × 16 grid within the pixel, the first
                    // at 1/32 from its side, so neither side is favoured.
                    for (int sy = 0; sy < 16; ++sy)
                        for (int sx = 0; sx < 16; ++sx)
                            inside += ellipse.contains(x + (sx + 0.5) / 16, y + (sy + 0.5) / 16);
                    // Scales 256 samples to the mask's 0 to 255: all of them give 255, and half of
                    // them, 128, give 127.
                    worst = std::max(worst, std::abs(value - inside * 255 / 256));
                    errors += std::abs(value - inside * 255 / 256);
                    ++edgePixels;
                }
            }
    }
    // Qt's antialiasing steps coverage in about 1/28 where the edge runs nearly level; a wrong
    // rule, offset or a missing antialiasing is far outside these.
    EXPECT_GT(edgePixels, 500);
    EXPECT_LE(worst, 32);
    // The mean is held much tighter than the worst pixel: a few coarse steps pass, but an error
    // along the whole edge does not.
    EXPECT_LE(errors / edgePixels, 8);
    // The area is about 21991 pixels, so the sum of all coverage may be off by about 44.
    EXPECT_NEAR(covered, M_PI * ellipse.rx * ellipse.ry, 0.002 * M_PI * ellipse.rx * ellipse.ry);
}

TEST(SelectionMask, AWholeImageSelectionIsFullEverywhereOnTheImage)
{
    FakePaintSession session(600, 300);
    // The rectangle reaches past the image on all sides and has to be cut to 600 × 300 before the
    // masks are made.
    setSelection(session, rectPath(QRectF(-40, -40, 1000, 1000)), PaintCombine::replace);
    const std::shared_ptr<const PaintSelection> selection = session.selection();
    ASSERT_TRUE(selection);
    // Four by two tiles cover 1024 × 512 pixels, more than the image. The third column of tiles is
    // cut at its column 88 (600 − 512), the fourth is empty, and the second row ends at its row
    // 44.
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 4; ++tx) {
            const std::shared_ptr<const MaskTile> mask = selection->mask({tx, ty});
            for (int row = 0; row < 256; ++row)
                for (int column = 0; column < 256; ++column) {
                    const int x = tx * 256 + column, y = ty * 256 + row;
                    ASSERT_EQ(mask->at(column, row), x < 600 && y < 300 ? 255 : 0) << x << "," << y;
                }
        }
}

TEST(SelectionMask, PixelOutlinesGiveWhatAnAntialiasedFillGives)
{
    // Flood regions of random images, a ring of rectangles, loops meeting at a corner: every
    // edge on whole pixels, so every pixel is wholly in or out.
    std::mt19937 random(113);
    std::vector<QPainterPath> paths;
    for (int i = 0; i < 12; ++i) {
        const int width = 300 + int(random() % 200), height = 200 + int(random() % 200);
        PaintFlood flood{width, height, QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized)};
        // Each byte is drawn on its own, high about one time in three, so neighbouring pixels
        // differ at random and the found region gets a ragged outline with holes.
        for (char& b : flood.bytes)
            b = char(random() % 3 == 0 ? 200 : 10);
        paths.push_back(flood.region(QPointF(random() % unsigned(width), random() % unsigned(height)), 0.5));
    }
    // The second rectangle lies within the first, so odd-even makes it a hole. The outer one also
    // starts left of the image's origin.
    QPainterPath ring;
    ring.addRect(QRectF(-20, 10, 500, 300));
    ring.addRect(QRectF(40, 40, 100, 100));
    paths.push_back(ring);
    // The squares share only the point (260, 260). The first one also crosses the tile border at
    // 256 both ways, so each of the three tiles compared below gets a part of it.
    QPainterPath corner;
    corner.addRect(QRectF(250, 250, 10, 10));
    corner.addRect(QRectF(260, 260, 10, 10));
    paths.push_back(corner);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const PaintSelection selection(paths[i]);
        for (const PixelTile key : {PixelTile{0, 0}, PixelTile{1, 1}, PixelTile{1, 0}}) {
            // White painted on black in an 8-bit grey image leaves the coverage itself in each
            // byte, which is what a mask tile holds.
            QImage expected(256, 256, QImage::Format_Grayscale8);
            expected.fill(0);
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            // Moves the tile's first pixel to the image's origin, so that row and column mean the
            // same in both.
            painter.translate(-256 * key.x, -256 * key.y);
            // The fill rule is set on a copy, since a path may carry another one, whereas a
            // selection always reads its path as odd-even.
            QPainterPath oddEven = paths[i];
            oddEven.setFillRule(Qt::OddEvenFill);
            painter.fillPath(oddEven, Qt::white);
            painter.end();
            // Compared row by row: the mask's rows follow each other 256 bytes apart, while the
            // image is asked for the start of each of its own rows.
            const std::shared_ptr<const MaskTile> mask = selection.mask(key);
            for (int row = 0; row < 256; ++row)
                ASSERT_EQ(std::memcmp(mask->bytes.data() + row * 256, expected.constScanLine(row), 256), 0)
                    << "path " << i << ", tile " << key.x << "," << key.y << ", row " << row;
        }
    }
}

TEST(SelectionMask, PixelOutlinesAcrossManyTilesGiveWhatAFillGives)
{
    // Rectangles and hand-made loops on whole pixels, overlapping (odd-even), some reaching left
    // of and above the origin and several rows of tiles down, subpaths in any order and
    // direction, a degenerate one among them: every tile they meet, and one beside them.
    std::mt19937 random(121);
    for (int round = 0; round < 24; ++round) {
        QPainterPath path;
        const int count = 1 + int(random() % 40);
        for (int i = 0; i < count; ++i) {
            // Corners fall between −500 and 899, on both sides of the origin.
            const int x = int(random() % 1400) - 500, y = int(random() % 1400) - 500;
            // Every fifth shape may be up to 900 wide and every seventh up to 900 high, which
            // spans several tiles; the others stay within 60, so that many edges meet in one tile.
            const int w = 1 + int(random() % (i % 5 == 0 ? 900 : 60)), h = 1 + int(random() % (i % 7 == 0 ? 900 : 60));
            if (i % 3 == 0) {
                // Clockwise or the other way, from any corner.
                QPolygonF loop({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)});
                if (random() % 2)
                    std::reverse(loop.begin(), loop.end());
                // Starts the loop at any of its four corners, so the masks cannot depend on the
                // first edge being the top one.
                std::rotate(loop.begin(), loop.begin() + random() % 4, loop.end());
                path.addPolygon(loop);
                path.closeSubpath();
            } else {
                path.addRect(QRectF(x, y, w, h));
            }
        }
        // A subpath that goes nowhere encloses nothing and must not change a single byte.
        path.moveTo(30, 30);
        path.lineTo(30, 30);
        const PaintSelection selection(path);
        QPainterPath oddEven = path;
        oddEven.setFillRule(Qt::OddEvenFill);
        const QRect bounds = path.boundingRect().toAlignedRect();
        // Integer division rounds towards zero, so −300 / 256 gives −1 although pixel −300 lies in
        // tile −2. Taking off 2 therefore still starts at least one tile before the shapes, at −3
        // here.
        for (int ty = bounds.top() / 256 - 2; ty <= bounds.bottom() / 256 + 1; ++ty)
            for (int tx = bounds.left() / 256 - 2; tx <= bounds.right() / 256 + 1; ++tx) {
                QImage expected(256, 256, QImage::Format_Grayscale8);
                expected.fill(0);
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.translate(-256 * tx, -256 * ty);
                painter.fillPath(oddEven, Qt::white);
                painter.end();
                const std::shared_ptr<const MaskTile> mask = selection.mask({tx, ty});
                for (int row = 0; row < 256; ++row)
                    ASSERT_EQ(std::memcmp(mask->bytes.data() + row * 256, expected.constScanLine(row), 256), 0)
                        << "round " << round << ", tile " << tx << "," << ty << ", row " << row;
            }
    }
}

// A set of whole pixels, row by row.
struct PixelSet {
    int width = 0;
    int height = 0;
    // One byte for each pixel, row after row, 1 for a pixel in the set.
    std::vector<uchar> in;

    PixelSet(int w, int h) : width(w), height(h), in(std::size_t(w) * std::size_t(h), 0) { }
    // Does not check its arguments, so the makers below clip their shapes to the set first.
    uchar& at(int x, int y) { return in[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    // Anything beyond the set counts as out, which lets the mask test ask about tiles that lie
    // partly or wholly outside.
    bool has(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && in[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    // Its runs, some cut in two where they touch, some given twice or overlapping, in a random
    // order, as several finds of one area could give them.
    std::vector<PaintFlood::Span> spans(std::mt19937& random) const
    {
        std::vector<PaintFlood::Span> out;
        // The loop over x has no step of its own: the body moves on by one pixel over a gap, or
        // past the end of a run.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width;) {
                if (!has(x, y)) {
                    ++x;
                    continue;
                }
                // `end` is the last pixel of the run and not the one after it, as a span's right
                // end is inclusive.
                int end = x;
                while (end + 1 < width && has(end + 1, y))
                    ++end;
                if (end > x && random() % 4 == 0) {
                    // The cut falls before the last pixel, so both parts hold at least one: a run
                    // from 3 to 7 cut at 5 gives 3 to 5 and 6 to 7.
                    const int cut = x + int(random() % unsigned(end - x));
                    out.push_back({x, cut, y});
                    out.push_back({cut + 1, end, y});
                } else {
                    out.push_back({x, end, y});
                }
                // Gives the tail of the run again, or all of it when the random start is x. Such a
                // pixel is covered twice and must stay selected, so runs add up as a union and not
                // as odd-even.
                if (random() % 8 == 0)
                    out.push_back({x + int(random() % unsigned(end - x + 1)), end, y});
                x = end + 1;
            }
        std::shuffle(out.begin(), out.end(), random);
        return out;
    }
};

struct RunCase {
    // Also seeds the random shapes and, stripped to letters and digits, names the test, so the
    // names must still differ without their spaces.
    const char* name;
    // A set of the given size.
    std::function<PixelSet(std::mt19937&, int, int)> make;
};

const RunCase runCases[] = {
    {"rectangles",
     [](std::mt19937& random, int w, int h) {
         PixelSet set(w, h);
         for (int i = 0, count = 1 + int(random() % 30); i < count; ++i) {
             const int x = int(random() % unsigned(w)), y = int(random() % unsigned(h));
             const int rw = 1 + int(random() % 200), rh = 1 + int(random() % 200);
             // Clipped on the right and at the bottom, since x + rw may pass the width. Each
             // rectangle flips its pixels, so where two overlap there is a hole.
             for (int yy = y; yy < std::min(h, y + rh); ++yy)
                 for (int xx = x; xx < std::min(w, x + rw); ++xx)
                     set.at(xx, yy) ^= 1;
         }
         return set;
     }},
    {"ellipses",
     [](std::mt19937& random, int w, int h) {
         PixelSet set(w, h);
         for (int i = 0, count = 1 + int(random() % 6); i < count; ++i) {
             const double cx = random() % unsigned(w), cy = random() % unsigned(h);
             const double rx = 2 + random() % 300, ry = 2 + random() % 300;
             for (int y = 0; y < h; ++y)
                 for (int x = 0; x < w; ++x) {
                     const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                     // Judged at the pixel's centre, and only ever set, so overlapping ellipses
                     // merge instead of cutting holes.
                     if (dx * dx + dy * dy <= 1)
                         set.at(x, y) = 1;
                 }
         }
         return set;
     }},
    {"lassos",
     [](std::mt19937& random, int w, int h) {
         // A self-crossing loop, odd-even at pixel centres.
         QPolygonF loop;
         // 3 to 42 corners, each up to 50 pixels outside the set, so that loops also get cut off
         // at its borders.
         for (int i = 0, count = 3 + int(random() % 40); i < count; ++i)
             loop << QPointF(random() % unsigned(w + 100), random() % unsigned(h + 100)) - QPointF(50, 50);
         PixelSet set(w, h);
         for (int y = 0; y < h; ++y)
             for (int x = 0; x < w; ++x)
                 set.at(x, y) = loop.containsPoint(QPointF(x + 0.5, y + 0.5), Qt::OddEvenFill);
         return set;
     }},
    {"found regions with holes",
     [](std::mt19937& random, int w, int h) {
         // Random bytes as above, but filled through the flood search itself, so the runs come
         // from a real find with one of two tolerances.
         PaintFlood flood{w, h, QByteArray(qsizetype(w) * h * 4, Qt::Uninitialized)};
         for (char& b : flood.bytes)
             b = char(random() % 3 == 0 ? 200 : 10);
         PixelSet set(w, h);
         for (const PaintFlood::Span& s :
              flood.spans(QPointF(random() % unsigned(w), random() % unsigned(h)), random() % 2 ? 0.5 : 0.9))
             for (int x = s.left; x <= s.right; ++x)
                 set.at(x, s.y) = 1;
         return set;
     }},
    {"touching the edges",
     [](std::mt19937& random, int w, int h) {
         // Full but for scattered holes and a frame of random depth on some sides.
         PixelSet set(w, h);
         // A depth of 0 leaves that side flush with the edge of the image, where an outline has no
         // neighbouring pixel to compare with.
         const int left = int(random() % 3), top = int(random() % 3), right = int(random() % 3),
                   bottom = int(random() % 3);
         for (int y = top; y < h - bottom; ++y)
             for (int x = left; x < w - right; ++x)
                 set.at(x, y) = random() % 50 != 0;
         return set;
     }},
    {"a checkerboard", [](std::mt19937&, int w, int h) {
         // Pixels meeting only at corners.
         PixelSet set(w, h);
         for (int y = 0; y < h; ++y)
             for (int x = 0; x < w; ++x)
                 set.at(x, y) = (x + y) % 2 == 0 && (x * 3 / w + y * 3 / h) % 3 != 0;
         return set;
     }}};

// GoogleTest finds this by the argument's namespace and prints the name with a failing case, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RunSelection : public ::testing::TestWithParam<RunCase> { };

TEST_P(RunSelection, MasksFromTheRunsEqualMasksFromTheOutline)
{
    // Seeded by the name, so each kind of shape has its own sequence, which does not shift when
    // cases are added or reordered.
    std::mt19937 random(std::hash<std::string>{}(GetParam().name));
    for (int round = 0; round < 3; ++round) {
        // No multiple of a tile, so that areas end inside tiles.
        const PixelSet set = GetParam().make(random, 300 + int(random() % 500), 200 + int(random() % 500));
        const std::vector<PaintFlood::Span> spans = set.spans(random);
        const PaintSelection runs(spans);
        // The outline is made from the same shuffled and doubled runs, so both selections start
        // from one input and differ only in the way they make masks.
        const PaintSelection outline(PaintFlood::outline(spans));
        ASSERT_EQ(runs.path(), outline.path()) << round;
        // Goes one tile beyond the set on each side: a height of 300 gives the rows −1 to 2, of
        // which only 0 and 1 hold pixels.
        for (int ty = -1; ty <= (set.height - 1) / 256 + 1; ++ty)
            for (int tx = -1; tx <= (set.width - 1) / 256 + 1; ++tx) {
                const std::shared_ptr<const MaskTile> a = runs.mask({tx, ty}), b = outline.mask({tx, ty});
                for (int row = 0; row < 256; ++row)
                    for (int column = 0; column < 256; ++column) {
                        const int x = tx * 256 + column, y = ty * 256 + row;
                        // The runs are checked against the set itself and the outline then against
                        // the runs, so a mistake common to both ways is caught as well.
                        ASSERT_EQ(a->at(column, row), set.has(x, y) ? 255 : 0)
                            << round << ": " << x << "," << y << " from the runs";
                        ASSERT_EQ(b->at(column, row), a->at(column, row)) << round << ": " << x << "," << y;
                    }
            }
    }
}

TEST_P(RunSelection, SettingThemDoesWhatSettingTheirOutlineDoes)
{
    // Each mode with and without a selection, and on an image that has since shrunk. Small: the
    // modes meeting a selection run the sweep.
    std::mt19937 random(std::hash<std::string>{}(GetParam().name) + 1);
    const PixelSet set = GetParam().make(random, 40 + int(random() % 30), 40 + int(random() % 30));
    const auto found = std::make_shared<const PaintSelection>(set.spans(random));
    // An empty find would make every comparison below hold without testing anything.
    ASSERT_FALSE(found->path().isEmpty());
    for (const bool shrunk : {false, true})
        for (const bool current : {false, true})
            for (const PaintCombine mode : PaintCombines::allCases) {
                // Seven columns and five rows fewer than the set has, so a find reaching the right
                // or bottom edge sticks out and has to be clipped.
                const int width = shrunk ? set.width - 7 : set.width, height = shrunk ? set.height - 5 : set.height;
                FakePaintSession byRuns(width, height), byPath(width, height);
                if (current) {
                    const QPainterPath ring = rectPath(QRectF(5, 8, 25, 20)) + rectPath(QRectF(10, 12, 6, 6));
                    setSelection(byRuns, ring, PaintCombine::replace);
                    setSelection(byPath, ring, PaintCombine::replace);
                }
                setSelection(byRuns, found, mode);
                setSelection(byPath, found->path(), mode);
                const auto a = byRuns.selection(), b = byPath.selection();
                const std::string what = std::to_string(int(mode)) + (current ? " on a selection" : "")
                                         + (shrunk ? " on a smaller image" : "");
                // Both ways must also agree on clearing: either both sessions hold a selection or
                // neither does.
                ASSERT_EQ(bool(a), bool(b)) << what;
                if (!a)
                    continue;
                // The object handed in is itself kept when the find fits the image and nothing is
                // combined with it: by replace, or by any mode when there was no selection.
                // Otherwise a new one has to be made, even if it covers the same pixels.
                EXPECT_EQ(a == found, !shrunk && (!current || mode == PaintCombine::replace)) << what;
                ASSERT_EQ(a->path(), b->path()) << what;
                // The images are at most 69 pixels a side, so this visits just tile (0, 0).
                for (int ty = 0; ty <= (height - 1) / 256; ++ty)
                    for (int tx = 0; tx <= (width - 1) / 256; ++tx)
                        ASSERT_EQ(a->mask({tx, ty})->bytes, b->mask({tx, ty})->bytes)
                            << what << ", tile " << tx << "," << ty;
            }
}

// Runs both tests above once for each kind of shape. GoogleTest takes no spaces in a test's name,
// so "found regions with holes" becomes "foundregionswithholes".
INSTANTIATE_TEST_SUITE_P(Generated, RunSelection, ::testing::ValuesIn(runCases),
                         [](const ::testing::TestParamInfo<RunCase>& param) {
                             std::string name;
                             // The cast to uchar in the loop matters because isalnum is undefined
                             // for negative values, which a plain char can have.
                             for (const char* c = param.param.name; *c; ++c)
                                 if (std::isalnum(uchar(*c)))
                                     name += *c;
                             return name;
                         });

TEST(RunSelection, NoRunsSelectNothing)
{
    // Both ends are inclusive, so a run from 5 to 4 holds 4 − 5 + 1 = 0 pixels and has to count as
    // none.
    const PaintSelection none(std::vector<PaintFlood::Span>{{5, 4, 0}});
    EXPECT_TRUE(none.path().isEmpty());
    // An empty selection still gives a mask, filled with 0. The two iterators belong to one array
    // only because the cache returns the same tile for both calls.
    EXPECT_EQ(*std::max_element(none.mask({0, 0})->bytes.begin(), none.mask({0, 0})->bytes.end()), 0);
}

TEST(SelectionMask, TheCacheKeepsOneObjectPerTileAndEmptiesWhenFull)
{
    // 5000 pixels reach into 20 tiles each way, so every tile asked for below lies within the
    // selection.
    const PaintSelection selection(rectPath(QRectF(0, 0, 5000, 5000)));
    const std::shared_ptr<const MaskTile> first = selection.mask({0, 0});
    EXPECT_EQ(selection.mask({0, 0}), first);
    // Walks a block of 16 × 16 tiles, 17 being tile (1, 1). With the first mask that makes 256
    // different ones, which just fills the cache.
    for (int i = 1; i < PaintSelection::cacheLimit; ++i)
        selection.mask({i % 16, i / 16});
    EXPECT_EQ(selection.cachedMasks(), 256);
    EXPECT_EQ(selection.mask({0, 0}), first); // held masks do not count twice
    EXPECT_EQ(selection.cachedMasks(), 256);

    selection.mask({16, 16}); // the 257th distinct tile
    // The full cache is dropped as a whole before the new mask goes in, so one is left and not
    // 256.
    EXPECT_EQ(selection.cachedMasks(), 1);
    // `first` is still held here, so its memory cannot be reused and a different address proves
    // that the mask was built again. Masks handed out earlier outlive the emptying.
    const std::shared_ptr<const MaskTile> again = selection.mask({0, 0});
    EXPECT_NE(again, first);
    EXPECT_EQ(again->bytes, first->bytes);
    EXPECT_EQ(selection.cachedMasks(), 2);
}

TEST(SelectionMask, ThreadsBuildingTheSameTilesShareOneMaskEach)
{
    QPainterPath path;
    path.addEllipse(QPointF(900, 700), 800, 600);
    const PaintSelection selection(path);
    // Built from the same path but used by one thread only, to give the bytes the shared selection
    // has to reach.
    const PaintSelection reference(path);
    // 48 tiles stay below the cache's limit of 256. If the cache emptied midway, a tile could
    // rightly be built twice and the comparison of pointers would fail.
    constexpr int threads = 8, tiles = 48;
    std::vector<std::vector<std::shared_ptr<const MaskTile>>> seen(threads,
                                                                   std::vector<std::shared_ptr<const MaskTile>>(tiles));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < tiles; ++i) {
                // None of the steps shares a factor with 48, so each thread meets every tile
                // exactly once. Thread 1 goes 3, 8, 13 and so on, and wraps from 43 to 0.
                static constexpr int steps[threads] = {1, 5, 7, 11, 13, 17, 19, 23};
                const int k = (i * steps[t] + t * 3) % tiles; // each thread in its own order
                // Needs no lock: the vectors have their full size beforehand and each thread
                // writes only to its own row.
                seen[std::size_t(t)][std::size_t(k)] = selection.mask({k % 8, k / 8});
            }
        });
    // All threads are joined before `seen` is read, so the checks below run on this thread alone.
    for (std::thread& worker : workers)
        worker.join();
    for (int k = 0; k < tiles; ++k) {
        const std::shared_ptr<const MaskTile> expected = reference.mask({k % 8, k / 8});
        for (int t = 0; t < threads; ++t) {
            ASSERT_TRUE(seen[std::size_t(t)][std::size_t(k)]) << t << " " << k;
            // Compares pointers and not bytes: threads that ask for one tile at the same time must
            // all receive the same object.
            EXPECT_EQ(seen[std::size_t(t)][std::size_t(k)], seen[0][std::size_t(k)]);
        }
        EXPECT_EQ(seen[0][std::size_t(k)]->bytes, expected->bytes) << k;
    }
    EXPECT_EQ(selection.cachedMasks(), tiles);
}

namespace {

// kCurrent and kNew overlap in the square from 30 to 50, so adding, subtracting and intersecting
// them each give a different area. Both lie wholly within kImage, which has to match the size of
// the sessions below.
const QRectF kCurrent(10, 10, 40, 40);
const QRectF kNew(30, 30, 40, 40);
const QRectF kImage(0, 0, 100, 80);

// QRectF counts points on its border as inside. The tests ask at pixel centres and these
// rectangles have whole coordinates, so no point falls on a border.
bool in(const QRectF& r, QPointF p) { return r.contains(p); }

// The odd-even area of three points.
bool inTriangle(const QPolygonF& t, QPointF p) { return t.containsPoint(p, Qt::OddEvenFill); }

double distanceToEdges(const QPolygonF& t, QPointF p)
{
    double best = 1e9;
    for (int i = 0; i < t.size(); ++i) {
        // The remainder joins the last point to the first and so closes the polygon.
        const QPointF a = t[i], b = t[(i + 1) % t.size()], d = b - a;
        // Projects p onto the edge's line and holds the result between its ends. For an edge from
        // (0, 0) to (10, 0) and p = (12, 3), 1.2 becomes 1, and the distance is the one to the
        // end, about 3.6. No two neighbouring points may be equal, as d · d divides.
        const double s = std::clamp(QPointF::dotProduct(p - a, d) / QPointF::dotProduct(d, d), 0.0, 1.0);
        const QPointF q = a + s * d - p;
        best = std::min(best, std::hypot(q.x(), q.y()));
    }
    return best;
}

// All three corners lie outside the 100 × 80 image, so the lasso can only pass when it is clipped.
const QPolygonF kLasso({{-50, -20}, {150, 40}, {20, 140}});

QPainterPath ring()
{
    // Both squares turn the same way: the non-zero rule would fill the middle, odd-even does not.
    QPainterPath path;
    path.addRect(QRectF(10, 10, 60, 60));
    path.addRect(QRectF(30, 30, 20, 20));
    // Sets the non-zero rule on purpose: setSelection has to read the path as odd-even whatever
    // rule it carries.
    path.setFillRule(Qt::WindingFill);
    return path;
}

struct SetCase {
    const char* name;
    bool withCurrent;
    QPainterPath path;
    PaintCombine mode;
    std::function<bool(QPointF)> expected; // always false: the selection is cleared
    // Needed for slanted edges, where rounding may put a point very close to the edge on either
    // side. Without it every point is judged.
    std::function<double(QPointF)> edge = nullptr; // points this close to an edge are not judged
};

class SetSelection : public ::testing::TestWithParam<SetCase> { };

} // namespace

TEST_P(SetSelection, CombinesClipsOrClears)
{
    const SetCase& c = GetParam();
    FakePaintSession session(100, 80);
    if (c.withCurrent) {
        setSelection(session, rectPath(kCurrent), PaintCombine::replace);
        ASSERT_TRUE(session.selection());
    }
    const std::shared_ptr<const PaintSelection> before = session.selection();
    setSelection(session, c.path, c.mode);
    const std::shared_ptr<const PaintSelection> after = session.selection();

    // Looks for one pixel centre that should be selected. If there is none, the row expects no
    // selection object at all, not one with an empty path.
    bool any = false;
    for (int y = -2; y < 82 && !any; ++y)
        for (int x = -2; x < 102 && !any; ++x)
            any = c.expected(QPointF(x + 0.5, y + 0.5));
    if (!any) {
        EXPECT_FALSE(after);
        return;
    }
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->path().fillRule(), Qt::OddEvenFill);
    EXPECT_TRUE(kImage.contains(after->path().boundingRect()));
    // Goes two pixels beyond the image on each side, so a part that was not clipped away is
    // noticed.
    for (int y = -2; y < 82; ++y)
        for (int x = -2; x < 102; ++x) {
            const QPointF p(x + 0.5, y + 0.5);
            if (c.edge && c.edge(p) < 0.02)
                continue;
            ASSERT_EQ(after->path().contains(p), c.expected(p)) << x << "," << y;
        }
}

// The rows ending in Alone have no selection to combine with, and there every mode simply takes
// the new area. A shape beside the image counts as empty: replacing with it clears, adding it
// keeps the current selection.
INSTANTIATE_TEST_SUITE_P(
    Table, SetSelection,
    ::testing::Values(
        SetCase{"replaceAlone", false, rectPath(kNew), PaintCombine::replace, [](QPointF p) { return in(kNew, p); }},
        SetCase{"addAlone", false, rectPath(kNew), PaintCombine::add, [](QPointF p) { return in(kNew, p); }},
        SetCase{"subtractAlone", false, rectPath(kNew), PaintCombine::subtract, [](QPointF p) { return in(kNew, p); }},
        SetCase{"intersectAlone", false, rectPath(kNew), PaintCombine::intersect,
                [](QPointF p) { return in(kNew, p); }},
        SetCase{"replace", true, rectPath(kNew), PaintCombine::replace, [](QPointF p) { return in(kNew, p); }},
        SetCase{"add", true, rectPath(kNew), PaintCombine::add,
                [](QPointF p) { return in(kCurrent, p) || in(kNew, p); }},
        SetCase{"subtract", true, rectPath(kNew), PaintCombine::subtract,
                [](QPointF p) { return in(kCurrent, p) && !in(kNew, p); }},
        SetCase{"intersect", true, rectPath(kNew), PaintCombine::intersect,
                [](QPointF p) { return in(kCurrent, p) && in(kNew, p); }},
        SetCase{"lassoClipped", false,
                [] {
                    QPainterPath path;
                    path.addPolygon(kLasso);
                    return path;
                }(),
                PaintCombine::replace, [](QPointF p) { return inTriangle(kLasso, p) && in(kImage, p); },
                [](QPointF p) { return distanceToEdges(kLasso, p); }},
        SetCase{"ringIsOddEven", false, ring(), PaintCombine::replace,
                [](QPointF p) { return in(QRectF(10, 10, 60, 60), p) && !in(QRectF(30, 30, 20, 20), p); }},
        SetCase{"outsideClears", true, rectPath(QRectF(200, 10, 50, 50)), PaintCombine::replace,
                [](QPointF) { return false; }},
        SetCase{"outsideAloneClears", false, rectPath(QRectF(-60, -60, 50, 50)), PaintCombine::add,
                [](QPointF) { return false; }},
        SetCase{"outsideAddedKeeps", true, rectPath(QRectF(200, 10, 50, 50)), PaintCombine::add,
                [](QPointF p) { return in(kCurrent, p); }},
        SetCase{"subtractCoveringClears", true, rectPath(QRectF(-5, -5, 120, 100)), PaintCombine::subtract,
                [](QPointF) { return false; }},
        SetCase{"intersectCoveringKeeps", true, rectPath(QRectF(-5, -5, 120, 100)), PaintCombine::intersect,
                [](QPointF p) { return in(kCurrent, p); }},
        SetCase{"intersectApartClears", true, rectPath(QRectF(60, 60, 20, 10)), PaintCombine::intersect,
                [](QPointF) { return false; }}),
    [](const ::testing::TestParamInfo<SetCase>& row) { return std::string(row.param.name); });

TEST(SelectionRegion, ARectangleHoldingARegionLeavesItAsTheSweepLeavesIt)
{
    // Star-shaped loops, some crossing themselves, wholly inside, straddling and outside the
    // rectangle: each intersection as the sweep makes it, against the rectangle and a square
    // far from every loop, which is no rectangle.
    std::mt19937 random(4121);
    const QRectF box(0, 0, 400, 300);
    // The far square adds nothing within the box, but keeps this region from being a plain
    // rectangle, so the intersection has to go through the sweep.
    QPainterPath apart;
    apart.addRect(box);
    apart.addRect(QRectF(5000, 5000, 10, 10));
    for (int round = 0; round < 60; ++round) {
        // Centres run from −100 to 499 and from −100 to 399 and radii from 20 to just under 120,
        // which gives loops inside, across and beyond the box.
        const QPointF centre(int(random() % 600) - 100, int(random() % 500) - 100);
        const int points = 3 + int(random() % 40);
        QPolygonF star;
        for (int i = 0; i < points; ++i) {
            // Every fourth round takes the corners in steps of seven, which makes the loop cross
            // itself: with 5 points the order is 0, 2, 4, 1, 3, a pentagram. The other rounds go
            // round in order.
            const double t = 2 * M_PI * (round % 4 == 0 ? (i * 7) % points : i) / points;
            const double r = 20 + double(random() % 1000) / 10;
            star << centre + QPointF(r * std::cos(t), r * std::sin(t));
        }
        QPainterPath path;
        path.addPolygon(star);
        path.closeSubpath();
        const PaintRegion region = PaintRegion::fromPath(path);
        const PaintRegion swept = region.intersected(PaintRegion::fromPath(apart));
        // Tried both ways round, as the rectangle may be either operand.
        for (const PaintRegion& clipped :
             {region.intersected(PaintRegion::fromRect(box)), PaintRegion::fromRect(box).intersected(region)}) {
            SCOPED_TRACE(::testing::Message() << "round " << round);
            // Compared exactly and without a tolerance: both ways have to arrive at the same
            // corners.
            EXPECT_EQ(clipped.area(), swept.area());
            // The same pixels in every mask byte.
            const PaintSelection a(clipped), b(swept);
            // These four tiles reach to 512 both ways and so cover the whole 400 × 300 box.
            for (const PixelTile key : {PixelTile{0, 0}, PixelTile{1, 0}, PixelTile{0, 1}, PixelTile{1, 1}})
                ASSERT_EQ(a.mask(key)->bytes, b.mask(key)->bytes) << key.x << "," << key.y;
        }
    }
}

TEST(SetSelectionValue, NoPathClearsAndEveryChangeIsANewObject)
{
    FakePaintSession session(100, 80);
    setSelection(session, rectPath(kCurrent), PaintCombine::replace);
    const std::shared_ptr<const PaintSelection> first = session.selection();
    ASSERT_TRUE(first);
    // The same rectangle again is still a new object, so a change can be told from the pointer
    // alone.
    setSelection(session, rectPath(kCurrent), PaintCombine::replace);
    const std::shared_ptr<const PaintSelection> second = session.selection();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->path(), first->path());
    // Without a path the selection is cleared whatever the mode, even one that adds.
    setSelection(session, std::nullopt, PaintCombine::add);
    EXPECT_FALSE(session.selection());
    // Two settings and one clearing, each reported once, the setting to an equal area included.
    EXPECT_EQ(session.selectionChanges, 3);
}

TEST(SetSelectionValue, PixelOutlinesAreClippedRowByRowAsTheSweepClipsThem)
{
    // Found regions moved partly off the image, and with corners off whole pixels (the sweep
    // alone) for the same check of what both ways select.
    std::mt19937 random(116);
    for (int round = 0; round < 10; ++round) {
        const int width = 60 + int(random() % 60), height = 40 + int(random() % 60);
        PaintFlood flood{width, height, QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized)};
        for (char& b : flood.bytes)
            b = char(random() % 4 == 0 ? 200 : 10);
        // Up to 30 pixels sideways and 20 up or down, enough to push part of a region, or a small
        // one as a whole, off the image.
        const QPointF shift(int(random() % 61) - 30, int(random() % 41) - 20);
        // Odd rounds move by whole pixels, so the outline stays on the pixel grid; even rounds add
        // half a pixel sideways, which takes it off the grid.
        const QPainterPath region = flood.region(QPointF(random() % unsigned(width), random() % unsigned(height)), 0.5)
                                        .translated(shift + QPointF(round % 2 ? 0.0 : 0.5, 0));
        FakePaintSession session(width, height);
        setSelection(session, region, PaintCombine::replace);
        // The reference goes through the general intersection in every round, whichever way
        // setSelection takes.
        const PaintRegion swept =
            PaintRegion::fromPath(region).intersected(PaintRegion::fromRect(QRectF(0, 0, width, height)));
        // A region moved wholly off the image has to leave no selection, and there is then nothing
        // more to compare.
        ASSERT_EQ(bool(session.selection()), !swept.isEmpty()) << round;
        if (!session.selection())
            continue;
        EXPECT_EQ(session.selection()->region().area(), swept.area()) << round;
        const QPainterPath expected = swept.path();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Vertical edges lie on whole or half pixels, depending on the round, so a point
                // at x + 0.25 never falls on one, as x + 0.5 would.
                const QPointF p(x + 0.25, y + 0.5);
                ASSERT_EQ(session.selection()->path().contains(p), expected.contains(p))
                    << round << ": " << x << "," << y;
            }
    }
}

TEST(SetSelectionValue, CurvesAreFlattenedWithinAHairOfTheCurve)
{
    FakePaintSession session(200, 200);
    QPainterPath circle;
    circle.addEllipse(QPointF(100, 100), 60, 60);
    setSelection(session, circle, PaintCombine::replace);
    ASSERT_TRUE(session.selection());
    const QList<QPolygonF> outlines = session.selection()->path().toSubpathPolygons();
    // A single loop: flattening must neither split the circle nor leave slivers beside it.
    ASSERT_EQ(outlines.size(), 1);
    // Makes sure there are enough chords for the checks below to mean something.
    EXPECT_GT(outlines.front().size(), 40);
    const QPolygonF& outline = outlines.front();
    for (int i = 0; i + 1 < outline.size(); ++i) {
        // A chord is nearest the centre at its middle, so that is where the cut is deepest. The
        // bound is 60 − 0.05 − 0.02 − 0.004, about 59.926.
        const QPointF middle = (outline[i] + outline[i + 1]) / 2;
        EXPECT_GE(std::hypot(middle.x() - 100, middle.y() - 100), 60 - 0.05 - 0.02 - 1.0 / 256) << i;
    }
    for (const QPointF& p : outline) {
        const double r = std::hypot(p.x() - 100, p.y() - 100);
        // Vertices lie on the path's curves (within 0.02 pixel of a circle of 60) to the grid's
        // 1/256 pixel.
        EXPECT_NEAR(r, 60, 0.02 + 1.0 / 256) << p.x() << "," << p.y();
    }
    // The chords cut at most 0.05 pixel off all round.
    const double area = session.selection()->region().area();
    // An error in the radius changes the area by the circumference times that error: 377 · 0.07,
    // about 26 pixels of 11310.
    EXPECT_NEAR(area, M_PI * 3600, 2 * M_PI * 60 * (0.05 + 0.02));
}

TEST(InvertSelection, NoneSelectsAllAndAllClears)
{
    FakePaintSession session(100, 80);
    invertSelection(session);
    const std::shared_ptr<const PaintSelection> all = session.selection();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->region().area(), 8000);
    EXPECT_EQ(all->path().boundingRect(), kImage);

    // Everything inverted is nothing, which is stored as no selection and not as an empty one.
    // Inverting once more would therefore select all again.
    invertSelection(session);
    EXPECT_FALSE(session.selection());
}

TEST(InvertSelection, GivesTheImageLessTheSelectionAndBack)
{
    FakePaintSession session(100, 80);
    setSelection(session, rectPath(kCurrent), PaintCombine::replace);
    const std::shared_ptr<const PaintSelection> start = session.selection();
    invertSelection(session);
    const std::shared_ptr<const PaintSelection> inverted = session.selection();
    ASSERT_TRUE(inverted);
    EXPECT_NE(inverted, start);
    // 8000 pixels of the image less the 40 × 40 of the selection leaves 6400.
    EXPECT_EQ(inverted->region().area(), 8000 - 1600);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            const QPointF p(x + 0.5, y + 0.5);
            ASSERT_EQ(inverted->path().contains(p), !kCurrent.contains(p)) << x << "," << y;
        }
    // Twice inverted covers the same 1600 pixels within the same bounds, but as a new object: the
    // first selection is not remembered.
    invertSelection(session);
    ASSERT_TRUE(session.selection());
    EXPECT_NE(session.selection(), start);
    EXPECT_EQ(session.selection()->region().area(), 1600);
    EXPECT_EQ(session.selection()->path().boundingRect(), kCurrent);
}
