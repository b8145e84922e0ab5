/*
 * Paints one fixed sample stroke with a brush, as a filled vector outline or through an off-screen
 * raster engine, and keeps the finished images. image() makes the key on the calling thread and
 * queues a job, in which preview() searches the cache and render() picks a renderer on a miss.
 * Cache, engine and the two replaceable hooks share one state without a lock, so code that touches
 * state() has to run as a job on that queue.
 */
#include "brushes/BrushPreviewRenderer.h"

#include "brushes/VectorBrush.h"
#include "core/BrevantError.h"
#include "core/SerialQueue.h"
#include "raster/PaintStroke.h"
#include "raster/PaintStrokeCurve.h"
#include "raster/RastrelGPU.h"
#include "render/Colour.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevant::BrushPreviewRenderer {

namespace {

// Touched only by jobs on the queue.
struct State {
    QHash<QString, QImage> cache;
    std::unique_ptr<RastrelGPU> engine;
    Renderer renderer;
    EngineFactory factory;
};

State& state()
{
    // Lives for the process, like the queue whose jobs use it.
    static State* const s = new State;
    return *s;
}

SerialQueue& queue()
{
    // Never destroyed: a queue joined during static destruction would outlive the
    // application object its completions are posted through.
    static SerialQueue* const q = new SerialQueue(QStringLiteral("com.brevant.brush-previews"));
    return *q;
}

// A set renderer comes before both modes, so no engine is made while one is set. Vector brushes
// need no engine; pixel brushes share one, made for the first of them.
std::optional<QImage> render(const BrushSettings& brush, bool vector)
{
    State& s = state();
    if (s.renderer)
        return s.renderer(brush, vector);
    if (vector)
        return renderVector(brush);
    if (!s.engine) {
        try {
            s.engine = s.factory ? s.factory() : makeEngine();
        } catch (const BrevantError&) {
            s.engine.reset();
        } catch (const std::bad_alloc&) {
            s.engine.reset();
        }
        // A factory may also return null. The engine then stays empty, so the next pixel preview
        // tries again to make it.
        if (!s.engine)
            return std::nullopt;
    }
    return renderPixel(brush, *s.engine);
}

QImage preview(const QString& key, const BrushSettings& brush, bool vector)
{
    State& s = state();
    if (auto hit = s.cache.constFind(key); hit != s.cache.cend())
        return *hit;
    std::optional<QImage> image = render(brush, vector);
    // Failures are not cached, so a later request for the same key renders again.
    if (!image || image->isNull())
        return {};
    // Checked only after a miss and before the insert: with 96 images held, the next new one
    // empties the cache and becomes its single entry.
    if (s.cache.size() >= cacheLimit)
        s.cache.clear();
    s.cache.insert(key, *image);
    return *image;
}

} // namespace

QString key(const BrushSettings& brush, bool vector)
{
    BrushSettings copy = brush;
    if (copy.tip)
        copy.tip->alpha.clear();
    if (copy.dynamics) {
        if (copy.dynamics->texture)
            copy.dynamics->texture->tip.alpha.clear();
        if (copy.dynamics->dual && copy.dynamics->dual->tip)
            copy.dynamics->dual->tip->alpha.clear();
    }
    QByteArray data;
    try {
        // Qt's JSON objects keep their keys sorted.
        data = QJsonDocument(brushJson(copy)).toJson(QJsonDocument::Compact);
    } catch (const BrevantError&) {
        data.clear();
    }
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    // The prefix keeps the vector and pixel pictures of one brush apart in the shared cache.
    return (vector ? QStringLiteral("vector") : QStringLiteral("pixel")) + QString::fromLatin1(digest);
}

const QList<BrushSample>& sampleStroke()
{
    static const QList<BrushSample> samples = [] {
        QList<BrushSample> list;
        list.reserve(81);
        for (int i = 0; i <= 80; ++i) {
            const double t = i / 80.0;
            BrushSample sample;
            sample.point = QPointF(30 + 300 * t, 60 + 20 * std::sin(2 * std::numbers::pi * t));
            // sin(π) is a hair above zero, so the power never sees a negative base.
            sample.pressure = 0.18 + 0.82 * std::pow(std::max(0.0, std::sin(std::numbers::pi * t)), 0.7);
            sample.tiltX = 20;
            sample.tiltY = 10;
            sample.time = i + 1;
            list.append(sample);
        }
        return list;
    }();
    return samples;
}

BrushSettings previewBrush(const BrushSettings& brush)
{
    BrushSettings copy = brush;
    // fmin/fmax also turn a NaN size into a bound rather than passing it on.
    copy.size = std::fmin(std::fmax(copy.size, minimumSize), maximumSize);
    return copy;
}

std::optional<QImage> renderVector(const BrushSettings& brush)
{
    const BrushSettings painted = previewBrush(brush);
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    const QList<BrushSample>& samples = sampleStroke();
    const QPainterPath centre = VectorSubpath::path({VectorBrush::centerline(samples, painted)});
    QPainterPath outline = VectorSubpath::path(VectorBrush::render(centre, painted, VectorBrush::profile(samples), 0));
    outline.setFillRule(Qt::WindingFill);
    // Image rows already run downwards like the samples, so no flip.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opacity applies to one fill of the whole outline, so a stroke crossing itself does not
    // darken there.
    painter.setOpacity(painted.opacity.value_or(1));
    painter.fillPath(outline, colorFromHex(painted.color));
    painter.end();
    return image;
}

std::unique_ptr<RastrelGPU> makeEngine()
{
    auto engine = std::make_unique<RastrelGPU>(width, height);
    engine->addLayer(QStringLiteral("Preview"));
    return engine;
}

std::optional<QImage> renderPixel(const BrushSettings& brush, RastrelGPU& engine)
{
    const BrushSettings painted = previewBrush(brush);
    const QList<BrushSample>& raw = sampleStroke();
    // The curve starts on the first sample, so that one enters the list by hand and just the other
    // 80 are pushed; flush() comes last, for what the curve still yields once its input has ended.
    PaintStrokeCurve curve(raw.constFirst(), std::clamp(painted.stabilize, 0.0, 1.0), 1);
    QList<BrushSample> stroke{raw.constFirst()};
    stroke += curve.push(raw.mid(1));
    stroke += curve.flush();

    PaintStroke paint(engine);
    const qsizetype steps = engine.history().size();
    try {
        paint.begin(painted, false, false, SmudgeMode::pull, {}, nullptr, PaintSymmetry::none, false);
    } catch (const BrevantError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // From here the stroke always ends and its step is undone, so the layer is empty again.
    std::optional<QImage> result;
    try {
        // The preview engine stores no tiles, so an answer naming any is a failure.
        const bool drawn = paint.samples(stroke).isEmpty();
        paint.end(false);
        if (drawn) {
            // Read after the stroke has ended and before the undo below takes it off the layer.
            QImage image = engine.flattened();
            if (!image.isNull())
                result = std::move(image);
        }
    } catch (const BrevantError&) {
        result.reset();
    } catch (const std::bad_alloc&) {
        result.reset();
    }
    // Also reached when samples() or the end() above threw, so the stroke is closed before its
    // step is looked for and undone.
    paint.end(false);
    // A stroke that touched no tile records no step, and undoing would then take an older one.
    if (engine.history().size() > steps)
        engine.undo(false);
    return result;
}

// The job holds its own copy of the brush, so the caller may change the original at once. Of two
// equal requests queued together, the second finds the image of the first in the cache if that one
// succeeded.
void image(const BrushSettings& brush, bool vector, QObject* receiver, std::function<void(QImage)> done)
{
    const QString previewKey = key(brush, vector);
    queue().async([previewKey, brush, vector] { return preview(previewKey, brush, vector); }, receiver,
                  [done = std::move(done)](QImage image) {
                      if (done)
                          done(std::move(image));
                  });
}

// Leaves the cache as it is: a key already held is still answered with its old image until the
// cache is cleared.
void setRenderer(Renderer renderer)
{
    queue().async([renderer = std::move(renderer)]() mutable { state().renderer = std::move(renderer); });
}

void setEngineFactory(EngineFactory factory)
{
    queue().async([factory = std::move(factory)]() mutable {
        state().factory = std::move(factory);
        // Without this an engine already made would stay in use and the new factory would not be
        // called.
        state().engine.reset();
    });
}

int cacheSize()
{
    return queue().sync([] { return int(state().cache.size()); });
}

bool cached(const QString& key)
{
    return queue().sync([key] { return state().cache.contains(key); });
}

void clearCache()
{
    queue().async([] { state().cache.clear(); });
}

} // namespace brevant::BrushPreviewRenderer
