#pragma once
// The marker of one comment thread over the canvas: who started it and how many
// replies it has. A click opens or closes the thread's popover through the store's
// activeID; a press that travels is a drag, reported so that the pin can be moved.
#include "collaboration/CommentRecords.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace brevant::collaboration {

class CommentStore;
class CommentThreadView;

class CommentPin final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 34;
    // Where the pinned page point sits in the widget.
    static constexpr QPoint kTip{6, 26};
    // A press that travels this far (global coordinates) is a drag, never a click.
    static constexpr double kDragDistance = 5;

    // The translation of the drag so far and whether it has ended.
    using Move = std::function<void(QSizeF translation, bool ended)>;

    // The id is "new" for the pin of the thread being written.
    CommentPin(CommentStore& store, QString id, CommentAnchor anchor, Move moved, QWidget* parent = nullptr);
    ~CommentPin() override;

    const QString& id() const { return m_id; }
    const CommentAnchor& anchor() const { return m_anchor; }
    // What the avatar shows, and the reply badge's text (empty without one).
    QString avatarText() const;
    const QString& badgeText() const { return m_badge; }
    // The open popover, while the store names this pin's thread.
    CommentThreadView* popover() const { return m_popover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const CommentThread* thread() const;
    void refresh();
    void present(bool open);

    CommentStore& m_store;
    QString m_id;
    CommentAnchor m_anchor;
    Move m_moved;
    QString m_authorName;
    QString m_badge;
    bool m_active = false;
    QPointer<CommentThreadView> m_popover;
    std::optional<QPointF> m_pressed;
    bool m_dragging = false;
    // The press that closed this pin's popover lands here too; it opens nothing.
    bool m_swallowPress = false;
};

} // namespace brevant::collaboration
