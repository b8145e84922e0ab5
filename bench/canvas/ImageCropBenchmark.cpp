// Image crop: the placement the renderer asks per image per tile; a crop drag step on a
// page of images, from the pan through the model's preview values to the presented
// frame, at two page sizes; and the crop overlay's update for a 6,000 × 4,000 picture
// (decoded once, before timing), beside one QPainter::drawImage of that picture scaled
// to the screen as the floor.
#include "canvas/CanvasView.h"
#include "canvas/ImageCropOverlay.h"
#include "render/ImageCrop.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Image 3 gets x = 111, y = 159 and a rotation of 30; rotations run through 0 to 60 in tens. The
// crop scale and offset are set on each image, so placing one always involves a crop.
QJsonObject imageNode(int i)
{
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                       {QStringLiteral("page"), QStringLiteral("p")},
                       {QStringLiteral("x"), (i * 37) % 560},
                       {QStringLiteral("y"), (i * 53) % 800},
                       {QStringLiteral("width"), 40},
                       {QStringLiteral("height"), 30},
                       {QStringLiteral("rotation"), i % 7 * 10},
                       {QStringLiteral("naturalWidth"), 400},
                       {QStringLiteral("naturalHeight"), 200},
                       {QStringLiteral("cropScale"), 1.5},
                       {QStringLiteral("cropX"), 30},
                       {QStringLiteral("order"), i + 1}};
}

void BM_ImageCropPlacement(benchmark::State& state)
{
    const QJsonObject node = imageNode(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageCrop::placement(node));
}
BENCHMARK(BM_ImageCropPlacement);

// Image i is stored under "img" and its number, and img0 is the one the drag below edits.
QByteArray pageOfImages(int count)
{
    QJsonObject table{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("width"), 595},
                                                        {QStringLiteral("height"), 842},
                                                        {QStringLiteral("order"), 0}}}};
    for (int i = 0; i < count; ++i)
        table.insert(QStringLiteral("img%1").arg(i), imageNode(i));
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// The argument is the number of images on the page, of which only one is dragged. The step is
// timed as a whole: the pan, its preview, and the frame drawn with all the other images.
void BM_ImageCropDragStep(benchmark::State& state)
{
    // Set before the view exists, so that the services are in place for the first page it renders.
    PageRenderer::setDefaultServices(rendererServices());
    EditorModel model(pageOfImages(int(state.range(0))));
    CanvasView view;
    QImage screen(1200, 900, QImage::Format_ARGB32_Premultiplied);
    view.resize(1200, 900);
    model.choosePage(QStringLiteral("p"), false);
    view.setModel(&model);
    view.synchronise();
    view.setZoom(1, QPointF(0, 0));
    // Lets work that was queued by opening the page run before timing starts, so that it doesn't
    // fall into the first steps.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    const QString id = QStringLiteral("img0");
    model.select(IdSet{id});
    model.setEditingImageID(id);
    // Every pan starts from the node as it was at the press, so offsets don't add up: step 45 pans
    // by 45 % 40 = 5 and 45 % 17 = 11, whatever came before.
    const QJsonObject pressed = model.document().value(id).toObject();
    model.beginInteraction(id);
    int step = 0;
    for (auto _ : state) {
        ++step;
        // The pan is previewed only while the node in the document still matches the pressed one.
        // This comparison is part of the timed step.
        if (ImageCrop::unchanged(model.document().value(id).toObject(), pressed))
            model.preview(ImageCrop::pan(pressed, step % 40, step % 17, false));
        view.presentViewport();
        // Painting into an image completes the frame without a window on screen.
        view.render(&screen);
    }
    // Ends the drag without committing it.
    model.cancelInteraction();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ImageCropDragStep)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

QImage bigPicture()
{
    QImage picture(6000, 4000, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    return picture;
}

// Packs the picture into its own address as base64, so that the node needs no file or asset. The
// buffer must be open for writing before the PNG is saved into it.
QString dataSource(const QImage& picture)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(buffer.data().toBase64());
}

void BM_ImageCropOverlayUpdate(benchmark::State& state)
{
    QJsonObject node = imageNode(0);
    node.insert(QStringLiteral("naturalWidth"), 6000);
    node.insert(QStringLiteral("naturalHeight"), 4000);
    node.insert(QStringLiteral("radius"), 8);
    node.insert(QStringLiteral("src"), dataSource(bigPicture()));
    ImageCropOverlay overlay;
    // The first update decodes the 24 million pixels here, outside the timed loop.
    overlay.update(node, QPointF(), 1, false);
    int step = 0;
    for (auto _ : state) {
        ++step;
        // Crop offset, position, scale and the last flag all vary from step to step, while the
        // source stays the same. Such changes must be served from the picture already decoded.
        node.insert(QStringLiteral("cropX"), step % 100);
        overlay.update(node, QPointF(step % 5, 0), 1 + step % 3, step % 2);
    }
    // Exactly one decode is accepted. None would mean that the picture was never loaded, more than
    // one that the loop timed decoding as well.
    if (overlay.decodes() != 1)
        state.SkipWithError("the picture was decoded again");
}
BENCHMARK(BM_ImageCropOverlayUpdate)->Unit(benchmark::kMicrosecond);

// Scales the picture to a fifth on each axis, from 6000 by 4000 to 1200 by 800. The painter is
// made anew in each iteration, so its setup counts towards the time.
void BM_ImageCropDrawImageFloor(benchmark::State& state)
{
    const QImage picture = bigPicture();
    QImage screen(1200, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&screen);
        painter.drawImage(QRectF(0, 0, 1200, 800), picture);
    }
}
BENCHMARK(BM_ImageCropDrawImageFloor)->Unit(benchmark::kMicrosecond);

} // namespace
