// A collaborator's raster value arriving in the document of an open raster session, merged as the
// session's save merges it. The local painting is a 512 × 256 image of one paint layer whose
// base holds two stored tiles; here tile (0, 0) was painted over and (1, 0) kept, with one undo
// step. The input is the remote node's "rastrel" text; "@0" and "@1" in it stand for the base's
// own tile sources, so that inputs can keep, move or drop them.
// After every input the merge has ended within its bound, and either it succeeded (the session
// adopted the node, the layer list is the same length and the layers still save to an archive
// that validates) or it refused with one sentence ending in a period, and then the layers, their
// tiles, sources and history and the session's base are exactly as they were.
#include "core/BrevantError.h"
#include "model/EditorModel.h"
#include "raster/PixelArchive.h"
#include "raster/RastrelSession.h"
#include "raster/TilePng.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <QCoro/QCoroTask>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

EditorModel* model = nullptr;
QString baseValue;
QString sources[2];
QImage painted;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_remote_paint: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what)
{
    if (!condition)
        fail(what);
}

TileRef tileOf(const QImage& picture)
{
    TileRef tile = TileBuffer::make();
    check(bool(tile), "no tile");
    for (int row = 0; row < TileBuffer::side; ++row)
        std::memcpy(tile->bits() + row * TileBuffer::rowBytes, picture.constScanLine(row), TileBuffer::rowBytes);
    return tile;
}

QImage solid(QRgb colour)
{
    QImage image(TileBuffer::side, TileBuffer::side, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor::fromRgba(colour));
    return image;
}

template <typename T> std::optional<T> finish(QCoro::Task<T> task, std::optional<QString>& failure)
{
    std::optional<T> result;
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            result = co_await std::move(task);
        } catch (const BrevantError& error) {
            failure = error.message();
        }
        done = true;
    };
    body();
    QDeadlineTimer deadline(50000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    check(done, "the merge did not end");
    return result;
}

QJsonObject node(const QString& rastrel)
{
    return QJsonObject{{u"kind"_s, u"image"_s},  {u"page"_s, u"p1"_s},      {u"width"_s, 100},      {u"height"_s, 100},
                       {u"naturalWidth"_s, 512}, {u"naturalHeight"_s, 256}, {u"rastrel"_s, rastrel}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    new QGuiApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    for (int i = 0; i < 2; ++i) {
        const QImage tile = solid(i ? qRgba(0, 0, 200, 255) : qRgba(200, 0, 0, 255));
        sources[i] = u"data:image/png;base64,"_s + QString::fromLatin1(TilePng::encode(tile.constBits()).toBase64());
    }
    PixelArchive base;
    base.width = 512;
    base.height = 256;
    PixelArchive::Layer layer;
    layer.id = u"L"_s;
    layer.name = u"Paint"_s;
    layer.tiles = {{0, 0, sources[0]}, {1, 0, sources[1]}};
    base.layers = {layer};
    baseValue = QString::fromUtf8(base.encode());
    painted = solid(qRgba(0, 120, 0, 255));
    const QJsonObject table{{u"p1"_s, QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, 400}, {u"height"_s, 300}}},
                            {u"img"_s, node(baseValue)}};
    model = new EditorModel(
        QJsonDocument(QJsonObject{{u"format"_s, u"brevant-prototype"_s}, {u"version"_s, 1}, {u"document"_s, table}})
            .toJson(QJsonDocument::Compact));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString value = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    value.replace(u"@0"_s, sources[0]).replace(u"@1"_s, sources[1]);

    // A fresh session on the base, with tile (0, 0) painted over as one undo step.
    model->patch(QJsonObject{{u"rastrel"_s, baseValue}}, u"img"_s, u"Base"_s);
    RastrelGPU gpu = layersFromArchive(PixelArchive::decode(baseValue.toUtf8()));
    gpu.checkpoint();
    gpu.importTile(0, PixelTile{0, 0}, tileOf(painted));
    gpu.layers()[0].sources.remove(PixelTile{0, 0});
    gpu.setActiveID(gpu.layers().constFirst().id);
    auto session =
        std::make_shared<RastrelSession>(model, u"img"_s, model->document().value(u"img"_s).toObject(), std::move(gpu));
    // Sleeps end at once: nothing is left waiting on a timer between inputs.
    session->setSleep([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
    model->setPixelEditor(session);
    const QJsonObject original = session->original();
    const QList<PixelLayer> layers = session->gpu().layers();
    const qsizetype history = session->gpu().history().size();

    model->patch(QJsonObject{{u"rastrel"_s, value}}, u"img"_s, u"Remote"_s);
    // The receive loop the document's change started is not what is checked here.
    if (session->incomingPaint())
        session->incomingPaint()->cancel();
    std::optional<QString> failure;
    (void)finish(
        [](std::shared_ptr<RastrelSession> s) -> QCoro::Task<bool> {
            co_await s->integrateRemotePainting(s->model(), false);
            co_return true;
        }(session),
        failure);

    RastrelGPU& after = session->gpu();
    if (failure) {
        check(!failure->isEmpty() && failure->endsWith(QLatin1Char('.')), "a refusal without a sentence");
        check(session->original() == original, "a refusal moved the base");
        check(after.layers().size() == layers.size(), "a refusal changed the layer list");
        for (qsizetype i = 0; i < layers.size(); ++i) {
            check(after.layers()[i].tiles == layers[i].tiles, "a refusal changed tiles");
            check(after.layers()[i].sources == layers[i].sources, "a refusal changed sources");
            check(after.layers()[i].name == layers[i].name && after.layers()[i].id == layers[i].id,
                  "a refusal changed a layer");
        }
        check(after.history().size() == history, "a refusal changed the history");
    } else {
        check(session->original() == model->document().value(u"img"_s).toObject(), "the node was not adopted");
        check(after.layers().size() == layers.size(), "the merge changed the layer list");
        std::optional<QString> saved;
        const std::optional<PixelArchive> archive =
            finish(archiveFromLayers(after, std::optional<PixelAssets::Remote>{}), saved);
        check(archive.has_value() && !saved, "the merged layers do not save");
        try {
            archive->validate();
        } catch (const BrevantError&) {
            fail("the merged layers save to an invalid archive");
        }
    }
    model->setPixelEditor(nullptr);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return 0;
}
