#pragma once

#include "canvas/PageDrag.h"
#include "model/EditorModel.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace brevant {

// The current page's artboard handles and size label while the page is selected as a
// whole, and during a resize the page's paper under the new frame and the clip that
// cuts the page picture to it. Laid out once per display frame; main thread.
class ArtboardOverlay {
public:
    // `enabled` is false while a marquee runs.
    void update(EditorModel& model, const std::optional<CanvasPageDrag>& drag, QPointF origin, double zoom,
                const QRectF& viewport, bool enabled);

    const QPainterPath& handles() const { return handles_; }
    const QString& label() const { return label_; }
    bool labelShown() const { return labelShown_; }
    const QRectF& labelFrame() const { return labelFrame_; }
    // The view rectangle the page picture is cut to, and the paper under it, during a
    // resize; the paper has no colour when the page's fill is off.
    const std::optional<QRectF>& clip() const { return clip_; }
    const std::optional<QColor>& paper() const { return paper_; }

    // The paper goes under the page pictures; handles and label above everything.
    void paintPaper(QPainter& painter) const;
    void paintHandles(QPainter& painter) const;

private:
    QPainterPath handles_;
    QString label_;
    bool labelShown_ = false;
    QRectF labelFrame_;
    std::optional<QRectF> clip_;
    std::optional<QColor> paper_;
    std::optional<QSizeF> lastSize_;
    QString lastUnit_;
    double lastFactor_ = 0;
};

} // namespace brevant
