// The interchange bridge: the converter call, the crossing of a large import, and the
// rasters built before an export.
#include "output/AdobeInterchange.h"

#include "core/BrevantError.h"
#include "output/ConverterFixture.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// The renderer's services as the application installs them, while it lives.
class WithRendererServices {
public:
    WithRendererServices() { PageRenderer::setDefaultServices(rendererServices()); }
    ~WithRendererServices() { PageRenderer::setDefaultServices(m_before); }
    WithRendererServices(const WithRendererServices&) = delete;
    WithRendererServices& operator=(const WithRendererServices&) = delete;

private:
    PageRenderer::Services m_before = PageRenderer::defaultServices();
};

// One request through the installed converter: the script is evaluated on every call.
void BM_ConverterCall(benchmark::State& state)
{
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(AdobeInterchange::call({}, AdobeInterchange::kExportTimeLimit));
        } catch (const BrevantError&) {
        }
    }
}
BENCHMARK(BM_ConverterCall)->Unit(benchmark::kMillisecond);

// A file of `megabytes` crossing to a converter that parses the request and answers a
// document holding the file's Base64 as an image source, so both directions carry it.
void BM_ImportCrossing(benchmark::State& state)
{
    brevant::testing::FixtureConverter converter(QStringLiteral(
        "var BrevantInterchange = { bridge(requestJSON) { const request = JSON.parse(requestJSON);"
        "return JSON.stringify({document: {project: {kind: 'project'}, i: {kind: 'image', src: "
        "'data:image/png;base64,' + request.data}}, report: {format: 'X', direction: 'import', issues: [], "
        "counts: {pages: 0, objects: 1}}}); } };"));
    QByteArray data(state.range(0) * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(3);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    for (auto _ : state) {
        const InterchangeImport imported = AdobeInterchange::read(data, QStringLiteral("large.idml"));
        benchmark::DoNotOptimize(imported.document.size());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ImportCrossing)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

QString webpURL(int seed)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 7 % 360, 200, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "WEBP");
    return QStringLiteral("data:image/webp;base64,") + QString::fromLatin1(bytes.toBase64());
}

QJsonObject pageOf(int layers, const QString& source = {})
{
    QJsonObject document{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), 2000},
                                                           {QStringLiteral("height"), 2000},
                                                           {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}}}};
    for (int i = 0; i < layers; ++i) {
        QJsonObject node{{QStringLiteral("page"), QStringLiteral("p")},
                         {QStringLiteral("x"), 90 * (i % 20)},
                         {QStringLiteral("y"), 90 * (i / 20)},
                         {QStringLiteral("width"), 400},
                         {QStringLiteral("height"), 300},
                         {QStringLiteral("order"), i + 1}};
        if (source.isEmpty()) {
            node.insert(QStringLiteral("kind"), QStringLiteral("rect"));
            node.insert(QStringLiteral("fill"), QColor::fromHsv(i * 17 % 360, 200, 200).name());
        } else {
            node.insert(QStringLiteral("kind"), QStringLiteral("image"));
            node.insert(QStringLiteral("src"), webpURL(i));
        }
        document.insert(QStringLiteral("n%1").arg(i), node);
    }
    return document;
}

void BM_EmbeddedImages(benchmark::State& state)
{
    const WithRendererServices services;
    const QJsonObject document = pageOf(int(state.range(0)), QStringLiteral("webp"));
    for (auto _ : state)
        benchmark::DoNotOptimize(AdobeInterchange::embeddedImages(document));
}
BENCHMARK(BM_EmbeddedImages)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PhotoshopRasters(benchmark::State& state)
{
    const WithRendererServices services;
    const QJsonObject document = pageOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AdobeInterchange::photoshopRasters(document, QStringLiteral("p")));
}
BENCHMARK(BM_PhotoshopRasters)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
