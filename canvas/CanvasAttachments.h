#pragma once
// Views of features above the canvas that ride on it (the comment pins): each canvas
// makes one of every registered kind when it is built and hands them the laid-out
// viewport after each presentation.
#include <QHash>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevant {

class CanvasView;
class EditorModel;

// The viewport as just presented.
struct CanvasPresentation {
    EditorModel& model;
    // The node table the canvas shows; empty when no attachment asked for it.
    const QJsonObject& document;
    // The page layout (document units), a page being moved shifted by its drag offset.
    const QHash<QString, QRectF>& pages;
    // Where the current page's top-left corner is drawn, and view points per unit.
    QPointF origin;
    double zoom = 1;
};

class CanvasAttachment {
public:
    virtual ~CanvasAttachment() = default;
    // Whether the next presentation needs the displayed node table (building it costs).
    virtual bool wantsDocument(EditorModel& model) const = 0;
    virtual void present(const CanvasPresentation& frame) = 0;
    // A press of the comment tool while a pin waits to be placed: a point of the current
    // page and the top-most visible node whose outline holds it (none on bare paper).
    virtual void placeComment(EditorModel& model, const QJsonObject& document, const QString& page, QPointF point,
                              const std::optional<QString>& node)
    {
        (void)model;
        (void)document;
        (void)page;
        (void)point;
        (void)node;
    }
};

using CanvasAttachmentFactory = std::function<std::unique_ptr<CanvasAttachment>(CanvasView& canvas)>;

// Canvases built afterwards make one attachment from the factory, in registration order.
void registerCanvasAttachment(CanvasAttachmentFactory factory);
// Makes this canvas's attachments.
std::vector<std::unique_ptr<CanvasAttachment>> makeCanvasAttachments(CanvasView& canvas);

} // namespace brevant
