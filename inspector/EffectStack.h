#pragma once

#include "layers/EffectReordering.h"
#include "layers/LayerEffects.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

class QScrollArea;

namespace brevant {

class EditorModel;

// The handle an effect row is dragged by.
class EffectGrip : public QWidget {
    Q_OBJECT
public:
    EffectGrip(EditorModel* model, QString layerID, const LayerEffect& effect, QWidget* parent = nullptr);
    EditorModel* model() const { return m_model; }
    const QString& layerID() const { return m_layer; }
    const LayerEffect& effect() const { return m_effect; }
    // Whether this effect of this layer may be dragged now.
    bool canDrag() const;
    // The picture the drag carries.
    QPixmap dragImage() const;

    static inline const QString kMimeType = QStringLiteral("application/x-com.brevant.effect-order");

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<EditorModel> m_model;
    QString m_layer;
    const LayerEffect& m_effect;
    bool m_hover = false;
    std::optional<QPointF> m_pressed;
};

// The drop surface of one layer's effect rows: it takes the drops itself (the rows keep
// their clicks), draws the insertion line and scrolls the inspector near its edges.
class EffectStack : public QWidget {
    Q_OBJECT
public:
    EffectStack(EditorModel* model, QWidget* parent = nullptr);
    void setLayer(const QString& layerID) { m_layer = layerID; }

    // The drag's steps, called by the drag events (and by tests without a drag loop).
    bool enter(EffectGrip* grip, double y);
    void move(double y);
    bool drop(double y);
    void leave();
    // One autoscroll step with the pointer at `y` in the scroll area's viewport.
    void tick(double y);

    QWidget* line() const { return m_line; }
    const std::optional<EffectReordering::DropPosition>& target() const { return m_target; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool valid() const;
    void place(double y);
    // The inspector's scroll area the stack lies in, if any.
    QScrollArea* scrollArea() const;

    QPointer<EditorModel> m_model;
    QString m_layer;
    QPointer<EffectGrip> m_source;
    // The last answer of valid(), while the document, the selection and the source stay.
    mutable std::optional<bool> m_valid;
    mutable int m_validRevision = -1;
    mutable QSet<QString> m_validSelection;
    mutable const EffectGrip* m_validSource = nullptr;
    std::optional<EffectReordering::DropPosition> m_target;
    QWidget* m_line = nullptr;
    QTimer m_autoscroll;
};

} // namespace brevant
