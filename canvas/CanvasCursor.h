#pragma once

#include "canvas/SelectionResize.h"
#include "model/EditorTool.h"

#include <QCursor>
#include <QPointF>
#include <QString>

#include <optional>

namespace brevant {

// The drags of the canvas's primary button, and the crop drags whose cursors it knows.
enum class CanvasDragKind { pan, move, resize, rotate, cropMove, cropFrameMove, cropResize, cropImageResize };

// The canvas's pointer shapes: system cursors and cursors drawn by the application.
struct CanvasCursor {
    enum class Kind {
        brush,
        move,
        text,
        arrow,
        resizeHorizontal,
        resizeVertical,
        crosshair,
        openHand,
        closedHand,
        copy,
        rotate,
        zoomIn,
        zoomOut,
        curve,
        resize
    };
    enum class Badge { add, remove, resume, close, corner };

    Kind kind = Kind::arrow;
    int index = 0; // resize: 0 to 3 (horizontal, falling diagonal, vertical, rising diagonal)
    Badge badge = Badge::add;

    static CanvasCursor of(Kind kind) { return CanvasCursor{kind, 0, Badge::add}; }
    // The resize cursor of a handle on a frame turned by `rotation` degrees, in 45-degree
    // steps.
    static CanvasCursor resize(FrameHandle handle, double rotation);
    static CanvasCursor curve(Badge badge) { return CanvasCursor{Kind::curve, 0, badge}; }

    // The platform cursor; drawn ones are made once at twice their size.
    QCursor native() const;

    friend bool operator==(const CanvasCursor&, const CanvasCursor&) = default;
};

// Everything the cursor of a point depends on, gathered by the canvas. Features that are
// not registered leave their answers unset.
struct CanvasCursorInputs {
    EditorTool tool = EditorTool::select;
    bool readOnly = false;
    bool option = false;
    bool command = false;
    bool space = false;
    bool zoomKey = false;
    bool otherButtonPan = false;
    std::optional<bool> zoomDragOut; // a zoom drag runs, zooming out or in
    std::optional<CanvasCursor> control; // an on-canvas control under the point
    bool placingComment = false;
    // A page drag: moving (duplicating or not) or resizing by a handle.
    bool pageDrag = false;
    bool pageDragDuplicates = false;
    std::optional<FrameHandle> pageDragHandle;
    bool marquee = false;
    std::optional<CanvasDragKind> drag; // the running drag's kind
    FrameHandle dragHandle = FrameHandle::nw;
    double dragRotation = 0;
    std::optional<FrameHandle> artboardHandle;
    std::optional<CanvasCursor> rasterCursor; // the raster surface's answer for the point
    bool cornerDrag = false;
    bool overCornerHandle = false;
    bool placingImages = false;
    bool overPageTitle = false;
    bool canvasViewMode = true;
    bool drawing = false;
    std::optional<CanvasCursor::Badge> vectorBadge;
    bool overText = false;
    bool justDrew = false; // the last drawing was released at this point
    bool overGradientHandle = false;
    bool editingOperand = false;
    std::optional<FrameHandle> operandHandle;
    double operandRotation = 0;
    // The selection handle under the point: rotation, or a resize handle and the frame's rotation.
    bool overRotationHandle = false;
    std::optional<FrameHandle> selectionHandle;
    double selectionRotation = 0;
    bool overCroppedImage = false;
    std::optional<bool> nodeLocked; // a node under the point, locked or not
};

namespace CanvasCursors {

// The first rule that applies, in order of precedence.
CanvasCursor decide(const CanvasCursorInputs& in);

} // namespace CanvasCursors
} // namespace brevant
