#include "vector/ImageTracer.h"

#include "core/BrevantError.h"
#include "core/Resource.h"
#include "core/ScriptContext.h"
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
#include <optional>

namespace brevant {

qsizetype TraceResult::pointCount() const
{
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

[[noreturn]] void fail(const char* message) { throw BrevantError(QString::fromLatin1(message)); }

constexpr const char* detailMessage = "The image contains too much detail. Choose a lower detail setting.";

// A runaway script ends with a message instead of holding the panel's worker.
constexpr double scriptTimeLimit = 20.0;

constexpr int maximumCornersPerColour = 17999;
constexpr double simplifyTolerance = 0.65;

double squaredDistance(const RGB& a, const RGB& b)
{
    const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Index of the nearest palette entry, the first one winning a tie.
int nearest(const std::vector<RGB>& palette, const RGB& colour)
{
    int best = 0;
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

struct Bin {
    RGB mean;
    double count = 0;
};

std::vector<RGB> colourPalette(const std::vector<Bin>& bins, int requested)
{
    const size_t k = size_t(std::clamp(requested, 2, 8));
    std::vector<RGB> palette;
    size_t seed = 0;
    for (size_t i = 1; i < bins.size(); ++i)
        if (bins[i].count > bins[seed].count)
            seed = i;
    palette.push_back(bins[seed].mean);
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
        for (const Bin& bin : bins) {
            const size_t i = size_t(nearest(palette, bin.mean));
            sums[i].r += bin.mean.r * bin.count;
            sums[i].g += bin.mean.g * bin.count;
            sums[i].b += bin.mean.b * bin.count;
            counts[i] += bin.count;
        }
        for (size_t i = 0; i < palette.size(); ++i)
            if (counts[i] > 0)
                palette[i] = {sums[i].r / counts[i], sums[i].g / counts[i], sums[i].b / counts[i]};
    }
    std::stable_sort(palette.begin(), palette.end(),
                     [](const RGB& a, const RGB& b) { return a.r + a.g + a.b < b.r + b.g + b.b; });
    return palette;
}

// Directions of unit edges between pixel corners, as bits of a corner's outgoing set.
constexpr std::array<Point, 4> directions{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};

// The boundary polygons of one label: directed edges with the region on their right,
// walked into closed contours, filtered and simplified.
std::vector<std::vector<Point>> polygonsOf(const std::vector<std::int8_t>& labels, int width, int height, int label)
{
    const int stride = width + 1;
    // Each corner has at most one outgoing edge per direction, so a set of four bits
    // holds its edges; two edges at one corner never share a direction, so the order in
    // which they were added never decides a walk.
    std::vector<std::uint8_t> out(size_t(stride) * size_t(height + 1), 0);
    auto at = [&](int x, int y) { return labels[size_t(y) * size_t(width) + size_t(x)]; };
    auto add = [&](int x, int y, int direction) { out[size_t(y) * size_t(stride) + size_t(x)] |= 1u << direction; };
    bool any = false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (at(x, y) != label)
                continue;
            any = true;
            if (!(y > 0 && at(x, y - 1) == label))
                add(x, y, 0);
            if (!(x + 1 < width && at(x + 1, y) == label))
                add(x + 1, y, 1);
            if (!(y + 1 < height && at(x, y + 1) == label))
                add(x + 1, y + 1, 2);
            if (!(x > 0 && at(x - 1, y) == label))
                add(x, y + 1, 3);
        }
    }
    std::vector<std::vector<Point>> polygons;
    if (!any)
        return polygons;
    const long long stepLimit = 4LL * width * height;
    std::vector<Point> contour;
    for (size_t start = 0; start < out.size(); ++start) {
        const Point s{int(start % size_t(stride)), int(start / size_t(stride))};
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
                    const int cross = heading.x * n.y - heading.y * n.x;
                    const int dot = heading.x * n.x + heading.y * n.y;
                    const int priority = cross > 0 ? 3 : dot > 0 ? 2 : cross != 0 ? 1 : 0;
                    if (priority > bestPriority) {
                        bestPriority = priority;
                        chosen = d;
                    }
                }
                edges &= std::uint8_t(~(1u << chosen));
                heading = directions[size_t(chosen)];
                current = {current.x + heading.x, current.y + heading.y};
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
            long long twiceArea = 0;
            for (size_t i = 1; i <= g; ++i) {
                const Point& p = contour[i - 1];
                const Point& q = contour[i % g];
                twiceArea += (long long)p.x * q.y - (long long)q.x * p.y;
            }
            if (std::llabs(twiceArea) < 4)
                continue;
            const size_t half = g / 2;
            std::vector<Point> first(contour.begin(), contour.begin() + std::ptrdiff_t(half) + 1);
            std::vector<Point> second(contour.begin() + std::ptrdiff_t(half), contour.end());
            second.push_back(contour[0]);
            first = simplify(first, simplifyTolerance);
            second = simplify(second, simplifyTolerance);
            std::vector<Point> polygon(first.begin(), first.end() - 1);
            polygon.insert(polygon.end(), second.begin(), second.end() - 1);
            if (polygon.size() >= 3)
                polygons.push_back(std::move(polygon));
        }
    }
    return polygons;
}

// The straight colour of a premultiplied pixel, or none when it counts as transparent.
std::optional<RGB> colourOf(const uchar* p)
{
    if (p[3] == 255) // the division by 1 is exact: skip it for the common pixel
        return RGB{double(p[0]), double(p[1]), double(p[2])};
    const double a = p[3] / 255.0;
    if (a <= 0.15)
        return std::nullopt;
    return RGB{std::min(p[0] / a, 255.0), std::min(p[1] / a, 255.0), std::min(p[2] / a, 255.0)};
}

TraceResult traceNative(const QImage& bitmap, const TraceOptions& options)
{
    const int width = bitmap.width();
    const int height = bitmap.height();
    const size_t count = size_t(width) * size_t(height);
    // 16 levels a channel: 4,096 bins, in key order.
    std::vector<Bin> sums(4096);
    for (int y = 0; y < height; ++y) {
        const uchar* row = bitmap.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const auto colour = colourOf(row + size_t(x) * 4);
            if (!colour)
                continue;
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

    const std::vector<RGB> palette = options.colour ? colourPalette(bins, options.colours)
                                                    : std::vector<RGB>{{0, 0, 0}};

    std::vector<std::int8_t> labels(count, -1);
    for (int y = 0; y < height; ++y) {
        const uchar* row = bitmap.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const auto c = colourOf(row + size_t(x) * 4);
            if (!c || (options.omitWhite && std::min({c->r, c->g, c->b}) > 242))
                continue;
            std::int8_t& label = labels[size_t(y) * size_t(width) + size_t(x)];
            if (options.colour) {
                label = std::int8_t(nearest(palette, *c));
            } else {
                const double luminance = (0.2126 * c->r + 0.7152 * c->g + 0.0722 * c->b) / 255;
                if (options.threshold > luminance)
                    label = 0;
            }
        }
    }

    TraceResult result{width, height, {}};
    for (size_t k = 0; k < palette.size(); ++k) {
        const auto polygons = polygonsOf(labels, width, height, int(k));
        size_t corners = 0;
        QString path;
        for (const auto& polygon : polygons) {
            corners += polygon.size();
            if (corners > size_t(maximumCornersPerColour))
                fail(detailMessage);
            if (!path.isEmpty())
                path += u' ';
            for (size_t i = 0; i < polygon.size(); ++i) {
                path += i == 0 ? QLatin1StringView("M ") : QLatin1StringView(" L ");
                path += QString::number(polygon[i].x);
                path += u' ';
                path += QString::number(polygon[i].y);
            }
            path += QLatin1StringView(" Z");
        }
        if (polygons.empty())
            continue;
        VectorPath::parse(path);
        result.shapes.append({palette[k].hex(), path, false});
    }
    if (result.shapes.isEmpty())
        fail("No contours found. Increase the threshold or include white areas.");
    return result;
}

// A script's fill becomes a node's fill and a layer's name: only a plain colour is taken.
QString checkedFill(const QJsonValue& value)
{
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QString text = value.isString() ? value.toString() : QString();
    return colour.match(text).hasMatch() ? text : QStringLiteral("#000000");
}

TraceResult traceScript(const QImage& bitmap, const TraceOptions& options)
{
    const char* prepareMessage = "Cannot prepare image tracing.";
    auto created = ScriptContext::create();
    if (!created)
        fail(prepareMessage);
    ScriptContext& script = *created;
    script.setExecutionTimeLimit(scriptTimeLimit);
    JSContextRef context = script.context();

    const int width = bitmap.width();
    const int height = bitmap.height();
    const size_t length = size_t(width) * size_t(height) * 4;
    JSValueRef exception = nullptr;
    JSObjectRef array = JSObjectMakeTypedArray(context, kJSTypedArrayTypeUint8Array, length, &exception);
    if (!array || exception)
        fail(prepareMessage);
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
    JSValueRef pending = exception;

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
        const bool centerline = centre.isBool() ? centre.toBool() : centre.isDouble() && centre.toDouble() != 0;
        result.shapes.append({checkedFill(shape.value(L1("fill"))), pathText, centerline});
    }
    return result;
}

} // namespace

QString RGB::hex() const
{
    auto channel = [](double v) { return QStringLiteral("%1").arg(int(std::round(v)), 2, 16, QLatin1Char('0')); };
    return (u'#' + channel(r) + channel(g) + channel(b)).toUpper();
}

QImage workingBitmap(const QImage& image, int detail)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        fail("Could not prepare image tracing.");
    const int side = std::clamp(detail, 64, 512);
    const double scale = std::min(1.0, double(side) / double(std::max(image.width(), image.height())));
    const int width = std::max(1, int(image.width() * scale));
    const int height = std::max(1, int(image.height() * scale));
    QImage bitmap = image;
    if (width != image.width() || height != image.height())
        bitmap = bitmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QColorSpace space = bitmap.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        // The colour transform takes 32-bit ARGB; the working bytes are RGBA.
        bitmap.convertTo(QImage::Format_ARGB32_Premultiplied);
        bitmap.convertToColorSpace(QColorSpace::SRgb);
    }
    bitmap.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull() || bitmap.width() != width || bitmap.height() != height
        || bitmap.format() != QImage::Format_RGBA8888_Premultiplied)
        fail("Could not prepare image tracing.");
    return bitmap;
}

TraceResult trace(const QImage& image, const TraceOptions& options)
{
    const QImage bitmap = workingBitmap(image, options.detail);
    if (options.centerline || options.smoothing > 0)
        return traceScript(bitmap, options);
    return traceNative(bitmap, options);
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
        if (last - first < 2)
            continue;
        const Point f = points[first];
        const double dx = points[last].x - f.x, dy = points[last].y - f.y;
        const double s = dx * dx + dy * dy;
        double largest = 0;
        size_t index = first;
        for (size_t i = first + 1; i < last; ++i) {
            const double px = points[i].x - f.x, py = points[i].y - f.y;
            const double t = s == 0 ? 0 : std::clamp((px * dx + py * dy) / s, 0.0, 1.0);
            const double ex = px - t * dx, ey = py - t * dy;
            const double d = ex * ex + ey * ey;
            if (d > largest) {
                largest = d;
                index = i;
            }
        }
        if (largest > limit) {
            keep[index] = true;
            ranges.push_back({first, index});
            ranges.push_back({index, last});
        }
    }
    std::vector<Point> out;
    for (size_t i = 0; i < n; ++i)
        if (keep[i])
            out.push_back(points[i]);
    return out;
}

} // namespace ImageTracer
} // namespace brevant
