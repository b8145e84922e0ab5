#pragma once

#include "canvas/OverlayLayer.h"
#include "vector/DesignGeometry.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUrl>

#include <optional>

namespace brevant {

class EditorModel;

// Image files dropped into shapes: one picture dropped on a rectangle, ellipse or closed
// path becomes the picture of a new vector mask group with that shape as its mask, or
// replaces the picture of such a group. Main thread only.

// Where a dropped picture goes: `shape` receives it (the mask of the group whose picture
// `replacing` names, when set), found on `page`.
struct ShapeDropTarget {
    QString shape;
    std::optional<QString> replacing;
    QString page;

    friend bool operator==(const ShapeDropTarget&, const ShapeDropTarget&) = default;
};

// The shapes of a page that may take a picture, front to back, prepared for many
// lookups while a drag moves: rebuilt only when the document or the page changes.
class ShapeDropIndex {
public:
    void update(const QJsonObject& document, const QString& page);
    // The candidates whose frame may hold the point, front to back.
    QList<LayerItem> candidates(QPointF point) const;

private:
    QJsonObject m_document;
    QString m_page;
    bool m_built = false;
    NodeHitIndex m_index;
};

// The target under a page point of that page, or none: read-only and image documents,
// an open raster session, a missing, locked or deleted page, no closed shape there, or
// a shape that is locked, grouped or inside a component or a locked frame. `index`,
// when given, must be updated for the model's document and the page.
std::optional<ShapeDropTarget> imageDropTarget(EditorModel& model, QPointF point, const QString& page,
                                               const ShapeDropIndex* index = nullptr);

// Places one dropped file into the target; several files, or one without a target, go
// to the ordinary image placement. Only local files are read. Nothing for read-only or
// image documents or while a raster session is open. Throws BrevantError.
void dropImages(EditorModel& model, const QList<QUrl>& urls, const std::optional<ShapeDropTarget>& target);

// Puts the picture (its placement values) into the target as one undo step, then
// shows its crop. Throws BrevantError when the target no longer matches the document.
void placeInShape(EditorModel& model, const QJsonObject& image, const ShapeDropTarget& target);

// A double click on a mask group: the crop of its one picture for a vector mask group,
// otherwise the editing of its mask.
void enterMaskGroup(EditorModel& model, const QString& group);

// The outline of the shape a file drag would fill, above the canvas overlays: stroked 2
// points in the canvas accent and filled with it at 16 %, empty while nothing is targeted.
class ShapeDropHighlight {
public:
    static inline const QColor kAccent{0x2f, 0x80, 0xed};

    // `point` in view coordinates over `page` (none: off the pages), `origin` the view
    // position of the current page's top-left corner. Returns the target outlined.
    std::optional<ShapeDropTarget> update(EditorModel& model, QPointF point, const std::optional<QString>& page,
                                          QPointF origin, double zoom);
    void clear();

    const OverlayLayer& layer() const { return m_layer; }

private:
    OverlayLayer m_layer{QStringLiteral("shapeDrop")};
    ShapeDropIndex m_index;
};

} // namespace brevant
