/*
 * Turns a raster image into vector paths. trace() first reduces the image to a small sRGB working
 * bitmap, and traceBitmap() then takes one of two routes: a script call for centre lines, or the
 * contour tracer. The contour tracer settles a palette, gives each pixel a label (a palette index,
 * or -1 for background), walks the borders of each label and writes them as polygons or fitted
 * curves, one path per palette entry. Both routes hand their path text to VectorPath::parse before
 * it joins the result, and failures leave as a thrown BrevantError.
 */
#include "vector/ImageTracer.h"

#include "core/BrevantError.h"
#include "core/Resource.h"
#include "core/ScriptContext.h"
#include "vector/ImageTracerOutline.h"
#include "vector/VectorPath.h"

#include <QColorSpace>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace brevant {

qsizetype TraceResult::pointCount() const
{
    // Only upper-case letters count, and the numbers between them hold none of these. "M" and "Z"
    // add nothing, so "M 0 0 L 4 0 L 4 4 Z" gives 2.
    qsizetype count = 0;
    // Smoothed traces are curves: counting lines alone would find none.
    for (const TracedShape& shape : shapes)
        count += std::count_if(shape.path.cbegin(), shape.path.cend(),
                               [](QChar c) { return c == u'L' || c == u'Q' || c == u'C'; });
    return count;
}

namespace ImageTracer {

namespace {

using L1 = QLatin1StringView;

// The text is read as Latin-1, so a message with characters outside it, such as curly quotes, has
// to be thrown as a QString instead.
[[noreturn]] void fail(const char* message) { throw BrevantError(QString::fromLatin1(message)); }

constexpr const char* detailMessage = "The image contains too much detail. Choose a lower detail setting.";

// A runaway script ends with a message instead of holding the panel's worker.
constexpr double scriptTimeLimit = 20.0;

// Summed over all contours of one palette entry. The polygon branch counts points, the curve
// branch counts pieces, and a corner piece there writes two "L" commands.
constexpr int maximumCornersPerColour = 17999;
// In pixels. With a chord from (0,0) to (20,1), a one-pixel step at x = 10 lies about 0.5 from the
// chord and is smoothed away; a one-pixel bump on a straight edge lies 1 away and stays.
constexpr double simplifyTolerance = 0.65;
// Scales the smoothing option to the alphaMax of traceNative: 0.4 becomes 1.0 and 0.5 becomes
// 1.25.
constexpr double smoothingToAlpha = 2.5;

// Left squared because the callers only compare distances; limits set against it must be squared
// too.
double squaredDistance(const RGB& a, const RGB& b)
{
    const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Index of the nearest palette entry, the first one winning a tie.
int nearest(const std::vector<RGB>& palette, const RGB& colour)
{
    int best = 0;
    // Entry 0 is read without a check, so the palette must not be empty.
    double bestDistance = squaredDistance(palette[0], colour);
    for (size_t i = 1; i < palette.size(); ++i) {
        const double d = squaredDistance(palette[i], colour);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

// A histogram cell. While traceNative fills its 4,096 cells, `mean` holds channel sums; they are
// divided by `count` only when the used cells are copied into the list given to colourPalette.
struct Bin {
    RGB mean;
    double count = 0;
};

// Picks starting colours that lie far apart, then refines them with eight rounds of k-means over
// the bins, weighted by pixel count. `bins` must not be empty, which traceNative checks first. The
// result may hold fewer entries than requested.
std::vector<RGB> colourPalette(const std::vector<Bin>& bins, int requested)
{
    const size_t k = size_t(std::clamp(requested, 2, 8));
    std::vector<RGB> palette;
    size_t seed = 0;
    // The fullest bin is the first colour; with equal counts the earlier bin in key order wins, so
    // the same image gives the same palette.
    for (size_t i = 1; i < bins.size(); ++i)
        if (bins[i].count > bins[seed].count)
            seed = i;
    palette.push_back(bins[seed].mean);
    // Each round adds the bin that is farthest from its own nearest palette entry, so small but
    // distinct colours get a place beside the large areas.
    while (palette.size() < k) {
        size_t candidate = 0;
        double farthest = -1;
        for (size_t i = 0; i < bins.size(); ++i) {
            const double d = squaredDistance(palette[size_t(nearest(palette, bins[i].mean))], bins[i].mean);
            if (d > farthest) {
                farthest = d;
                candidate = i;
            }
        }
        // If even the farthest bin is within one unit of an entry, no distinct colour is left. An
        // image with a single bin therefore ends with one entry, though at least two are asked
        // for.
        const bool close = std::any_of(palette.begin(), palette.end(), [&](const RGB& entry) {
            return squaredDistance(entry, bins[candidate].mean) <= 1;
        });
        if (close)
            break;
        palette.push_back(bins[candidate].mean);
    }
    for (int pass = 0; pass < 8; ++pass) {
        std::vector<RGB> sums(palette.size());
        std::vector<double> counts(palette.size(), 0);
        // Each bin goes whole to its nearest entry. In one channel, a bin of mean 10 with 3 pixels
        // and one of mean 50 with 1 pixel give (30 + 50) / 4 = 20.
        for (const Bin& bin : bins) {
            const size_t i = size_t(nearest(palette, bin.mean));
            sums[i].r += bin.mean.r * bin.count;
            sums[i].g += bin.mean.g * bin.count;
            sums[i].b += bin.mean.b * bin.count;
            counts[i] += bin.count;
        }
        // An entry that attracted no bin keeps its colour, which also avoids a division by zero.
        for (size_t i = 0; i < palette.size(); ++i)
            if (counts[i] > 0)
                palette[i] = {sums[i].r / counts[i], sums[i].g / counts[i], sums[i].b / counts[i]};
    }
    // Darkest first by channel sum. The index in this order becomes the pixel label and the order
    // of the shapes in the result, so sorting has to come before any pixel is labelled.
    std::stable_sort(palette.begin(), palette.end(),
                     [](const RGB& a, const RGB& b) { return a.r + a.g + a.b < b.r + b.g + b.b; });
    return palette;
}

// Directions of unit edges between pixel corners, as bits of a corner's outgoing set.
constexpr std::array<Point, 4> directions{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};

// The closed boundary contours of one label: directed edges with the region on their
// right, walked into contours of pixel corners; contours of fewer than four corners or
// of a single pixel's area are dropped. `visit` takes each contour in walking order.
template <typename Visit>
void walkContours(const std::vector<std::int8_t>& labels, int width, int height, int label, Visit&& visit)
{
    // A row of `width` pixels has width + 1 corners, and there is one more line of corners than
    // rows of pixels.
    const int stride = width + 1;
    // Each corner has at most one outgoing edge per direction, so a set of four bits
    // holds its edges; two edges at one corner never share a direction, so the order in
    // which they were added never decides a walk.
    std::vector<std::uint8_t> out(size_t(stride) * size_t(height + 1), 0);
    // Membership rows padded by one pixel each side, so that every test below is the
    // same branch-free arithmetic on bytes.
    std::vector<std::uint8_t> rows(3 * size_t(width + 2), 0);
    std::uint8_t* above = rows.data();
    std::uint8_t* here = above + width + 2;
    std::uint8_t* below = here + width + 2;
    // Writes 1 for pixels of the label and 0 for others, shifted by one so that both padding bytes
    // stay 0 and the outside of the image never belongs to the region.
    auto member = [&](int y, std::uint8_t* into) {
        const std::int8_t* row = labels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            into[x + 1] = row[x] == label;
    };
    bool any = false;
    // Row 0 is loaded into `below` because the loop begins by rotating the buffers, which moves it
    // to `here`.
    if (height > 0)
        member(0, below);
    for (int y = 0; y < height; ++y) {
        // Rotates the three rows without copying: `here` becomes `above`, `below` becomes `here`,
        // and the freed buffer is overwritten with the next row. In the first turn `above` is
        // still all zero, so the top border of the image gets edges.
        std::swap(above, here);
        std::swap(here, below);
        if (y + 1 < height)
            member(y + 1, below);
        else
            std::fill(below, below + width + 2, std::uint8_t(0));
        // At corner x of the row's top and bottom lines, pixel x - 1 is here[x] and
        // pixel x is here[x + 1]: each line is one pass that the compiler vectorises.
        std::uint8_t* __restrict top = out.data() + size_t(y) * size_t(stride);
        std::uint8_t* __restrict bottom = top + stride;
        const std::uint8_t* __restrict in = here;
        const std::uint8_t* __restrict up = above;
        const std::uint8_t* __restrict down = below;
        std::uint8_t seen = 0;
        for (int x = 0; x <= width; ++x) {
            seen |= in[x];
            // The bit numbers follow `directions`: 0 right, 1 down, 2 left, 3 up. A lone pixel at
            // (0,0) gives right from (0,0), down from (1,0), left from (1,1) and up from (0,1), a
            // clockwise loop on screen. The bits are or-ed in because the bottom line of one row
            // is the top line of the next.
            top[x] |= std::uint8_t((in[x + 1] & ~up[x + 1]) | ((in[x] & ~in[x + 1]) << 1));
            bottom[x] |= std::uint8_t(((in[x] & ~down[x]) << 2) | ((in[x + 1] & ~in[x]) << 3));
        }
        any = any || seen;
    }
    // A label that no pixel carries ends here, before the scan over the corners.
    if (!any)
        return;
    // Each pixel has four sides, so no walk can use more edges than this.
    const long long stepLimit = 4LL * width * height;
    std::vector<Point> contour;
    for (size_t start = 0; start < out.size(); ++start) {
        // Most corners have no edge: skip them eight at a time.
        std::uint64_t eight = 0;
        // memcpy reads the eight bytes at any alignment, and the size test comes first so that the
        // read stays inside the array. The last few corners are tested one by one below.
        while (start + 8 <= out.size() && (std::memcpy(&eight, out.data() + start, 8), eight == 0))
            start += 8;
        if (start >= out.size())
            break;
        if (out[start] == 0)
            continue;
        const Point s{int(start % size_t(stride)), int(start / size_t(stride))};
        // Two contours can meet at one corner, so a start corner is walked again until its edges
        // are used up. Each turn removes at least one edge, so the loop ends.
        while (out[start] != 0) {
            contour.assign(1, s);
            Point current = s;
            Point heading{1, 0};
            bool closed = false;
            for (long long steps = 0; steps < stepLimit; ++steps) {
                std::uint8_t& edges = out[size_t(current.y) * size_t(stride) + size_t(current.x)];
                if (edges == 0)
                    break;
                int chosen = -1;
                int bestPriority = -1;
                for (int d = 0; d < 4; ++d) {
                    if (!(edges & (1u << d)))
                        continue;
                    const Point n = directions[size_t(d)];
                    // With y pointing down, a positive cross product is a right turn on screen.
                    // Right turns rank first, then straight on, then left, then back. As the
                    // region lies on the right, this keeps the walk on the same pixel where two
                    // pixels touch only at a corner: they become two contours, not one that
                    // crosses itself.
                    const int cross = heading.x * n.y - heading.y * n.x;
                    const int dot = heading.x * n.x + heading.y * n.y;
                    const int priority = cross > 0 ? 3 : dot > 0 ? 2 : cross != 0 ? 1 : 0;
                    if (priority > bestPriority) {
                        bestPriority = priority;
                        chosen = d;
                    }
                }
                // A used edge is cleared at once, so no edge ends up in two contours.
                edges &= std::uint8_t(~(1u << chosen));
                heading = directions[size_t(chosen)];
                current = {current.x + heading.x, current.y + heading.y};
                // The start corner is not added a second time; the contour is closed implicitly,
                // from its last corner to its first.
                if (current == s) {
                    closed = true;
                    break;
                }
                contour.push_back(current);
            }
            if (!closed)
                continue;
            const size_t g = contour.size();
            if (g < 4)
                continue;
            // Twice the area by the shoelace formula, which keeps it an integer. Outer borders
            // give a positive sum and holes, walked the other way round, a negative one, hence the
            // absolute value below. One pixel gives 2 and is dropped, as is a one-pixel hole; two
            // pixels give 4 and stay.
            long long twiceArea = 0;
            for (size_t i = 1; i <= g; ++i) {
                const Point& p = contour[i - 1];
                const Point& q = contour[i % g];
                twiceArea += (long long)p.x * q.y - (long long)q.x * p.y;
            }
            if (std::llabs(twiceArea) < 4)
                continue;
            // The vector is reused for the next contour, so `visit` must copy what it wants to
            // keep.
            visit(contour);
        }
    }
}

// The polygon of a contour: each half simplified on its own.
std::vector<Point> simplifiedPolygon(const std::vector<Point>& contour)
{
    // simplify() needs two fixed ends, which a closed contour lacks. Corner 0 and the corner
    // halfway round serve as ends, so both always survive. With 4 corners the halves are 0, 1, 2
    // and 2, 3, 0; each drops its last point when joined, since the other half begins with it.
    const size_t g = contour.size();
    const size_t half = g / 2;
    std::vector<Point> first(contour.begin(), contour.begin() + std::ptrdiff_t(half) + 1);
    std::vector<Point> second(contour.begin() + std::ptrdiff_t(half), contour.end());
    second.push_back(contour[0]);
    first = simplify(first, simplifyTolerance);
    second = simplify(second, simplifyTolerance);
    std::vector<Point> polygon(first.begin(), first.end() - 1);
    polygon.insert(polygon.end(), second.begin(), second.end() - 1);
    return polygon;
}

// Path text written straight into Latin-1 bytes: coordinates as plain decimals of at
// most two places, so whole numbers stay integers.
class PathText {
public:
    PathText(int width, int height) : m_width(width), m_height(height) { m_text.reserve(4096); }

    // Coordinates are taken as alternating x and y, beginning with x. A call with 'L' and {3, 4.5}
    // appends " L 3 4.5" and counts three tokens: the letter and both numbers.
    void command(char c, std::initializer_list<double> coordinates)
    {
        if (!m_text.empty())
            m_text.push_back(' ');
        m_text.push_back(c);
        ++m_tokens;
        bool isX = true;
        for (const double v : coordinates) {
            m_text.push_back(' ');
            // Values outside the bitmap, such as control points of a fitted curve, are pulled to
            // its edge. number() writes no sign, so it relies on the lower bound of 0.
            number(std::clamp(v, 0.0, double(isX ? m_width : m_height)));
            isX = !isX;
            ++m_tokens;
        }
    }
    bool empty() const { return m_text.empty(); }
    // Within what the path reader accepts.
    bool readable() const
    {
        return m_tokens <= VectorPath::maximumTokens && qsizetype(m_text.size()) <= VectorPath::maximumBytes;
    }
    QString text() const { return QString::fromLatin1(m_text.data(), qsizetype(m_text.size())); }

private:
    void number(double v)
    {
        // Works in whole hundredths: 7.05 becomes 705 and is written "7.05", 12.5 becomes 1250 and
        // "12.5", and 12 becomes 1200 and "12". Digits come out lowest first, so the buffer is
        // emptied backwards, and the do-while still writes one "0" for zero.
        const long long hundredths = std::llround(v * 100);
        char digits[24];
        int length = 0;
        long long whole = hundredths / 100;
        do {
            digits[length++] = char('0' + whole % 10);
            whole /= 10;
        } while (whole > 0);
        while (length > 0)
            m_text.push_back(digits[--length]);
        const int fraction = int(hundredths % 100);
        if (fraction != 0) {
            m_text.push_back('.');
            m_text.push_back(char('0' + fraction / 10));
            if (fraction % 10 != 0)
                m_text.push_back(char('0' + fraction % 10));
        }
    }

    std::string m_text;
    qsizetype m_tokens = 0;
    int m_width = 0;
    int m_height = 0;
};

// The straight colour of a premultiplied pixel, or none when it counts as transparent.
std::optional<RGB> colourOf(const uchar* p)
{
    if (p[3] == 255) // the division by 1 is exact: skip it for the common pixel
        return RGB{double(p[0]), double(p[1]), double(p[2])};
    const double a = p[3] / 255.0;
    // Alpha bytes up to 38 count as transparent (38 / 255 is about 0.149); 39 is the first that
    // gives a colour.
    if (a <= 0.15)
        return std::nullopt;
    // Dividing by alpha undoes the premultiplication: a byte of 100 at alpha 128 becomes about
    // 199.2. The cap holds the result in range where a channel byte is larger than its alpha.
    return RGB{std::min(p[0] / a, 255.0), std::min(p[1] / a, 255.0), std::min(p[2] / a, 255.0)};
}

// The contour tracer. `alphaMax` above 0 fits each contour with straight runs rounded
// into cubics (see fitOutline); 0 keeps the simplified corner polygons.
TraceResult traceNative(const QImage& bitmap, const TraceOptions& options, double alphaMax)
{
    const int width = bitmap.width();
    const int height = bitmap.height();
    const size_t count = size_t(width) * size_t(height);
    // In mono a single black entry stands for the ink, label 0, so the loop over the palette below
    // serves both styles.
    std::vector<RGB> palette{{0, 0, 0}};
    if (options.colour) {
        // 16 levels a channel: 4,096 bins, in key order.
        std::vector<Bin> sums(4096);
        for (int y = 0; y < height; ++y) {
            const uchar* row = bitmap.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                const auto colour = colourOf(row + size_t(x) * 4);
                if (!colour)
                    continue;
                // The key is red * 256 + green * 16 + blue in steps of 16: (200, 100, 50) falls in
                // 12, 6, 3, which is bin 3171. The highest, 15, 15, 15, is 4095.
                Bin& bin = sums[size_t((int(colour->r) / 16) * 256 + (int(colour->g) / 16) * 16 + int(colour->b) / 16)];
                bin.mean.r += colour->r;
                bin.mean.g += colour->g;
                bin.mean.b += colour->b;
                bin.count += 1;
            }
        }
        std::vector<Bin> bins;
        for (const Bin& sum : sums)
            if (sum.count > 0)
                bins.push_back({{sum.mean.r / sum.count, sum.mean.g / sum.count, sum.mean.b / sum.count}, sum.count});
        if (bins.empty())
            fail("This image is fully transparent.");
        palette = colourPalette(bins, options.colours);
    }

    // The mono style needs no bins: only whether any pixel is opaque.
    bool opaque = false;
    // -1 matches no palette index, so background pixels belong to no contour. At most eight
    // palette entries exist, which fits the signed byte.
    std::vector<std::int8_t> labels(count, -1);
    for (int y = 0; y < height; ++y) {
        const uchar* row = bitmap.constScanLine(y);
        std::int8_t* labelRow = labels.data() + size_t(y) * size_t(width);
        // Neighbouring pixels are mostly alike: a pixel with the bytes of the one before
        // takes its label.
        std::uint32_t previous = 0;
        std::int8_t previousLabel = -1;
        bool known = false;
        for (int x = 0; x < width; ++x) {
            const uchar* p = row + size_t(x) * 4;
            std::uint32_t bytes;
            std::memcpy(&bytes, p, sizeof bytes);
            // Alpha is part of the comparison, so equal bytes mean an equal colour. `opaque` needs
            // no update here, because the earlier equal pixel already set it if it had a colour.
            if (known && bytes == previous) {
                labelRow[x] = previousLabel;
                continue;
            }
            std::int8_t label = -1;
            if (const auto c = colourOf(p)) {
                // Set before the white test, so that an all-white image ends with the message
                // about missing contours and not the one about transparency.
                opaque = true;
                if (options.omitWhite && std::min({c->r, c->g, c->b}) > 242) {
                    label = -1;
                } else if (options.colour) {
                    label = std::int8_t(nearest(palette, *c));
                } else {
                    // With the threshold at 0.5, pure red (0.2126) becomes ink and pure green
                    // (0.7152) stays background. The comparison is strict, so a pixel exactly at
                    // the threshold is background.
                    const double luminance = (0.2126 * c->r + 0.7152 * c->g + 0.0722 * c->b) / 255;
                    if (options.threshold > luminance)
                        label = 0;
                }
            }
            labelRow[x] = label;
            previous = bytes;
            previousLabel = label;
            known = true;
        }
    }
    if (!opaque)
        fail("This image is fully transparent.");

    TraceResult result{width, height, {}};
    for (size_t k = 0; k < palette.size(); ++k) {
        size_t corners = 0;
        PathText path(width, height);
        // All contours of one entry, holes included, go into the same path as separate closed
        // subpaths. A fail() inside the callback leaves the walk and the whole trace, so no shapes
        // found so far are returned.
        walkContours(labels, width, height, int(k), [&](const std::vector<Point>& contour) {
            if (alphaMax <= 0) {
                const std::vector<Point> polygon = simplifiedPolygon(contour);
                // Fewer than three points enclose no area.
                if (polygon.size() < 3)
                    return;
                corners += polygon.size();
                if (corners > size_t(maximumCornersPerColour))
                    fail(detailMessage);
                for (size_t i = 0; i < polygon.size(); ++i)
                    path.command(i == 0 ? 'M' : 'L', {double(polygon[i].x), double(polygon[i].y)});
                path.command('Z', {});
                return;
            }
            const std::vector<OutlinePiece> pieces = fitOutline(contour, alphaMax);
            if (pieces.size() < 3)
                return;
            corners += pieces.size();
            if (corners > size_t(maximumCornersPerColour))
                fail(detailMessage);
            // A piece holds no start point of its own: it begins where the one before it ends. The
            // outline is closed, so the first piece begins at the end of the last.
            path.command('M', {pieces.back().end.x, pieces.back().end.y});
            for (const OutlinePiece& piece : pieces) {
                // A corner is drawn as two straight lines meeting at control1, and control2 is not
                // used; other pieces are cubics with both control points.
                if (piece.corner) {
                    path.command('L', {piece.control1.x, piece.control1.y});
                    path.command('L', {piece.end.x, piece.end.y});
                } else {
                    path.command('C', {piece.control1.x, piece.control1.y, piece.control2.x, piece.control2.y,
                                       piece.end.x, piece.end.y});
                }
            }
            path.command('Z', {});
            if (!path.readable())
                fail(detailMessage);
        });
        // An entry whose contours were all dropped, or that no pixel uses, yields no shape.
        if (path.empty())
            continue;
        const QString text = path.text();
        VectorPath::parse(text);
        result.shapes.append({palette[k].hex(), text, false});
    }
    if (result.shapes.isEmpty())
        fail("No contours found. Increase the threshold or include white areas.");
    return result;
}

// A script's fill becomes a node's fill and a layer's name: only a plain colour is taken.
QString checkedFill(const QJsonValue& value)
{
    // Anything else, such as "#FFF", a colour name or a value that is not a string, becomes black.
    // A match keeps its letter case.
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QString text = value.isString() ? value.toString() : QString();
    return colour.match(text).hasMatch() ? text : QStringLiteral("#000000");
}

// Runs the centre-line style: copies the pixels into a typed array, evaluates publication.js,
// calls BrevantPublication.tracePixels with pixels, width, height and options, and turns the
// "shapes" array of the reply into a TraceResult.
TraceResult traceScript(const QImage& bitmap, const TraceOptions& options)
{
    const char* prepareMessage = "Cannot prepare image tracing.";
    auto created = ScriptContext::create();
    if (!created)
        fail(prepareMessage);
    ScriptContext& script = *created;
    // Set before the first evaluation, so that loading the script runs under the limit too.
    script.setExecutionTimeLimit(scriptTimeLimit);
    JSContextRef context = script.context();

    const int width = bitmap.width();
    const int height = bitmap.height();
    const size_t length = size_t(width) * size_t(height) * 4;
    JSValueRef exception = nullptr;
    JSObjectRef array = JSObjectMakeTypedArray(context, kJSTypedArrayTypeUint8Array, length, &exception);
    if (!array || exception)
        fail(prepareMessage);
    // JavaScriptCore does not promise that this pointer stays valid across later API calls, so the
    // pixels are all written before the engine is used again.
    auto* bytes = static_cast<std::uint8_t*>(JSObjectGetTypedArrayBytesPtr(context, array, &exception));
    if (!bytes || exception)
        fail(prepareMessage);
    // Straight RGBA, rounded to the nearest integer in integer arithmetic.
    for (int y = 0; y < height; ++y) {
        const uchar* row = bitmap.constScanLine(y);
        std::uint8_t* target = bytes + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const uchar* p = row + size_t(x) * 4;
            std::uint8_t* q = target + size_t(x) * 4;
            const unsigned a = p[3];
            // Adding half the divisor rounds the quotient: 100 at alpha 128 gives (25500 + 64) /
            // 128 = 199. Zero alpha is handled apart, as it would divide by zero. Unlike colourOf,
            // faint pixels are passed on with their own alpha.
            for (int c = 0; c < 3; ++c)
                q[c] = a == 0 ? 0 : std::uint8_t(std::min((p[c] * 255u + a / 2) / a, 255u));
            q[3] = std::uint8_t(a);
        }
    }

    QFile file(Resource::path(QStringLiteral("publication.js")));
    if (!file.open(QIODevice::ReadOnly))
        throw BrevantError(QStringLiteral("The engine file “publication.js” could not be read."));
    exception = nullptr;
    script.evaluate(QString::fromUtf8(file.readAll()), &exception, QStringLiteral("publication.js"));
    // An exception while loading does not stop the trace by itself. It is kept, and its text
    // becomes the message if a later step fails.
    JSValueRef pending = exception;

    // Leaves by an exception on every path, which the code after each call relies on: `value`, for
    // example, is dereferenced without another test.
    auto failReply = [&]() {
        if (pending)
            if (const auto text = script.textOf(pending))
                throw BrevantError(*text);
        fail("Cannot trace this image.");
    };

    const JSValueRef namespaceValue = script.global(QStringLiteral("BrevantPublication"));
    if (!namespaceValue || !JSValueIsObject(context, namespaceValue))
        failReply();
    JSObjectRef publication = JSValueToObject(context, namespaceValue, nullptr);
    ScriptString method(QStringLiteral("tracePixels"));
    const JSValueRef function = JSObjectGetProperty(context, publication, method.get(), nullptr);
    const QJsonObject traceOptions{{L1("colour"), options.colour},       {L1("colours"), options.colours},
                                   {L1("threshold"), options.threshold}, {L1("omitWhite"), options.omitWhite},
                                   {L1("smoothing"), options.smoothing}, {L1("centerline"), options.centerline}};
    const std::array<JSValueRef, 4> arguments{array, script.number(width), script.number(height),
                                              script.fromJson(traceOptions)};
    exception = nullptr;
    const JSValueRef reply = script.call(function, arguments, &exception, publication);
    // An exception from the call replaces one from loading, since it is closer to the failure.
    if (exception)
        pending = exception;
    if (!reply || exception)
        failReply();
    const std::optional<QJsonValue> value = script.toJson(reply);
    if (!value || !value->isObject())
        failReply();
    const QJsonValue shapes = value->toObject().value(L1("shapes"));
    if (!shapes.isArray())
        failReply();
    TraceResult result{width, height, {}};
    // All entries are checked before the first path is parsed, so a malformed entry is reported as
    // a failed trace whatever the paths hold.
    for (const QJsonValue& item : shapes.toArray()) {
        if (!item.isObject())
            failReply();
    }
    for (const QJsonValue& item : shapes.toArray()) {
        const QJsonObject shape = item.toObject();
        const QJsonValue path = shape.value(L1("path"));
        const QString pathText = path.isString() ? path.toString() : QString();
        VectorPath::parse(pathText);
        const QJsonValue centre = shape.value(L1("centerline"));
        // Takes true or a non-zero number as yes; a missing value or a string means a filled area.
        const bool centerline = centre.isBool() ? centre.toBool() : centre.isDouble() && centre.toDouble() != 0;
        result.shapes.append({checkedFill(shape.value(L1("fill"))), pathText, centerline});
    }
    // An empty "shapes" array gives a result without shapes here, where the contour tracer throws.
    return result;
}

} // namespace

QString RGB::hex() const
{
    // Padding to two digits keeps the length fixed: 7.5 rounds to 8 and gives "08". A channel
    // above 255 would need a third digit, so the range must hold.
    auto channel = [](double v) { return QStringLiteral("%1").arg(int(std::round(v)), 2, 16, QLatin1Char('0')); };
    return (u'#' + channel(r) + channel(g) + channel(b)).toUpper();
}

QImage workingBitmap(const QImage& image, int detail)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        fail("Could not prepare image tracing.");
    const int side = std::clamp(detail, 64, 512);
    // 1024 by 512 with detail 256 gives a scale of 0.25 and a bitmap of 256 by 128. The shorter
    // side of 1024 by 2 would come to 0, so both sides are held to at least 1.
    const double scale = std::min(1.0, double(side) / double(std::max(image.width(), image.height())));
    const int width = std::max(1, int(image.width() * scale));
    const int height = std::max(1, int(image.height() * scale));
    QImage bitmap = image;
    if (width != image.width() || height != image.height())
        bitmap = bitmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Done after scaling, so that fewer pixels are converted. An image without a valid colour
    // space keeps its values, which are then treated as sRGB.
    const QColorSpace space = bitmap.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        // The colour transform takes 32-bit ARGB; the working bytes are RGBA.
        bitmap.convertTo(QImage::Format_ARGB32_Premultiplied);
        bitmap.convertToColorSpace(QColorSpace::SRgb);
    }
    bitmap.convertTo(QImage::Format_RGBA8888_Premultiplied);
    // QImage reports a failed allocation or conversion by a null image rather than an exception,
    // so the outcome is checked here before the tracers read raw rows.
    if (bitmap.isNull() || bitmap.width() != width || bitmap.height() != height
        || bitmap.format() != QImage::Format_RGBA8888_Premultiplied)
        fail("Could not prepare image tracing.");
    return bitmap;
}

TraceResult trace(const QImage& image, const TraceOptions& options)
{
    // `detail` has its effect only here; traceBitmap() does not look at it.
    return traceBitmap(workingBitmap(image, options.detail), options);
}

TraceResult traceBitmap(const QImage& image, const TraceOptions& options)
{
    // QImage shares its data until written to, so converting this copy leaves the caller's image
    // alone. Only the byte format is adapted: size and colour space stay as given.
    QImage bitmap = image;
    if (bitmap.format() != QImage::Format_RGBA8888_Premultiplied)
        bitmap.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull() || bitmap.format() != QImage::Format_RGBA8888_Premultiplied)
        fail("Could not prepare image tracing.");
    // The script gets the smoothing value unscaled. The contour tracer gets it scaled, with a
    // negative value raised to 0, which selects plain polygons.
    if (options.centerline)
        return traceScript(bitmap, options);
    // The panel's smoothing runs up to 0.5. At its first 0.4 a right angle between
    // sides of 8 pixels or more stays a corner; at 0.5, between sides of 32 or more.
    return traceNative(bitmap, options, std::max(0.0, options.smoothing) * smoothingToAlpha);
}

std::vector<Point> simplify(const std::vector<Point>& points, double epsilon)
{
    const size_t n = points.size();
    if (n < 3)
        return points;
    // The recursive definition keeps both ends of every range and the split point of
    // every range it divides; the ranges are taken from a stack instead of the call stack.
    std::vector<bool> keep(n, false);
    keep[0] = keep[n - 1] = true;
    const double limit = epsilon * epsilon;
    std::vector<std::pair<size_t, size_t>> ranges{{0, n - 1}};
    while (!ranges.empty()) {
        const auto [first, last] = ranges.back();
        ranges.pop_back();
        // Neighbouring points have nothing between them to test.
        if (last - first < 2)
            continue;
        const Point f = points[first];
        const double dx = points[last].x - f.x, dy = points[last].y - f.y;
        const double s = dx * dx + dy * dy;
        double largest = 0;
        size_t index = first;
        for (size_t i = first + 1; i < last; ++i) {
            const double px = points[i].x - f.x, py = points[i].y - f.y;
            // The projection is held to the segment: from (0,0) to (4,0), the point (6,0) gives t
            // = 1.5, cut to 1, and so a distance of 2 instead of 0. When both ends coincide, s is
            // 0 and the distance to that one point is used.
            const double t = s == 0 ? 0 : std::clamp((px * dx + py * dy) / s, 0.0, 1.0);
            const double ex = px - t * dx, ey = py - t * dy;
            const double d = ex * ex + ey * ey;
            if (d > largest) {
                largest = d;
                index = i;
            }
        }
        // Both sides are squares. As the limit is never negative, passing it means `index` has
        // moved off `first`, so both new ranges are shorter and the loop ends.
        if (largest > limit) {
            keep[index] = true;
            ranges.push_back({first, index});
            ranges.push_back({index, last});
        }
    }
    // The ranges were handled in stack order, but collecting by index returns the points in their
    // original order.
    std::vector<Point> out;
    for (size_t i = 0; i < n; ++i)
        if (keep[i])
            out.push_back(points[i]);
    return out;
}

} // namespace ImageTracer
} // namespace brevant
