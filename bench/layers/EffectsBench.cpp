// A large layer through the effect chain: a 2000 × 2000 layer with a Gaussian blur of
// radius 20 and a drop shadow (radius 20, 8 down, half opacity), against the same
// effects in ImageMagick's convert on the same pixels (its fastest input and no output
// file: raw RGBA in, "null:" out).
#include "render/EffectChain.h"
#include "render/Foreground.h"
#include "render/NodeInputs.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

constexpr int kSide = 2000;

// A rounded card with a gradient and a circle cut out of it, clear around: enough
// shape for the shadow to show and the blur to work on edges.
const RenderImage& layer()
{
    static const RenderImage image = [] {
        QImage pixels(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        QPainter p(&pixels);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, kSide, kSide);
        fill.setColorAt(0, QColor(230, 80, 40));
        fill.setColorAt(1, QColor(40, 90, 220));
        QPainterPath card;
        card.addRoundedRect(QRectF(200, 200, 1600, 1500), 120, 120);
        QPainterPath hole;
        hole.addEllipse(QPointF(1000, 950), 300, 300);
        p.fillPath(card.subtracted(hole), fill);
        p.end();
        return RenderImage(pixels);
    }();
    return image;
}

const QJsonObject& effects()
{
    static const QJsonObject node =
        QJsonDocument::fromJson(R"({"width": 2000, "height": 2000, "blur": 20, "shadowOpacity": 0.5,
                                    "shadowRadius": 20, "shadowX": 0, "shadowY": 8})")
            .object();
    return node;
}

void BM_BlurAndDropShadow(benchmark::State& state)
{
    const RenderImage& input = layer();
    for (auto _ : state) {
        RenderImage out = layerEffects(input, effects(), 1, false, {});
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_BlurAndDropShadow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlurOnly(benchmark::State& state)
{
    const RenderImage& input = layer();
    const QJsonObject blur = QJsonDocument::fromJson(R"({"blur": 20})").object();
    for (auto _ : state) {
        RenderImage out = adjustImage(input, blur, 1);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BlurOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DropShadowOnly(benchmark::State& state)
{
    const RenderImage& input = layer();
    for (auto _ : state) {
        RenderImage out = dropShadow(input, effects(), 1);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DropShadowOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same blur and shadow in ImageMagick: blur 0x20, then the shadow (50 % opacity,
// sigma 20, 8 down) of the blurred layer merged under it.
void BM_ImageMagickBlurAndDropShadow(benchmark::State& state)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("layer.rgba"));
    {
        // Straight (unpremultiplied) RGBA bytes, as ImageMagick reads them.
        const QImage rgba = layer().pixels().convertToFormat(QImage::Format_RGBA8888);
        QFile file(raw);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the layer");
            return;
        }
        for (int y = 0; y < rgba.height(); ++y)
            file.write(reinterpret_cast<const char*>(rgba.constScanLine(y)), qint64(rgba.width()) * 4);
    }
    const QStringList arguments = {
        QStringLiteral("-size"),       QStringLiteral("%1x%1").arg(kSide),
        QStringLiteral("-depth"),      QStringLiteral("8"),
        QStringLiteral("rgba:") + raw, QStringLiteral("-blur"),
        QStringLiteral("0x20"),        QStringLiteral("("),
        QStringLiteral("+clone"),      QStringLiteral("-background"),
        QStringLiteral("black"),       QStringLiteral("-shadow"),
        QStringLiteral("50x20+0+8"),   QStringLiteral(")"),
        QStringLiteral("+swap"),       QStringLiteral("-background"),
        QStringLiteral("none"),        QStringLiteral("-layers"),
        QStringLiteral("merge"),       QStringLiteral("+repage"),
        QStringLiteral("null:"),
    };
    for (auto _ : state) {
        QProcess process;
        process.start(convert, arguments);
        if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            state.SkipWithError("convert failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ImageMagickBlurAndDropShadow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A redraw after a move: a thousand layers found in the layer cache although each has
// moved.
void BM_LayerImageCacheHits(benchmark::State& state)
{
    PageRenderer::Services services;
    services.drawArtwork = [](PageRenderer&, const QJsonObject&, Drawing& drawing) {
        QPainterPath box;
        box.addRect(QRectF(0, 0, 40, 30));
        drawing.fill(box, FillRule::nonZero, Paint::solid(Qt::red));
        return true;
    };
    PageRenderer renderer(false, services);
    QList<QJsonObject> nodes;
    for (int i = 0; i < 1000; ++i) {
        QJsonObject n = QJsonDocument::fromJson(R"({"kind": "rect", "width": 40, "height": 30, "fill": "#FF0000",
            "blur": 2, "shadowOpacity": 0.3, "maskType": "ellipse", "name": "Shape", "order": 1})")
                            .object();
        n.insert(QStringLiteral("x"), i);
        nodes.append(n);
        layerImage(renderer, QString::number(i), n, 1, false);
    }
    int step = 0;
    for (auto _ : state) {
        ++step;
        for (int i = 0; i < 1000; ++i) {
            nodes[i].insert(QStringLiteral("x"), i + step);
            benchmark::DoNotOptimize(layerImage(renderer, QString::number(i), nodes[i], 1, false));
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LayerImageCacheHits)->Unit(benchmark::kMicrosecond);

// Subject isolation at its input limit: a 2048 × 1536 picture to a PNG mask.
void BM_SubjectMask(benchmark::State& state)
{
    QImage picture(2048, 1536, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&picture);
        QLinearGradient sky(0, 0, 0, 1536);
        sky.setColorAt(0, QColor(120, 160, 210));
        sky.setColorAt(1, QColor(60, 90, 70));
        p.fillRect(picture.rect(), sky);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 60, 40));
        p.drawEllipse(QPointF(1024, 800), 420, 520);
    }
    for (auto _ : state) {
        QString uri = foreground(picture);
        benchmark::DoNotOptimize(uri);
    }
}
BENCHMARK(BM_SubjectMask)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
