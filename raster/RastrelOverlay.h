#pragma once
// Puts the painting surface of the displayed raster session on the canvas exactly over the
// edited image: it follows the node's frame, rotation and crop placement at the canvas's
// origin and zoom, clips the surface to the part of the image on screen, tells the engine which
// image pixels that part shows and at what resolution, and draws them. In the isolated view it
// covers the canvas with a matte and shows the whole image at the origin. After a save it keeps
// the surface, without input, until the canvas has drawn the saved image. One per canvas; main
// thread.
#include "canvas/RasterCanvasLayer.h"
#include "raster/RastrelSurface.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QTimer>
#include <QTransform>
#include <memory>

class QWidget;

namespace brevant {

class RastrelSession;

// Where the surface's host sits: the image's frame, turned about its centre.
struct PixelContainer {
    // Pointer events over the surface reach it (off while handing over after a save).
    bool acceptsInput = true;
    // The frame in canvas points, before rotation, and the rotation in degrees.
    QRectF placement;
    double angle = std::numeric_limits<double>::quiet_NaN();
    // Container points to canvas points.
    QTransform transform;

    // False when the frame and rotation are those already placed.
    bool place(const QRectF& rect, double rotation);
};

class RastrelOverlay : public QObject, public RasterCanvasLayer {
    Q_OBJECT

public:
    // Device pixels a side of the drawing, at most.
    static constexpr int drawableLimit = 4096;

    // `parent` is the canvas (or any widget standing for it); its bounds, window and palette
    // decide what shows.
    explicit RastrelOverlay(QWidget* parent);
    ~RastrelOverlay() override;

    static RasterLayerFactory factory();

    // RasterCanvasLayer.
    void update(EditorModel* model, QPointF origin, double zoom) override;
    void didPresent(const QJsonObject& table, const QString& pageID) override;
    void paint(QPainter& painter) override;
    bool acceptsInput(QPointF canvasPoint) const override;
    RasterInput press(const RasterPointer& pointer) override;
    RasterInput drag(const RasterPointer& pointer) override;
    RasterInput release(const RasterPointer& pointer) override;
    std::optional<CanvasCursor> cursor(QPointF canvasPoint, bool option) override;
    bool sampling() const override;
    void showBrush(std::optional<QPointF> canvasPoint) override;
    void showLoupe(std::optional<QPointF> canvasPoint) override;
    void hideLoupe() override;
    bool key(const QKeyEvent& event) override;
    bool keyRelease(const QKeyEvent& event) override;
    void modifiers(Qt::KeyboardModifiers held) override;
    QSize imageSize(const EditorModel& model) const override;

    // State, for drawing and for tests.
    RastrelSurface* surface() const { return m_surface.get(); }
    const PixelContainer& container() const { return m_container; }
    // The isolated view's matte is shown.
    bool matteShown() const { return m_surface && m_matte; }
    // The surface shows part of the image.
    bool surfaceShown() const { return m_surface && m_shown; }
    // The container's border width: 1 while editing in the layout.
    int borderWidth() const { return m_surface ? m_borderWidth : 0; }
    // The part of the image on screen, in container points.
    const QRectF& visiblePart() const { return m_visible; }
    QSize drawableSize() const { return m_drawableSize; }
    // What the engine last drew, in device pixels of the visible part (ARGB premultiplied).
    const QImage& drawable() const { return m_drawable; }
    double backingScale() const;
    const QRectF& lastViewport() const { return m_lastViewport; }
    // Times the engine drew into the drawing, and the container was placed anew.
    int presents() const { return m_presents; }
    int placements() const { return m_placements; }
    // The canvas area the changed tiles cover, in canvas points (what a frame repaints).
    QRect changedArea() const;
    // Looks for changed tiles (what the frame timer runs).
    void frameTick();

private:
    std::shared_ptr<RastrelSession> displayedSession(EditorModel* model) const;
    void detach();
    void attach(const std::shared_ptr<RastrelSession>& session);
    // Container points of the surface's view, and the canvas rectangle they cover.
    QRect canvasArea(const QRectF& viewRect) const;
    void repaint(const QRect& area);

    QPointer<QWidget> m_parent;
    PixelContainer m_container;
    bool m_matte = false;
    std::unique_ptr<RastrelSurface> m_surface;
    std::weak_ptr<RastrelSession> m_session;
    QRectF m_lastViewport;
    bool m_shown = false;
    int m_borderWidth = 0;
    QRectF m_visible;
    QSize m_drawableSize;
    QImage m_drawable;
    QRectF m_drawnViewport;
    qint64 m_drawnPreview = 0;
    QTimer m_frames;
    int m_presents = 0;
    int m_placements = 0;
};

} // namespace brevant
