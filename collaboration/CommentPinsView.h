#pragma once
// The comment pins of one canvas: a pin per visible thread, and one for the thread
// being written, standing at their anchors over the canvas. The pins are child widgets
// of the canvas itself, so a press between them reaches the canvas.
#include "canvas/CanvasAttachments.h"
#include "collaboration/CommentPinDragging.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

namespace brevant {

class CanvasView;

namespace collaboration {

class CommentPin;
class CommentStore;

class CommentPinsView final : public QObject, public CanvasAttachment {
    Q_OBJECT
public:
    explicit CommentPinsView(CanvasView& canvas);
    ~CommentPinsView() override;

    // Registers the pins with every canvas made afterwards; once is enough.
    static void install();

    bool wantsDocument(EditorModel& model) const override;
    void present(const CanvasPresentation& frame) override;
    void placeComment(EditorModel& model, const QJsonObject& document, const QString& page, QPointF point,
                      const std::optional<QString>& node) override;

    // Whether the pins are shown at all (the current page is laid out and pins are on).
    bool shown() const { return m_shown; }
    // The pin of a thread id ("new" for the draft); none when it is not kept.
    CommentPin* pin(const QString& id) const;
    QStringList pinIDs() const { return m_order; }
    CommentPinDragging* dragging() { return m_dragging.get(); }

private:
    // Follows the model's store: its changes ask for a frame and its threads open here.
    void bind(EditorModel& model);
    void clear();

    CanvasView& m_canvas;
    QPointer<EditorModel> m_model;
    QPointer<CommentStore> m_store;
    QMetaObject::Connection m_changed;
    std::unique_ptr<CommentPinDragging> m_dragging;
    // Whether the model's document marks a page deleted; kept while that table stays.
    bool pageDeleted(const QJsonObject& nodes, const QString& page);

    struct Placed {
        QPointer<CommentPin> pin;
        quint64 pass = 0; // the last layout that kept it
        // The page point of the anchor in the node table it was worked out for.
        std::optional<CommentAnchor> anchor;
        QJsonObject document;
        QPointF point;
    };
    QHash<QString, Placed> m_pins;

    // Whether a frame has what the last layout depended on: then the pins only follow
    // the origin and the zoom.
    bool sameLayout(const CanvasPresentation& frame) const;
    void stand(CommentPin& pin, QPointF point, const CanvasPresentation& frame) const;
    struct Layout {
        quint64 revision = 0;
        QJsonObject nodes;
        QJsonObject document;
        QHash<QString, QRectF> pages;
        QString pageID;
        QPointF origin;
        double zoom = 0;
    };
    std::optional<Layout> m_layout;
    // The pins the last layout kept, each with its anchor's point in the current page's
    // units, in the order they were placed.
    struct Standing {
        QPointer<CommentPin> pin;
        QPointF point;
    };
    std::vector<Standing> m_standing;
    quint64 m_pass = 0;
    QJsonObject m_pagesOf;
    QHash<QString, bool> m_deletedPages;
    // Ids in the order their pins were made: later ones lie above.
    QStringList m_order;
    bool m_shown = false;
};

} // namespace collaboration
} // namespace brevant
