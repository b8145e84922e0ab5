// A brush and up to 256 pointer samples from the input, through the brush engine's dab sampler.
// Byte 0 chooses the brush's source: even, the brush JSON text up to a zero byte; odd, its
// fields from the bytes that follow (every number a value: a small step, or eight raw bytes of
// a double, NaN and infinities included; the dynamics' controls from the list). Then 4 bytes of
// seed and the samples, each field a value the same way. The brush's size is clamped as the
// raster engine clamps it before it makes a sampler. For every sample with a finite position,
// every dab has finite fields, a size of at least 0.01, a roundness of at least 0.02, opacity
// and colour within 0 to 1, flips of ±1, a whole seed 0 to 65,534 and a dual count 1 to 16, and
// a call lays at most (jump ÷ 0.25 + 1) × 64 dabs; never a crash.
#include "brushes/BrushDabSampler.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace brevant;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The most dabs one call may lay here: a segment that could lay more is left out, for the
// target's memory and time alone (a 99,999-pixel jump of a 64-dab brush is 25 million dabs);
// and the most of one input.
constexpr double kMostDabs = 1 << 16;
constexpr double kDabBudget = 1 << 20;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // A small step of a half between −32 and 31.5, or a raw double when the top bit is set.
    double value()
    {
        const uint8_t tag = byte();
        if (!(tag & 0x80))
            return (int(tag) - 64) * 0.5;
        uint8_t bytes[8] = {};
        for (uint8_t& b : bytes)
            b = byte();
        double raw;
        std::memcpy(&raw, bytes, sizeof raw);
        return raw;
    }
    std::optional<double> maybe() { return byte() & 1 ? std::optional(value()) : std::nullopt; }
};

const char* const kControls[] = {"off",       "fade",     "pen pressure",     "pen tilt",          "stylus wheel",
                                 "direction", "rotation", "initial rotation", "initial direction", "Pen Pressure"};

BrushDynamicChannel channelFrom(Reader& in)
{
    BrushDynamicChannel channel;
    channel.control = QString::fromUtf8(kControls[in.byte() % std::size(kControls)]);
    channel.steps = in.value();
    channel.jitter = in.value();
    channel.minimum = in.value();
    return channel;
}

BrushSettings brushFrom(Reader& in)
{
    BrushSettings brush;
    brush.response = in.maybe();
    brush.followSize = in.maybe();
    brush.opacity = in.maybe();
    brush.size = in.value();
    brush.pressure = in.value();
    brush.roundness = in.value();
    brush.angle = in.value();
    brush.spacing = in.value();
    brush.flow = in.value();
    brush.color =
        QStringLiteral("#%1").arg(uint(in.byte()) << 16 | uint(in.byte()) << 8 | in.byte(), 6, 16, QLatin1Char('0'));
    const uint8_t flags = in.byte();
    if (!(flags & 1))
        return brush;
    BrushDynamics d;
    for (BrushDynamicChannel* channel : {&d.size, &d.angle, &d.roundness, &d.opacity, &d.flow, &d.scatter,
                                         &d.countDynamics, &d.color.foregroundBackground})
        *channel = channelFrom(in);
    d.count = in.value();
    d.bothAxes = flags & 2;
    d.flipX = flags & 4;
    d.flipY = flags & 8;
    d.projection = flags & 16;
    d.buildUp = flags & 32;
    d.color.perTip = !(flags & 64);
    d.tiltScale = in.value();
    d.color.hue = in.value();
    d.color.saturation = in.value();
    d.color.brightness = in.value();
    d.color.purity = in.value();
    const uint8_t more = in.byte();
    d.pose.overrideAngle = more & 1;
    d.pose.overrideTiltX = more & 2;
    d.pose.overrideTiltY = more & 4;
    d.pose.overridePressure = more & 8;
    d.pose.pressure = in.value();
    d.pose.tiltX = in.value();
    d.pose.tiltY = in.value();
    d.pose.angle = in.value();
    if (more & 16) {
        d.texture = BrushDynamics::Texture{};
        d.texture->depth = in.value();
        d.texture->depthDynamics = channelFrom(in);
    }
    if (more & 32) {
        d.dual = BrushDynamics::Dual{};
        d.dual->useScatter = more & 64;
        d.dual->count = in.value();
        d.dual->scatterDynamics = channelFrom(in);
        d.dual->countDynamics = channelFrom(in);
    }
    brush.dynamics = d;
    return brush;
}

void checkDab(const BrushDab& dab)
{
    for (const double v : {dab.x, dab.y, dab.size, dab.angle, dab.roundness, dab.opacity})
        check(std::isfinite(v));
    for (const float v : {dab.depth, dab.dualScatter})
        check(std::isfinite(v));
    check(dab.size >= 0.01 && dab.roundness >= 0.02);
    check(dab.opacity >= 0 && dab.opacity <= 1);
    for (const float c : dab.color)
        check(c >= 0 && c <= 1);
    check(dab.flipX == 1 || dab.flipX == -1);
    check(dab.flipY == 1 || dab.flipY == -1);
    check(dab.seed >= 0 && dab.seed <= 65534 && dab.seed == std::floor(dab.seed));
    check(dab.dualCount >= 1 && dab.dualCount <= 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Reader in{data, size, 1};
    BrushSettings brush;
    if (data[0] & 1) {
        brush = brushFrom(in);
    } else {
        const auto* end = static_cast<const uint8_t*>(std::memchr(data + 1, 0, size - 1));
        const size_t length = end ? size_t(end - data) - 1 : size - 1;
        const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(length));
        const std::optional<BrushSettings> decoded = brushFromJson(QJsonDocument::fromJson(text).object());
        if (!decoded)
            return 0;
        brush = *decoded;
        in.at = 1 + length + 1;
    }
    // As the raster engine hands it over.
    brush.size = std::fmin(std::fmax(brush.size, 0.1), 4096.0);
    quint32 seed = 0;
    for (int i = 0; i < 4; ++i)
        seed = seed << 8 | in.byte();
    BrushDabSampler sampler(brush, seed);
    const bool building = brush.dynamics && brush.dynamics->buildUp;

    // The last sample the sampler took, to bound the next answer.
    std::optional<QPointF> last;
    double lastTime = 0;
    double laid = 0;
    for (int n = 0; n < 256 && !in.done() && laid < kDabBudget; ++n) {
        BrushSample sample;
        sample.point = QPointF(in.value(), in.value());
        sample.pressure = in.value();
        sample.tiltX = in.value();
        sample.tiltY = in.value();
        sample.time = in.value();
        sample.rotation = in.maybe();
        sample.wheel = in.maybe();
        const bool finite = std::isfinite(sample.point.x()) && std::isfinite(sample.point.y());
        const double time = std::isfinite(sample.time) ? sample.time : 0;
        double jump = 0;
        bool taken = finite;
        if (finite && last) {
            jump = std::hypot(sample.point.x() - last->x(), sample.point.y() - last->y());
            // Within rounding of the longest jump either answer is right.
            if (std::fabs(jump - 100000) < 1e-6)
                continue;
            taken = jump < 100000 && !(time > 0 && lastTime > 0 && lastTime >= time);
        }
        const double most = taken ? (jump / 0.25 + 1) * 64 : 0;
        if (most > kMostDabs)
            continue;
        const QList<BrushDab> dabs = sampler.push(sample);
        check(double(dabs.size()) <= most);
        laid += double(dabs.size());
        if (!taken)
            continue;
        for (const BrushDab& dab : dabs)
            checkDab(dab);
        if (!(last && jump == 0 && building)) {
            last = sample.point;
            lastTime = time;
        }
    }
    return 0;
}
