// The region finder on an image made from the input. Bytes 0–3 give the size (1 to 512 a side),
// byte 4 how the seed is made (a pixel, raw doubles, a special value) and whether the pixels are
// taken as they are (so their count may be wrong), bytes 5–20 the seed, byte 21 the tolerance
// (−0.1 to 1.1, or NaN), the rest the pixels (repeated to fill the image unless taken as they
// are). The finder gives its one sentence or spans of matching pixels, each pixel once, the
// seed's among them, and an outline inside the image rectangle whose area is their count.
#include "core/BrevantError.h"
#include "raster/PaintFlood.h"

#include <QPolygonF>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using namespace brevant;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

double rawDouble(const uint8_t* bytes)
{
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t header = 22;
    if (size < header)
        return 0;
    const int width = 1 + (data[0] | data[1] << 8) % 512;
    const int height = 1 + (data[2] | data[3] << 8) % 512;
    const bool asGiven = data[4] & 1;
    QPointF seed;
    switch ((data[4] >> 1) % 3) {
    case 0: {
        const int x = (data[5] | data[6] << 8) % width, y = (data[7] | data[8] << 8) % height;
        seed = QPointF(x + data[9] / 256.0, y + data[10] / 256.0);
        break;
    }
    case 1: seed = QPointF(rawDouble(data + 5), rawDouble(data + 13)); break;
    default: {
        const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  -1,
                                  -0.5,
                                  double(width),
                                  double(height),
                                  1e300};
        seed = QPointF(special[data[5] % std::size(special)], special[data[6] % std::size(special)]);
        break;
    }
    }
    const double tolerance = data[21] == 255 ? std::numeric_limits<double>::quiet_NaN() : data[21] / 254.0 * 1.2 - 0.1;

    const qsizetype wanted = qsizetype(width) * height * 4;
    QByteArray pixels(reinterpret_cast<const char*>(data + header), qsizetype(size - header));
    if (!asGiven) {
        QByteArray filled(wanted, '\0');
        if (!pixels.isEmpty())
            for (qsizetype i = 0; i < wanted; ++i)
                filled[i] = pixels[i % pixels.size()];
        pixels = filled;
    }
    const PaintFlood flood{width, height, pixels};

    std::vector<PaintFlood::Span> spans;
    try {
        spans = flood.spans(seed, tolerance);
    } catch (const BrevantError& error) {
        check(error.message() == PaintFlood::detailMessage);
        try {
            flood.region(seed, tolerance);
            check(false);
        } catch (const BrevantError& again) {
            check(again.message() == PaintFlood::detailMessage);
        }
        return 0;
    }
    check(spans.size() <= size_t(PaintFlood::spanLimit));

    const bool valid = std::isfinite(seed.x()) && std::isfinite(seed.y()) && std::trunc(seed.x()) >= 0
                       && std::trunc(seed.x()) < width && std::trunc(seed.y()) >= 0 && std::trunc(seed.y()) < height
                       && pixels.size() == wanted && tolerance * 255 > -1;
    const QPainterPath region = PaintFlood::outline(spans);
    if (!valid) {
        check(spans.empty() && region.isEmpty());
        return 0;
    }
    check(!spans.empty());
    const int x0 = int(std::trunc(seed.x())), y0 = int(std::trunc(seed.y()));
    const double scaled = tolerance * 255;
    const int limit = scaled >= 255 ? 255 : int(scaled);
    const auto* bytes = reinterpret_cast<const uchar*>(pixels.constData());
    const uchar* reference = bytes + (qsizetype(y0) * width + x0) * 4;

    std::vector<bool> seen(size_t(width) * height);
    qint64 count = 0;
    bool seedFound = false;
    for (const PaintFlood::Span& span : spans) {
        check(span.y >= 0 && span.y < height && span.left >= 0 && span.left <= span.right && span.right < width);
        for (int x = span.left; x <= span.right; ++x) {
            const size_t index = size_t(span.y) * width + x;
            check(!seen[index]);
            seen[index] = true;
            const uchar* p = bytes + index * 4;
            for (int c = 0; c < 4; ++c)
                check(std::abs(int(p[c]) - int(reference[c])) <= limit);
        }
        count += span.right - span.left + 1;
        seedFound = seedFound || (span.y == y0 && span.left <= x0 && x0 <= span.right);
    }
    check(seedFound);

    check(region.fillRule() == Qt::OddEvenFill);
    check(QRectF(0, 0, width, height).contains(region.boundingRect()));
    double area = 0;
    for (const QPolygonF& loop : region.toSubpathPolygons())
        for (qsizetype i = 0; i < loop.size(); ++i) {
            const QPointF a = loop[i], b = loop[(i + 1) % loop.size()];
            area += a.x() * b.y() - b.x() * a.y();
        }
    check(area / 2 == double(count));
    return 0;
}
