#pragma once

#include "model/EditorTool.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <optional>

namespace brevant {

// An arrow key's direction (the canvas maps platform keys to it).
enum class ArrowDirection { left, right, down, up };

// Columns and rows of shapes drawn at once by one drag; 1 x 1 for a single shape.
struct DragGrid {
    int columns = 1;
    int rows = 1;

    // Left and right change the columns, down and up the rows, 1 to 20.
    void adjust(ArrowDirection direction);
    // The cells inside `rect`, row by row; outer cells touch its edges.
    QList<QRectF> cells(const QRectF& rect) const;

    friend bool operator==(const DragGrid&, const DragGrid&) = default;
};

// One press-and-drag that draws a rectangle, oval, frame or text frame, or drags out a
// pending image placement. Points are page units.
struct DrawingGesture {
    EditorTool tool = EditorTool::rect;
    QString pageID;
    QPointF start;
    QPointF current;
    bool square = false;
    bool fromCentre = false;
    DragGrid grid;
    std::optional<QUuid> placementID;
    int textColumnCount = 1;

    // The drawn rectangle, normalised.
    QRectF rect() const;
    // Whether the drag is large enough to keep, in page units and screen points.
    bool canCommit(double zoom) const;
    // Node keys of a multi-column text frame; empty otherwise.
    QJsonObject textFrameSettings() const;
    // The text column rectangles of a multi-column text frame, page units.
    QList<QRectF> columnGuides() const;
    // Arrows: text columns (1 to 12) for the text tool, the grid otherwise.
    void adjustLayout(ArrowDirection direction);
};

} // namespace brevant
