#pragma once
// The view through which an image is painted: pointer and pen events become brush samples and
// tool gestures of its raster session. A plain object rather than a widget, since it follows the
// image's rotation: its owner places it, maps canvas points into its own unrotated view points
// (`viewFromCanvas`) and draws what it shows. Main thread.
#include "canvas/BrushCursorOverlay.h"
#include "canvas/CanvasCursor.h"
#include "canvas/OverlayLayer.h"
#include "canvas/RasterCanvasLayer.h"
#include "canvas/ToolbarCommand.h"
#include "model/BrushSettings.h"
#include "raster/PaintCatalogue.h"
#include "raster/PaintLoupeView.h"
#include "raster/PaintSession.h"

#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QTransform>
#include <memory>
#include <optional>

class QKeyEvent;
class QPainter;

namespace brevant {

class CanvasView;
class PaintLayoutSampler;
class PaintSelection;
class RastrelSession;

class RastrelSurface : public QObject {
    Q_OBJECT

public:
    // Move gestures over more tiles than this draw from what is resident.
    static constexpr qsizetype movePrefetchLimit = 768;
    // The airbrush deposits one sample a frame while the pointer rests.
    static constexpr int buildUpInterval = 16;

    explicit RastrelSurface(std::shared_ptr<RastrelSession> session);
    ~RastrelSurface() override;

    RastrelSession& session() const { return *m_session; }

    // Placement, set by the owner.
    QPointF pageOrigin;
    double pageZoom = 1;
    // The surface's size in view points.
    QSizeF bounds;
    // Canvas view points to the surface's own view points.
    QTransform viewFromCanvas;
    QPointer<CanvasView> canvas;

    // View points and image pixels, through the engine's viewport.
    QPointF imagePoint(QPointF viewPoint) const;
    QPointF viewPoint(QPointF imagePoint) const;

    // The eyedropper is the gesture, or the tool with no gesture.
    bool sampling() const;
    // The cursor over the surface.
    CanvasCursor paintPointer(bool option) const;
    // The brush outline at a view point, or hidden.
    void showBrush(std::optional<QPointF> viewPoint);
    // Draws the selection outline, the drafted shape and the guides again, in view points.
    void refreshSelection();
    // The marching ants advance this many points in one period of the dashes.
    static constexpr double marchPeriod = 0.8; // seconds
    static constexpr double marchLength = 8; // points
    static constexpr int marchInterval = 33; // milliseconds: 30 frames a second
    static constexpr double outlineWidth = 1.4;
    // Builds the pick under a view point (at `imagePoint` when given) and shows the loupe there,
    // or hides it.
    void showLoupe(std::optional<QPointF> viewPoint, std::optional<QPointF> imagePoint);
    void hideLoupe();

    // Pointer events, their points in canvas view points.
    RasterInput press(const RasterPointer& pointer);
    RasterInput drag(const RasterPointer& pointer);
    RasterInput release(const RasterPointer& pointer);
    // The pointer moved without a button, or left the surface.
    CanvasCursor hover(const RasterPointer& pointer);
    void exited();
    // Keys: true when used.
    bool key(const QKeyEvent& event);
    bool keyRelease(const QKeyEvent& event);
    void modifiers(Qt::KeyboardModifiers held);

    // The sample of a pointer event; none for a point or pressure that is not finite.
    std::optional<BrushSample> tabletSample(const RasterPointer& pointer) const;
    // The path of the gesture in progress, in image pixels.
    std::optional<QPainterPath> draft() const;
    // One airbrush deposit (what the build-up timer runs).
    void buildUpTick();

    // State, for the owner's drawing.
    bool shiftPick() const { return m_shiftPick; }
    const std::optional<PaintPick>& target() const { return m_target; }
    const std::optional<QPointF>& hoverPoint() const { return m_hoverPoint; }
    std::optional<QPointF> loupePoint() const { return m_loupePoint; }
    // The loupe, drawn by the owner above everything else in canvas points.
    PaintLoupeView& loupe() { return m_loupe; }
    const PaintLoupeView& loupe() const { return m_loupe; }
    const std::shared_ptr<PaintLayoutSampler>& layoutSampler() const { return m_sampler; }
    bool preciseBrush() const { return m_preciseBrush; }
    bool painting() const { return m_painting; }
    std::optional<PaintTool> gesture() const { return m_gesture; }
    PaintCombine combination() const { return m_combination; }
    QPointF start() const { return m_start; }
    QPointF current() const { return m_current; }
    const QPainterPath& trace() const { return m_trace; }
    bool buildingUp() const { return m_buildup != nullptr; }
    const std::optional<BrushSample>& lastInput() const { return m_lastInput; }
    bool navigating() const { return m_navigating; }
    double hoverScale() const { return m_hoverScale; }
    OverlayLayer& border() { return m_border; }
    OverlayLayer& dashes() { return m_dashes; }
    OverlayLayer& guide() { return m_guide; }
    OverlayLayer& brushRoot() { return m_brushRoot; }
    const BrushCursorOverlay& brushCursor() const { return m_brushCursor; }
    // The dashes are moving; their phase, in points.
    bool marching() const { return m_march.isActive(); }
    double dashPhase() const { return m_dashPhase; }
    // One step of the marching ants (what their timer runs).
    void marchTick();
    // The brush outline, the guides, the outline's underlay and its dashes, in view points.
    void paintOutlines(QPainter& painter) const;

    // The clock of build-up samples, in seconds (system uptime by default).
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    // Where Caps Lock is read (CapsLock::on by default).
    void setCapsLock(std::function<bool()> capsLock) { m_capsLock = std::move(capsLock); }

Q_SIGNALS:
    // The selection outline, the drafted shape or the guides need drawing again.
    void outlineChanged();
    // The brush outline, the loupe or the cursor need drawing again.
    void pointerChanged();
    // The dashes moved inside this rectangle of view points.
    void dashesMoved(const QRectF& area);

private:
    CanvasCursor updatePointer(const RasterPointer& pointer);
    void startInput(const BrushSample& sample, std::optional<PaintCombine> mode, bool optionPick);
    void begin(const BrushSample& sample);
    void followGesture(const BrushSample& sample);
    void trackSample();
    void updateMove();
    void endInput(bool cancel);
    void finish(bool cancel);
    QPointF moveOffset() const;
    void dropMovePreview();
    void sessionChanging();
    void refreshPrecise();
    void refreshBrushCursor();

    std::shared_ptr<RastrelSession> m_session;
    bool m_shiftPick = false;
    std::optional<PaintPick> m_target;
    std::optional<QPointF> m_hoverPoint;
    std::optional<QPointF> m_loupePoint;
    // Reads picks from the layout behind the painting; the loupe's loads share it.
    std::shared_ptr<PaintLayoutSampler> m_sampler;
    PaintLoupeView m_loupe;
    bool m_preciseBrush = false;
    QMetaObject::Connection m_observation;
    bool m_painting = false;
    OverlayLayer m_border{QStringLiteral("border")};
    OverlayLayer m_dashes{QStringLiteral("dashes")};
    OverlayLayer m_guide{QStringLiteral("guide")};
    OverlayLayer m_brushRoot{QStringLiteral("brushCursor")};
    BrushCursorOverlay m_brushCursor;
    // What the outline layers were last drawn from without a gesture: the same again draws
    // nothing (a large selection's outline is worth keeping).
    struct OutlineInputs {
        std::shared_ptr<const PaintSelection> selection;
        QRectF viewport;
        QSizeF bounds;
        std::optional<QPoint> moved;
        PaintSymmetry symmetry = PaintSymmetry::none;
        QSize image;
        bool operator==(const OutlineInputs&) const = default;
    };
    std::optional<OutlineInputs> m_outlineInputs;
    // The bounds of each subpath of the selection's outline, found once per selection: the view
    // maps only the subpaths that reach it.
    struct Subpath {
        int start;
        int end;
        QRectF area;
    };
    std::shared_ptr<const PaintSelection> m_indexed;
    std::vector<Subpath> m_subpaths;
    QPainterPath visibleOutline(const std::shared_ptr<const PaintSelection>& selection, const QRectF& area,
                                const QTransform& transform);
    QTimer m_march;
    double m_marchStart = 0;
    double m_dashPhase = 0;
    std::optional<PaintTool> m_gesture;
    std::optional<QString> m_moveLayer;
    // Compared by identity: a selection set anew, even an equal one, ends the move.
    std::optional<std::shared_ptr<const PaintSelection>> m_moveSelection;
    PaintCombine m_combination = PaintCombine::replace;
    QPointF m_start;
    QPointF m_current;
    QPainterPath m_trace;
    std::unique_ptr<QTimer> m_buildup;
    std::optional<BrushSample> m_lastInput;
    bool m_navigating = false;
    double m_hoverScale = 0;
    std::function<double()> m_clock;
    std::function<bool()> m_capsLock;
};

} // namespace brevant
