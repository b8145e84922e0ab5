#pragma once
// The comments button of a hosted document's toolbar and the list behind it: the button
// shows whether any thread waits unread; the list filters the conversations, switches
// pins and resolved threads, starts a new comment and opens a thread on the canvas.
#include "collaboration/CommentRecords.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QFrame;
class QListView;
class QStackedWidget;

namespace brevant::collaboration {

class CommentStore;

// The listed threads, one row each, with their unread marks taken when listed.
class CommentRowModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<CommentThread> rows, QSet<QString> unread);
    const QList<CommentThread>& rows() const { return m_rows; }
    const CommentThread& thread(int row) const { return m_rows[row]; }
    bool unread(int row) const { return m_unread.contains(m_rows[row].id); }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<CommentThread> m_rows;
    QSet<QString> m_unread;
};

// Paints a row as plain text: the unread dot, the author, a check mark when resolved,
// the newest message on at most three lines and the reply count.
class CommentRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class CommentsToolbar final : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kListWidth = 340;
    static constexpr int kListMaxHeight = 500;

    CommentsToolbar(std::shared_ptr<CommentStore> store, std::function<void()> onNew, QWidget* parent = nullptr);
    ~CommentsToolbar() override;

    // The threads listed: the visible ones ("For Me" keeps those that concern the user),
    // unread first, then the most recently updated.
    static QList<CommentThread> rows(const CommentStore& store, bool personal);
    // The newest message that was not removed, else "Comment removed".
    static QString newestText(const CommentThread& thread);
    // "N replies", N being the messages less the first.
    static QString repliesText(const CommentThread& thread);

    // Whether any thread of the store waits unread (the filled symbol and the dot).
    bool hasUnread() const { return m_unread; }
    bool expanded() const;
    void setExpanded(bool expanded);
    bool personal() const { return m_personal; }
    void setPersonal(bool personal);
    // The list's window and its rows, as last listed.
    QFrame* list() const { return m_list; }
    const CommentRowModel& listed() const { return *m_rows; }
    // What a click on a listed row does.
    void choose(int row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void relist();

    std::shared_ptr<CommentStore> m_store;
    std::function<void()> m_onNew;
    bool m_personal = false;
    bool m_unread = false;
    QFrame* m_list = nullptr;
    QToolButton* m_new = nullptr;
    QButtonGroup* m_filter = nullptr;
    QCheckBox* m_showPins = nullptr;
    QCheckBox* m_showResolved = nullptr;
    QStackedWidget* m_content = nullptr;
    QListView* m_view = nullptr;
    CommentRowModel* m_rows = nullptr;
};

} // namespace brevant::collaboration
