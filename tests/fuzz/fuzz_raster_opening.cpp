// An image node opened for painting, as a document or a collaborator hands it over: the first
// byte chooses whether the rest is the picture ("src") of an image never painted (even) or the
// node's raster value ("rastrel", odd, beside a small valid picture).
// After every input the opening has ended within its bound, and either a session holds the
// compositor (1 to 131,072 a side, at most 256 layers; a picture gives "Original image", locked,
// under the active "Paint layer", no larger than the pixel budget) or errorMessage holds one
// sentence ending in a period and no session exists. The document's image node is never changed
// by the opening, and leaving the session changes nothing either.
#include "model/EditorModel.h"
#include "raster/PixelEditing.h"
#include "raster/RastrelSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

EditorModel* model = nullptr;
QString smallPicture;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_raster_opening: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what)
{
    if (!condition)
        fail(what);
}

QString dataURL(const QByteArray& bytes)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    new QGuiApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(24, 16, QImage::Format_RGBA8888).save(&buffer, "PNG");
    smallPicture = dataURL(png);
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
    if (size == 0)
        return 0;
    const bool raster = data[0] & 1;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QJsonObject values = raster ? QJsonObject{{u"rastrel"_s, QString::fromUtf8(rest)}, {u"src"_s, smallPicture}}
                                      : QJsonObject{{u"rastrel"_s, u""_s}, {u"src"_s, dataURL(rest)}};
    model->command(
        QJsonObject{{u"type"_s, u"patch"_s}, {u"id"_s, u"img"_s}, {u"values"_s, values}, {u"label"_s, u"Set image"_s}});
    const QJsonObject node = model->document().value(QStringLiteral("img")).toObject();
    check(node.value(QStringLiteral("src")) == values.value(QStringLiteral("src")), "the patch did not apply");
    model->setErrorMessage(std::nullopt);

    beginPixelEditing(*model, QStringLiteral("img"), false);
    QDeadlineTimer deadline(50000);
    while (model->openingPixelImage() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    check(!model->openingPixelImage(), "the opening did not end");
    check(model->document().value(QStringLiteral("img")).toObject() == node, "the opening changed the node");

    const auto session = std::dynamic_pointer_cast<RastrelSession>(model->pixelEditor());
    if (!session) {
        check(!model->pixelEditor(), "another kind of session");
        const std::optional<QString>& message = model->errorMessage();
        check(message && !message->isEmpty() && message->endsWith(QLatin1Char('.')), "a failure without a sentence");
        return 0;
    }
    check(!model->errorMessage(), "a session and a failure");
    RastrelGPU& gpu = session->gpu();
    check(gpu.width() >= 1 && gpu.width() <= RastrelGPU::maxSide && gpu.height() >= 1
              && gpu.height() <= RastrelGPU::maxSide,
          "sides out of range");
    check(gpu.layers().size() <= RastrelGPU::layerLimit, "too many layers");
    check(gpu.layers().isEmpty() ? gpu.activeID().isEmpty() : gpu.activeID() == gpu.layers().constLast().id,
          "the active layer is not the last");
    if (!raster) {
        check(qint64(gpu.width()) * gpu.height() <= RastrelSession::pixelBudget, "a picture beyond the budget");
        check(gpu.layers().size() == 2 && gpu.layers().at(0).locked
                  && gpu.layers().at(0).name == QStringLiteral("Original image")
                  && gpu.layers().at(1).name == QStringLiteral("Paint layer") && gpu.layers().at(1).sources.isEmpty(),
              "a picture's layers");
    }
    for (const PixelLayer& layer : gpu.layers())
        check(layer.tiles.isEmpty(), "a tile was decoded while opening");
    session->cancel();
    check(!model->pixelEditor(), "cancel kept the session");
    check(model->document().value(QStringLiteral("img")).toObject() == node, "cancel changed the node");
    return 0;
}
