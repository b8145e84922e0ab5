// The bytes of a layered image file read by the PSD reader and installed as the painting of an
// open raster session, as a confirmed import installs one. The session before paints a 64 × 64
// image of one layer with one stored tile.
// After every input either the reader or the install refused with one sentence ending in a
// period and the old session is still the model's, its layers, tiles and sources as they were;
// or a new session is in place whose compositor has the document's size and one paint layer per
// file layer (at most 256) with the file layer's name (at most 512 characters), an opacity from
// 0 to 1 and one of the six blends, no resident tile, and layers that save to an archive that
// validates and reads back the same.
#include "core/BrevantError.h"
#include "model/EditorModel.h"
#include "raster/PixelArchive.h"
#include "raster/RastrelFormats.h"
#include "raster/RastrelSession.h"
#include "raster/TilePng.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <QCoro/QCoroTask>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

EditorModel* model = nullptr;
QString storedTile;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_psd_install: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what)
{
    if (!condition)
        fail(what);
}

void checkSentence(const QString& sentence)
{
    check(!sentence.isEmpty() && !sentence.contains(u'\n') && sentence.endsWith(u'.'), "a failure without a sentence");
}

// Runs the task to its end on the event loop; its sentence when it throws.
template <typename T> std::optional<QString> run(QCoro::Task<T> task, std::optional<T>* value = nullptr)
{
    bool done = false;
    std::optional<QString> failure;
    auto runner = [](QCoro::Task<T> inner, bool& ended, std::optional<QString>& refused,
                     std::optional<T>* out) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
            } else {
                T result = co_await inner;
                if (out)
                    *out = std::move(result);
            }
        } catch (const BrevantError& error) {
            refused = error.message();
        }
        ended = true;
    };
    const QCoro::Task<void> running = runner(std::move(task), done, failure, value);
    QDeadlineTimer deadline(80000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    check(done, "a task did not end");
    return failure;
}

bool knownBlend(const QString& blend)
{
    return blend == u"normal" || blend == u"multiply" || blend == u"screen" || blend == u"overlay" || blend == u"darken"
           || blend == u"lighten";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    new QApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    QImage tile(TileBuffer::side, TileBuffer::side, QImage::Format_RGBA8888_Premultiplied);
    tile.fill(QColor(20, 90, 200));
    storedTile = u"data:image/png;base64,"_s + QString::fromLatin1(TilePng::encode(tile.constBits()).toBase64());
    const QJsonObject table{
        {u"p1"_s, QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, 400}, {u"height"_s, 300}}},
        {u"img"_s, QJsonObject{{u"kind"_s, u"image"_s}, {u"page"_s, u"p1"_s}, {u"width"_s, 100}, {u"height"_s, 100}}}};
    model = new EditorModel(
        QJsonDocument(QJsonObject{{u"format"_s, u"brevant-prototype"_s}, {u"version"_s, 1}, {u"document"_s, table}})
            .toJson(QJsonDocument::Compact));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    RastrelGPU gpu(64, 64);
    gpu.addLayer(u"Before"_s);
    gpu.layers()[0].sources.insert({0, 0}, storedTile);
    auto old = std::make_shared<RastrelSession>(model, u"img"_s, QJsonObject{}, std::move(gpu));
    model->setPixelEditor(old);
    const QList<PixelLayer> before = old->gpu().layers();

    RastrelFormats::Document document;
    try {
        document = RastrelFormats::readPSD(bytes);
    } catch (const BrevantError& error) {
        checkSentence(error.message());
        model->setPixelEditor(nullptr);
        return 0;
    }
    const std::optional<QString> refused = run(old->installPSD(document));
    const auto now = std::dynamic_pointer_cast<RastrelSession>(model->pixelEditor());
    check(now != nullptr, "no session");
    if (refused) {
        checkSentence(*refused);
        check(now == old, "a refused install replaced the session");
        const QList<PixelLayer>& after = old->gpu().layers();
        check(after.size() == before.size() && after[0].name == before[0].name && after[0].tiles == before[0].tiles
                  && after[0].sources == before[0].sources,
              "a refused install changed the old painting");
        model->setPixelEditor(nullptr);
        return 0;
    }
    check(now != old, "the install kept the old session");
    RastrelGPU& installed = now->gpu();
    check(installed.width() == document.width && installed.height() == document.height, "the size changed");
    check(installed.layers().size() == document.layers.size() && installed.layers().size() <= 256, "the layer count");
    for (qsizetype i = 0; i < installed.layers().size(); ++i) {
        const PixelLayer& layer = installed.layers()[i];
        check(layer.name.size() <= 512 && document.layers[i].name.startsWith(layer.name), "a layer's name");
        check(layer.opacity >= 0 && layer.opacity <= 1, "an opacity out of range");
        check(knownBlend(layer.blend) && layer.role == u"paint", "a layer's blend or role");
        check(layer.tiles.isEmpty(), "a resident tile after the install");
    }
    std::optional<PixelArchive> archive;
    const std::optional<QString> saved = run(archiveFromLayers(installed, nullptr), &archive);
    check(!saved && archive, "the installed layers make no archive");
    try {
        archive->validate();
        check(PixelArchive::decode(archive->encode()) == *archive, "the archive reads back otherwise");
    } catch (const BrevantError&) {
        fail("the installed layers make an invalid archive");
    }
    model->setPixelEditor(nullptr);
    return 0;
}
