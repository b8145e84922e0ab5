// A brush stroke on a 512 × 512 image from the input. Byte 0 chooses erase, alpha lock, the
// symmetry, a selection, whether the dabs come from the input rather than the plain sampler,
// cancel, and a smudge stroke over a painted tile; then the brush's JSON text up to a zero byte
// (colour, size, spacing, hardness, roundness, angle, its tip and dynamics bitmaps, "fx", 20
// effect values for input dabs, the smudge "mode" and "clone" offset, and "smoothing", "scale"
// and "timed" to pass the samples through a stroke curve first); the rest are samples (6 bytes:
// x, y, pressure) or dabs (16 bytes). Begin refuses with one of its sentences and paints
// nothing, or the stroke paints only tiles within reach of its dabs; the curve gives only
// finite samples; never a crash.
#include "core/BrevantError.h"
#include "raster/PaintSelection.h"
#include "raster/PaintStroke.h"
#include "raster/PaintStrokeCurve.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

int16_t word(const uint8_t* bytes) { return int16_t(bytes[0] | bytes[1] << 8); }

// Keeps every dab the stroke's sampler gives, from the plain sampler or from the input.
struct Recording final : BrushDabs {
    struct Sampler final : DabSampler {
        Recording* owner;
        std::unique_ptr<DabSampler> inner;
        QList<BrushDab> push(const BrushSample& sample) override
        {
            QList<BrushDab> dabs;
            if (inner) {
                dabs = inner->push(sample);
            } else if (!owner->scripted.isEmpty()) {
                dabs.append(owner->scripted.takeFirst());
            }
            // Keeps one input's painting within the target's time limit: instrumented, a dab of up to
            // 4,096 pixels with 23 dual shapes under every mirror, or thousands of small ones, cost seconds.
            QList<BrushDab> kept;
            for (const BrushDab& dab : std::as_const(dabs)) {
                // The kernel runs whole tile rows over the rows a dab reaches.
                const double side = std::isfinite(dab.size) ? std::clamp(2 * (0.72 * dab.size + 1), 0.0, 512.0) : 512.0;
                const double columns = std::min(256 * (std::ceil(side / 256) + 1), 512.0);
                owner->work += (side + 1) * columns * (1 + std::max(0, dab.dualCount)) * owner->flips;
                if (owner->work > kWorkBudget)
                    break;
                kept.append(dab);
            }
            owner->given.append(kept);
            return kept;
        }
    };
    static constexpr double kWorkBudget = 1 << 21; // pixel samples
    double work = 0;
    double flips = 1;
    bool fromInput = false;
    QList<BrushDab> scripted;
    QList<BrushDab> given;
    BrushEffects values = plainEffects;
    std::unique_ptr<DabSampler> sampler(const BrushSettings& settings, quint32 seed) override
    {
        auto sampler = std::make_unique<Sampler>();
        sampler->owner = this;
        if (!fromInput)
            sampler->inner = plainDabs().sampler(settings, seed);
        return sampler;
    }
    BrushEffects effects(const BrushSettings& settings) override
    {
        return fromInput ? values : plainDabs().effects(settings);
    }
};

// A tip as the input gives it, mismatched sides and byte counts included: the stroke
// must refuse those itself.
std::optional<BrushTip> tipOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject tip = value.toObject();
    return BrushTip{tip.value(QLatin1String("width")).toInt(), tip.value(QLatin1String("height")).toInt(),
                    QByteArray::fromBase64(tip.value(QLatin1String("alpha")).toString().toLatin1())};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const auto* text = reinterpret_cast<const char*>(data + 1);
    const size_t textSize = strnlen(text, size - 1);
    const QJsonObject json = QJsonDocument::fromJson(QByteArray(text, qsizetype(textSize))).object();
    const uint8_t* rest = data + 1 + std::min(size - 1, textSize + 1);
    const size_t restSize = size_t(data + size - rest);

    BrushSettings brush = BrushSettings::studioInk();
    brush.color = json.value(QLatin1String("color")).toString(brush.color);
    brush.size = json.value(QLatin1String("size")).toDouble(brush.size);
    brush.spacing = json.value(QLatin1String("spacing")).toDouble(brush.spacing);
    brush.hardness = json.value(QLatin1String("hardness")).toDouble(brush.hardness);
    brush.roundness = json.value(QLatin1String("roundness")).toDouble(brush.roundness);
    brush.angle = json.value(QLatin1String("angle")).toDouble(brush.angle);
    brush.flow = json.value(QLatin1String("flow")).toDouble(brush.flow);
    brush.tip = tipOf(json.value(QLatin1String("tip")));
    if (json.value(QLatin1String("dynamics")).isObject()) {
        const QJsonObject dynamics = json.value(QLatin1String("dynamics")).toObject();
        brush.dynamics = BrushDynamics{};
        if (dynamics.value(QLatin1String("texture")).isObject()) {
            brush.dynamics->texture = BrushDynamics::Texture{};
            brush.dynamics->texture->tip =
                tipOf(dynamics.value(QLatin1String("texture")).toObject().value(QLatin1String("tip")))
                    .value_or(BrushTip{});
        }
        if (dynamics.value(QLatin1String("dual")).isObject()) {
            brush.dynamics->dual = BrushDynamics::Dual{};
            brush.dynamics->dual->tip =
                tipOf(dynamics.value(QLatin1String("dual")).toObject().value(QLatin1String("tip")));
        }
    }

    Recording dabs;
    dabs.fromInput = flags & 32;
    const QJsonArray fx = json.value(QLatin1String("fx")).toArray();
    for (qsizetype i = 0; i < fx.size() && i < 20; ++i)
        dabs.values[std::size_t(i)] = float(fx[i].toDouble());
    RasterServices::setBrushDabs(&dabs);

    RastrelGPU gpu(512, 512);
    const QString layer = gpu.addLayer(QStringLiteral("Paint"));
    PaintStroke stroke(gpu);
    const bool smudge = flags & 128;
    const SmudgeMode mode =
        SmudgeModes::fromRawValue(json.value(QLatin1String("mode")).toString()).value_or(SmudgeMode::pull);
    const QJsonArray clone = json.value(QLatin1String("clone")).toArray();
    const QPointF cloneOffset(clone.at(0).toDouble(), clone.at(1).toDouble());
    // Something to smudge: a painted tile with alpha varying.
    TileRef painted0;
    if (smudge) {
        painted0 = gpu.texture();
        for (int i = 0; i < TileBuffer::byteCount; ++i)
            painted0->bits()[i] = uchar(i % 4 == 3 ? 64 + i % 191 : (i * 13) % 64);
        gpu.layer(layer)->tiles.insert({0, 0}, painted0);
    }
    std::shared_ptr<const PaintSelection> selection;
    if (flags & 16) {
        QPainterPath path;
        path.addEllipse(QRectF(40, 300, 180, 120));
        selection = std::make_shared<PaintSelection>(path);
    }
    const auto symmetry = PaintSymmetries::allCases[(flags >> 2) & 3];
    try {
        stroke.begin(brush, flags & 1, smudge, mode, cloneOffset, selection, symmetry, flags & 2);
    } catch (const BrevantError& error) {
        check(error.message() == DabBitmap::invalidMessage || error.message() == DabBitmap::loadMessage);
        check(!stroke.open() && !gpu.painting() && gpu.layer(layer)->tiles.size() == (smudge ? 1 : 0));
        RasterServices::setBrushDabs(nullptr);
        return 0;
    }

    dabs.flips = double(PaintSymmetries::flips(symmetry).size());
    QList<BrushSample> samples;
    if (dabs.fromInput) {
        for (size_t at = 0; at + 16 <= restSize && dabs.scripted.size() < 64; at += 16) {
            const uint8_t* r = rest + at;
            BrushDab dab;
            dab.x = word(r) / 40.0;
            dab.y = word(r + 2) / 40.0;
            dab.size = r[4] == 255 ? 4096 : r[4] * 0.5;
            dab.angle = int8_t(r[5]) / 16.0;
            dab.roundness = r[6] / 255.0;
            dab.opacity = r[7] / 255.0;
            dab.color = {r[8] / 255.f, r[9] / 255.f, r[10] / 255.f, 1};
            dab.flipX = r[11] & 1 ? -1 : 1;
            dab.flipY = r[11] & 2 ? -1 : 1;
            dab.depth = r[12] / 255.f;
            dab.seed = r[13] / 7.f;
            dab.dualCount = r[14] % 24;
            dab.dualScatter = r[15] / 64.f;
            dabs.scripted.append(dab);
            samples.append(BrushSample{});
        }
    } else {
        const bool timed = json.value(QLatin1String("timed")).toBool();
        for (size_t at = 0; at + 6 <= restSize && samples.size() < 64; at += 6) {
            BrushSample sample;
            sample.point = QPointF(word(rest + at) / 40.0, word(rest + at + 2) / 40.0);
            sample.pressure = word(rest + at + 4) / 16384.0;
            if (timed)
                sample.time = (rest[at + 4] & 15) * 0.01;
            samples.append(sample);
        }
        const QJsonValue smoothing = json.value(QLatin1String("smoothing"));
        if (smoothing.isDouble() && !samples.isEmpty()) {
            // Samples scaled up, so that some jump beyond the curve's limit.
            PaintStrokeCurve curve(samples.front(), std::clamp(smoothing.toDouble(), 0.0, 1.0),
                                   std::fmax(json.value(QLatin1String("scale")).toDouble(1), 0.001));
            QList<BrushSample> smoothed{samples.front()};
            for (qsizetype i = 1; i < samples.size(); ++i) {
                BrushSample raw = samples[i];
                if (raw.pressure < 0)
                    raw.point *= 400;
                const QList<BrushSample> out = curve.push({raw});
                check(out.size() <= 2 + PaintStrokeCurve::maxCurveSamples);
                smoothed.append(out);
            }
            smoothed.append(curve.flush());
            check(curve.flush().isEmpty());
            for (const BrushSample& sample : std::as_const(smoothed))
                check(std::isfinite(sample.point.x()) && std::isfinite(sample.point.y()) && std::isfinite(sample.time)
                      && std::abs(sample.point.x()) < 1e7 && std::abs(sample.point.y()) < 1e7);
            samples = smoothed;
        }
    }
    // Smudge dabs are drawn one by one, each up to the whole image: few keep a run quick.
    if (smudge && samples.size() > 8)
        samples.resize(8);
    const qsizetype half = samples.size() / 2;
    check(stroke.samples(samples.mid(0, half)).isEmpty());
    check(stroke.samples(samples.mid(half)).isEmpty());
    stroke.end(flags & 64);

    // Every painted tile lies within reach of one of the dabs or of its mirror image.
    const auto reaches = [&](const PixelTile& key) {
        for (const BrushDab& dab : std::as_const(dabs.given))
            for (const PaintFlip& flip : PaintSymmetries::flips(symmetry)) {
                const double x = flip.sx < 0 ? 512 - dab.x : dab.x, y = flip.sy < 0 ? 512 - dab.y : dab.y;
                const double reach = 0.72 * dab.size + 1;
                if (std::floor((x - reach) / 256) <= key.x && key.x <= std::floor((x + reach) / 256)
                    && std::floor((y - reach) / 256) <= key.y && key.y <= std::floor((y + reach) / 256))
                    return true;
            }
        return false;
    };
    const PixelLayer* painted = gpu.layer(layer);
    check(!(flags & 64) || painted->tiles.size() == (smudge ? 1 : 0));
    check(!(flags & 64) || !smudge || painted->tiles.value({0, 0}) == painted0);
    for (auto it = painted->tiles.cbegin(); it != painted->tiles.cend(); ++it) {
        if (smudge && it.value() == painted0)
            continue; // the tile painted before the stroke, untouched
        check(it.key().x >= 0 && it.key().x < 2 && it.key().y >= 0 && it.key().y < 2);
        check(reaches(it.key()));
        if (selection)
            check(it.key().y == 1 && it.key().x == 0);
    }
    RasterServices::setBrushDabs(nullptr);
    return 0;
}
