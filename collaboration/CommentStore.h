#pragma once
// The comments of one open document and what the comment views share: the threads,
// who the user is and may do, read marks, the pin being placed, pins moved and not
// yet confirmed, and the one road by which comment requests reach the server.
#include "collaboration/CommentRecords.h"
#include "model/EditorServices.h"

#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

namespace brevant {

class LiveConnection;

namespace collaboration {

class CommentStore : public QObject, public brevant::CommentStore {
    Q_OBJECT
public:
    // One document-scoped request; throws BrevantError with a sentence on failure.
    using Request =
        std::function<QCoro::Task<QJsonObject>(QString path, QString method, std::optional<QJsonObject> body)>;

    explicit CommentStore(QObject* parent = nullptr) : QObject(parent) { }

    const QList<CommentThread>& threads() const { return m_threads; }
    bool canComment() const override { return m_canComment; }
    const QString& role() const { return m_role; }
    const QString& userID() const { return m_userID; }
    const QList<CommentAuthor>& members() const { return m_members; }
    const QHash<QString, qint64>& reads() const { return m_reads; }
    bool placing() const override { return m_placing; }
    bool showPins() const { return m_showPins; }
    bool showResolved() const { return m_showResolved; }
    const std::optional<QString>& activeID() const { return m_activeID; }
    const std::optional<CommentAnchor>& draftAnchor() const { return m_draftAnchor; }
    const QString& error() const { return m_error; }
    bool busy() const { return m_busy; }
    const QHash<QString, CommentAnchor>& movedAnchors() const { return m_movedAnchors; }
    const QSet<QString>& savingMoves() const { return m_savingMoves; }
    // Rises with every change announced, so that a view may tell it has seen this state.
    quint64 revision() const { return m_revision; }
    // Unsent composer text and the request id of its send, per thread ("new" for
    // the thread being written); kept by the thread view.
    QHash<QString, QString>& drafts() { return m_drafts; }
    QHash<QString, QString>& draftRequestIDs() { return m_draftRequestIDs; }

    void setShowPins(bool show);
    void setShowResolved(bool show);
    void setActiveID(const std::optional<QString>& id);
    void setError(const QString& error);
    // The thread being written was posted: its draft pin gives way to the thread's own.
    void clearDraftAnchor();

    // Installed by the live connection of a hosted document only.
    void setRequest(Request request) { m_request = std::move(request); }
    bool hasRequest() const { return bool(m_request); }
    const Request& request() const { return m_request; }
    // Installed by the canvas view.
    std::function<void(const QString&)> openThread;

    // A live "snapshot" frame replaces the server state; threads that do not decode
    // are left out, the others kept in the server's order.
    void snapshot(const QJsonObject& frame) override;
    // The same frame with its text (as received, a "document" member or not): the threads
    // are read straight from the text, which is much cheaper than from the parsed frame.
    void snapshot(const QJsonObject& frame, QByteArrayView text) override;
    // One thread; only a strictly newer version replaces a held one.
    void receive(const QJsonObject& thread) override;
    // A read mark from the user's other session: it only rises.
    void raiseRead(const QString& threadID, qint64 version) override;
    void loadMembers(const QJsonObject& reply);

    bool canManage(const QString& id) const;
    QList<CommentThread> visible() const;
    // Whether visible() holds the thread.
    bool shows(const CommentThread& thread) const
    {
        return !thread.resolved || m_showResolved || (m_activeID && thread.id == *m_activeID);
    }
    bool forMe(const CommentThread& thread) const;
    bool unread(const CommentThread& thread) const;
    bool hasPins() const { return !m_threads.isEmpty() || m_draftAnchor.has_value(); }

    void markRead(const CommentThread& thread);
    void start() override;
    void stopPlacing() override;
    void place(const CommentAnchor& anchor);
    void move(const QString& id, const CommentAnchor& anchor);
    // Where a pin being dragged stands now; drawn there until its move is settled.
    void setMovedAnchor(const QString& id, const CommentAnchor& anchor);
    // One request of the thread view at a time; done gets the reply on success.
    void perform(const QString& path, const QString& method, const std::optional<QJsonObject>& body,
                 std::function<void(const QJsonObject&)> done = {});

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> sendRead(QPointer<CommentStore> self, Request request, QString id, qint64 version,
                                      std::optional<qint64> before);
    static QCoro::Task<void> sendMove(QPointer<CommentStore> self, Request request, QString id, QJsonObject body);
    static QCoro::Task<void> send(QPointer<CommentStore> self, Request request, QString path, QString method,
                                  std::optional<QJsonObject> body, std::function<void(const QJsonObject&)> done);
    void take(const QJsonObject& frame, QList<CommentThread> decoded);
    void merge(CommentThread thread);
    void takeReply(const QJsonObject& reply);
    // Sets the value and announces a change, when it is a new value.
    template <typename T> void set(T& field, const T& value);
    void announce()
    {
        ++m_revision;
        Q_EMIT changed();
    }

    QList<CommentThread> m_threads;
    bool m_canComment = false;
    QString m_role = QStringLiteral("connecting");
    QString m_userID;
    QList<CommentAuthor> m_members;
    QHash<QString, qint64> m_reads;
    bool m_placing = false;
    bool m_showPins = true;
    bool m_showResolved = false;
    std::optional<QString> m_activeID;
    std::optional<CommentAnchor> m_draftAnchor;
    QString m_error;
    bool m_busy = false;
    QHash<QString, CommentAnchor> m_movedAnchors;
    QSet<QString> m_savingMoves;
    QHash<QString, QString> m_drafts;
    QHash<QString, QString> m_draftRequestIDs;
    Request m_request;
    quint64 m_revision = 0;
};

// Installs the store's requests through a hosted document's connection: GET goes
// without a body, and once the connection is gone each request fails with
// "Document closed.".
void attachCommentRequests(CommentStore& store, LiveConnection& connection);

} // namespace collaboration
} // namespace brevant
