#pragma once
// The popover of a comment pin: one thread's messages, or the composer of a new
// comment at the draft anchor. It reads everything from the document's comment store
// and sends every change through the store's perform; the only state it leaves
// behind is the store's drafts and their request ids.
#include "collaboration/CommentRecords.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QMenu;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace brevant::collaboration {

class CommentStore;

// The messages of a thread, painted as one widget: a row per message with its author,
// age, recipient, text and edit mark. Rows are laid out once and kept; an update lays
// out only the messages that changed or arrived. Everything shown is drawn as plain
// text.
class CommentMessageList final : public QWidget {
    Q_OBJECT
public:
    // What one row shows, as the reader sees it.
    struct Shown {
        QString author;
        QString time;
        std::optional<QString> recipient;
        QString body;
        bool removed = false;
        bool edited = false;
        bool removable = false;
    };

    explicit CommentMessageList(std::function<void(const QString& messageID)> remove, QWidget* parent = nullptr);
    ~CommentMessageList() override;

    // Takes the thread's messages; `me` is the user, whose own messages can be removed.
    void setMessages(const QList<CommentMessage>& messages, const QString& me, double nowMs);
    void setNow(double nowMs);
    qsizetype count() const;
    Shown shown(qsizetype row) const;
    QRect rowRect(qsizetype row) const;
    // The context menu at a point: "Remove comment" on one's own message not removed,
    // none elsewhere.
    std::unique_ptr<QMenu> menuAt(QPoint point);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Row;
    void layOut(Row& row, int width) const;
    void place(int width) const;

    std::function<void(const QString&)> m_remove;
    std::vector<std::unique_ptr<Row>> m_rows;
    mutable int m_placedWidth = -1;
    mutable bool m_dirty = true;
    mutable int m_total = 0;
};

class CommentThreadView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kMaxMessagesHeight = 300;
    static constexpr int kMaxBodyClusters = 4000;

    // Without an id the view writes a new thread at the anchor.
    CommentThreadView(CommentStore& store, std::optional<QString> id, std::optional<CommentAnchor> anchor,
                      QWidget* parent = nullptr);
    ~CommentThreadView() override;

    // The key of the store's drafts: the created thread, else the shown one, else "new".
    QString threadKey() const;
    bool replyMode() const { return m_createdID || m_id; }
    CommentMessageList* messages() const { return m_messages; }
    // Sends the composer's text when the send gate allows it.
    void send();

    // The creation time relative to `nowMs`, in ICU's relative style for the locale
    // (the default locale when empty); empty for a time that is not a finite number.
    static QString relativeTime(double createdMs, double nowMs, const char* locale = nullptr);
    // Whether a body may be sent: not blank once trimmed, at most 4000 clusters untrimmed.
    static bool sendable(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const CommentThread* thread() const;
    void refresh();
    void syncMessages(const CommentThread* thread);
    void updateMessagesHeight();
    void updateSendGate();
    void updateEditorHeight();
    void textEdited();
    void toggleResolved();
    void remove(const QString& messageID);
    void refreshTimes();
    void loadMembers();

    CommentStore& m_store;
    std::optional<QString> m_id;
    std::optional<CommentAnchor> m_anchor;
    QString m_requestID;
    std::optional<QString> m_createdID;
    std::optional<qint64> m_readVersion;
    qsizetype m_shownCount = -1;
    bool m_loading = false;

    QLabel* m_title = nullptr;
    QToolButton* m_resolve = nullptr;
    QFrame* m_headerLine = nullptr;
    QScrollArea* m_scroll = nullptr;
    CommentMessageList* m_messages = nullptr;
    QPropertyAnimation* m_scrolling = nullptr;
    QLabel* m_error = nullptr;
    QFrame* m_composerLine = nullptr;
    QWidget* m_composer = nullptr;
    QWidget* m_notifyRow = nullptr;
    QComboBox* m_notify = nullptr;
    QList<CommentAuthor> m_notifyMembers;
    QPlainTextEdit* m_body = nullptr;
    QPushButton* m_sendButton = nullptr;
    QLabel* m_notice = nullptr;
    QTimer* m_minute = nullptr;
};

} // namespace brevant::collaboration
