#pragma once
// What the canvas view asks of the open raster session's painting surface. The raster library
// builds on the canvas, so it implements this and registers a factory with the view; the view
// holds one layer and hands it the pointer, the pen and the keys while a session is open.
#include "canvas/CanvasCursor.h"

#include <QJsonObject>
#include <QPointF>
#include <QSize>
#include <QString>
#include <Qt>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QPainter;

namespace brevant {

class CanvasView;
class EditorModel;

// One pointer or pen event as the layer sees it.
struct RasterPointer {
    QPointF point; // canvas view point
    double pressure = 1;
    double xTilt = 0; // degrees
    double yTilt = 0;
    double rotation = 0; // degrees
    double tangentialPressure = 0; // −1 to 1
    bool pen = false;
    double time = 0; // seconds
    Qt::KeyboardModifiers modifiers;
};

// What the canvas does with a pointer event it handed over.
enum class RasterInput {
    ignored, // the layer did nothing: the canvas handles the event itself
    taken, // the layer handled it
    navigate, // a pan or zoom gesture: the canvas handles it and what follows until the release
};

class RasterCanvasLayer {
public:
    virtual ~RasterCanvasLayer() = default;

    // Placement: the canvas's model, the current page's origin and the zoom.
    virtual void update(EditorModel* model, QPointF origin, double zoom) = 0;
    // A frame of the page was presented from this table.
    virtual void didPresent(const QJsonObject& table, const QString& pageID) = 0;
    virtual void paint(QPainter& painter) = 0;
    // The point lies over the surface while it takes input.
    virtual bool acceptsInput(QPointF canvasPoint) const = 0;
    virtual RasterInput press(const RasterPointer& pointer) = 0;
    virtual RasterInput drag(const RasterPointer& pointer) = 0;
    virtual RasterInput release(const RasterPointer& pointer) = 0;
    // The cursor over the surface at a canvas point, `option` held or not; none outside it.
    virtual std::optional<CanvasCursor> cursor(QPointF canvasPoint, bool option) = 0;
    // The eyedropper is the tool or the gesture in progress.
    virtual bool sampling() const = 0;
    // The brush outline at a canvas point, or hidden.
    virtual void showBrush(std::optional<QPointF> canvasPoint) = 0;
    virtual void showLoupe(std::optional<QPointF> canvasPoint) = 0;
    virtual void hideLoupe() = 0;
    // True when the key was used.
    virtual bool key(const QKeyEvent& event) = 0;
    virtual bool keyRelease(const QKeyEvent& event) = 0;
    virtual void modifiers(Qt::KeyboardModifiers held) = 0;
    // The pixel size of the image shown, empty without one: the isolated view fits it.
    virtual QSize imageSize(const EditorModel& model) const
    {
        (void)model;
        return {};
    }
};

using RasterLayerFactory = std::function<std::unique_ptr<RasterCanvasLayer>(CanvasView& view)>;

} // namespace brevant
