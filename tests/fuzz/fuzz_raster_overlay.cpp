// The painting surface placed over an image node as documents and peers hand it over: the
// input is the JSON text of the node, optionally with "canvas": {"origin": [x, y], "zoom": z,
// "pixels": [w, h], "isolated": b}. Whatever the node holds, the surface is hidden or shows a
// finite part of the frame, the engine viewport is a finite rectangle inside the image, the
// drawable is 1 to 4,096 pixels a side, and drawing and the pointer's mapping stay finite.
#include "model/EditorModel.h"
#include "raster/RastrelOverlay.h"
#include "raster/RastrelSession.h"

#include <QApplication>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

bool finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

void require(bool condition)
{
    if (!condition)
        std::abort();
}

double numberAt(const QJsonArray& array, int index, double fallback)
{
    const QJsonValue value = array.at(index);
    return value.isDouble() ? value.toDouble() : fallback;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument parsed =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!parsed.isObject())
        return 0;
    QJsonObject node = parsed.object();
    const QJsonObject canvas = node.take(QStringLiteral("canvas")).toObject();
    node.insert(QStringLiteral("kind"), QStringLiteral("image"));
    node.insert(QStringLiteral("page"), QStringLiteral("p1"));
    const QJsonArray at = canvas.value(QLatin1StringView("origin")).toArray();
    const QPointF origin(numberAt(at, 0, 0), numberAt(at, 1, 0));
    const double zoom = std::clamp(canvas.value(QLatin1StringView("zoom")).toDouble(1), 0.005, 256.0);
    const QJsonArray pixels = canvas.value(QLatin1StringView("pixels")).toArray();
    // Small images keep each input quick; the placement does not depend on the size.
    const int width = int(std::clamp(numberAt(pixels, 0, 64), 1.0, 512.0));
    const int height = int(std::clamp(numberAt(pixels, 1, 64), 1.0, 512.0));

    const QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                               {QStringLiteral("width"), 800},
                                                               {QStringLiteral("height"), 600},
                                                               {QStringLiteral("order"), 0}}},
                            {QStringLiteral("img"), node}};
    EditorModel model(QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                {QStringLiteral("version"), 1},
                                                {QStringLiteral("document"), table}})
                          .toJson(QJsonDocument::Compact));
    RastrelGPU gpu(width, height);
    gpu.addLayer(QStringLiteral("Paint"));
    auto session = std::make_shared<RastrelSession>(&model, QStringLiteral("img"), QJsonObject{}, std::move(gpu));
    session->setImageOnly(canvas.value(QLatin1StringView("isolated")).toBool());
    model.setPixelEditor(session);

    QWidget parent;
    parent.resize(400, 300);
    {
        RastrelOverlay overlay(&parent);
        overlay.update(&model, origin, zoom);
        if (overlay.surfaceShown()) {
            const QRectF& viewport = session->gpu().viewport();
            require(finite(viewport) && viewport.width() > 0 && viewport.height() > 0);
            require(finite(overlay.visiblePart()));
            const QSize drawable = overlay.drawableSize();
            require(drawable.width() >= 1 && drawable.width() <= RastrelOverlay::drawableLimit);
            require(drawable.height() >= 1 && drawable.height() <= RastrelOverlay::drawableLimit);
            RastrelSurface* surface = overlay.surface();
            require(surface != nullptr);
            const QPointF centre = overlay.container().transform.map(overlay.visiblePart().center());
            if (std::isfinite(centre.x()) && std::isfinite(centre.y())) {
                const QPointF pixel = surface->imagePoint(surface->viewFromCanvas.map(centre));
                // The middle of the part shown is a point of the image.
                if (std::isfinite(pixel.x()) && std::isfinite(pixel.y()))
                    require(pixel.x() >= -1 && pixel.x() <= width + 1 && pixel.y() >= -1 && pixel.y() <= height + 1);
            }
            overlay.showBrush(centre);
            QImage screen(400, 300, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&screen);
            overlay.paint(painter);
        }
        // Placing again with nothing changed prepares nothing.
        const int placements = overlay.placements();
        overlay.update(&model, origin, zoom);
        require(overlay.placements() == placements);
    }
    model.setPixelEditor(nullptr);
    // The session's work chain runs its view preparation on the event loop.
    for (int i = 0; i < 20 && session->inputTail() && !session->inputTail()->settled(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return 0;
}
