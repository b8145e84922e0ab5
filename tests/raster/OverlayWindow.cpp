// A window for looking at the painting on the canvas: a turned, cropped image node of a page
// opened for painting in the layout (or, with --isolated, in the isolated view), with a
// rectangle selection and the brush tool; moving the pointer over it shows the brush outline.
#include "canvas/CanvasView.h"
#include "model/EditorModel.h"
#include "raster/PaintSelection.h"
#include "raster/RastrelOverlay.h"
#include "raster/RastrelSession.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

using namespace brevant;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool isolated = app.arguments().contains(QStringLiteral("--isolated"));
    // The same object goes into the document table below and into the session, so the two start
    // from one description of the node.
    const QJsonObject node = QJsonDocument::fromJson(R"({"kind": "image", "page": "p1", "name": "Painting",
        "x": 150, "y": 110, "width": 360, "height": 240, "rotation": 20,
        "naturalWidth": 512, "naturalHeight": 512, "cropScale": 1.2, "cropX": 30, "cropY": 60})")
                                 .object();
    const QJsonObject table{{QStringLiteral("p1"), QJsonDocument::fromJson(R"({"kind": "page", "name": "Page",
        "width": 800, "height": 600, "order": 0})")
                                                       .object()},
                            {QStringLiteral("img"), node}};
    EditorModel model(QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                {QStringLiteral("version"), 1},
                                                {QStringLiteral("document"), table}})
                          .toJson(QJsonDocument::Compact));

    // Diagonal bands over a transparent corner.
    RastrelGPU gpu(512, 512);
    gpu.addLayer(QStringLiteral("Paint"));
    QImage picture(512, 512, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage holds undefined bytes, so it is filled before anything is drawn on it.
    picture.fill(Qt::transparent);
    {
        // The painter lives only inside this block, which ends the painting before `importImage`
        // reads the picture.
        QPainter painter(&picture);
        QLinearGradient bands(0, 0, 64, 64);
        // The colours run back and forth along the diagonal: orange at (0, 0), blue at (64, 64),
        // orange again at (128, 128).
        bands.setSpread(QGradient::ReflectSpread);
        bands.setColorAt(0, QColor(230, 120, 40));
        bands.setColorAt(1, QColor(40, 110, 200));
        painter.fillRect(QRect(0, 0, 512, 512), bands);
        // Drawing a transparent colour in the default mode would change nothing; Clear mode erases
        // the square from (384, 0) to (512, 128).
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(QRect(384, 0, 128, 128), Qt::transparent);
    }
    gpu.importImage(picture, 0, 0, 0);
    gpu.setActiveID(gpu.layers()[0].id);
    // The layers move into the session here, so `gpu` must be set up before this line and not used
    // after it.
    auto session = std::make_shared<RastrelSession>(&model, QStringLiteral("img"), node, std::move(gpu));
    session->setImageOnly(isolated);
    session->setTool(PaintTool::paint);
    BrushSettings brush = session->brush();
    brush.size = 48;
    brush.roundness = 0.6;
    brush.angle = 30;
    // `brush` is a copy, so the changes above reach the session only through this call.
    session->setBrush(brush);
    QPainterPath selected;
    selected.addRect(QRectF(120, 140, 200, 150));
    session->setSelectionValue(std::make_shared<PaintSelection>(selected));

    CanvasView view;
    view.setRasterLayerFactory(RastrelOverlay::factory());
    view.setModel(&model);
    view.resize(1200, 800);
    view.show();
    model.setPixelEditor(session);
    // Fitting waits until the event loop has run for 200 ms. With `&view` as the context, the call
    // is dropped if the view is gone by then.
    QTimer::singleShot(200, &view, [&view] {
        view.synchronise();
        view.fit();
    });
    return app.exec();
}
