#pragma once
// The share sheet of an open hosted document: renaming it, the owner's role links
// to copy and revoke, and for anyone else the access they hold. Built afresh each
// time it shows; its requests go through the document's live connection.
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brevant {

class EditorModel;
class LiveConnection;

namespace collaboration {

class HostedRetainedReview;

class HostedSharePanel : public QWidget {
    Q_OBJECT
public:
    // One document-scoped request; throws BrevantError with a sentence on failure.
    using Request =
        std::function<QCoro::Task<QJsonObject>(QString path, QString method, std::optional<QJsonObject> body)>;

    // dismiss closes the sheet.
    HostedSharePanel(EditorModel* model, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~HostedSharePanel() override;

    // "Owner", "Can edit", "Can comment", "View only"; any other role "Connecting".
    static QString accessLabel(const QString& role);
    // The rows of a links list reply: its "invites" objects that have a text id; none
    // when the key is missing or not an array.
    static QList<QJsonObject> inviteRows(const QJsonObject& reply);

    // The production panel says so when it registers with the section that holds the
    // frozen proofs, giving what opens it; until then the button is not shown.
    static void offerFrozenProofs(std::function<void(EditorModel&)> openProduction);
    static bool offersFrozenProofs();

    const QList<QJsonObject>& invites() const { return m_invites; }
    const QString& message() const { return m_message; }
    const QString& link() const { return m_link; }
    bool busy() const { return m_busy; }
    // The document's live connection holds the role "owner", exactly.
    bool isOwner() const;
    // The rows of a links list reply, as the panel takes one in.
    void takeInvites(const QJsonObject& reply);
    // Requests go through this instead of the document's live connection (for
    // tests of replies the server never gives).
    void setRequest(Request request) { m_request = std::move(request); }

    // The records "Here now" lists: this user's own (once its id is known), then every
    // other participant with an id.
    static QList<QJsonObject> presentRecords(const EditorModel& model);
    // What the follow button of a participant's row does, then closes the panel.
    void followButton(const QJsonObject& peer);
    HostedRetainedReview* review() const { return m_review; }

Q_SIGNALS:
    // The state shown changed (after a request ended, say).
    void stateChanged();

private:
    static QCoro::Task<void> load(QPointer<HostedSharePanel> self);
    static QCoro::Task<void> createLink(QPointer<HostedSharePanel> self, QString role);
    static QCoro::Task<void> revokeLink(QPointer<HostedSharePanel> self, QString id);
    static QCoro::Task<void> appear(QPointer<HostedSharePanel> self);
    void create(const QString& role);
    void rename();
    void openFrozenProofs();
    void setMessage(const QString& message);
    void setBusy(bool busy);
    void showLink();
    void showInvites();
    void follow();
    // "Here now", rebuilt only when what it shows changed.
    void showPeople();
    QPointer<LiveConnection> connection() const;
    // The request as it is when called: it keeps working after the panel has gone.
    Request requester() const;

    QPointer<EditorModel> m_model;
    std::function<void()> m_dismiss;
    Request m_request;
    QList<QJsonObject> m_invites;
    QString m_message;
    QString m_link;
    QString m_title;
    bool m_busy = false;

    QLabel* m_status = nullptr;
    QLineEdit* m_titleField = nullptr;
    QPushButton* m_rename = nullptr;
    QWidget* m_creation = nullptr; // the group busy disables
    QWidget* m_linkRow = nullptr;
    QLineEdit* m_linkField = nullptr;
    QVBoxLayout* m_inviteRows = nullptr;
    QLabel* m_messageLabel = nullptr;
    QVBoxLayout* m_people = nullptr;
    QList<QJsonObject> m_peopleShown;
    std::optional<QString> m_peopleFollowing;
    bool m_peoplePainting = false;
    bool m_peopleBuilt = false;
    HostedRetainedReview* m_review = nullptr;
};

} // namespace collaboration
} // namespace brevant
