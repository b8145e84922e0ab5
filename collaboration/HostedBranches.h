#pragma once
// The branches item of an open hosted document's toolbar: the workspaces of its
// branch family as the server lists them, switching the window to one, creating an
// isolated branch, and the start of a branch's merge review.
#include "hosted/SharedLaunch.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace brevant {

class Cancellation;
class EditorModel;
class HostedSessions;
class LiveConnection;

namespace collaboration {

class BranchReviewSheet;

struct BrevantBranch {
    QString id;
    QString name;
    QString parent; // empty for a document that is no branch
    QString status; // "active" when the server gives none

    bool operator==(const BrevantBranch&) const = default;
};

class HostedBranches : public QToolButton {
    Q_OBJECT
public:
    // One document-scoped request; throws BrevantError with a sentence on failure.
    using Request =
        std::function<QCoro::Task<QJsonObject>(QString path, QString method, std::optional<QJsonObject> body)>;
    using Switch = std::function<void(const SharedLaunch& launch)>;
    // The window's switch action as it is now; an empty one outside a workspace window.
    using SwitchLookup = std::function<Switch()>;
    // A window that shows the launch comes forward, else it opens in a new tab.
    using NewTab = std::function<void(const SharedLaunch& launch)>;

    explicit HostedBranches(EditorModel* model, QWidget* parent = nullptr);
    ~HostedBranches() override;

    // The workspace window's actions, given when it makes the toolbar.
    void setWorkspaceActions(SwitchLookup switchWorkspace, NewTab newTab);
    // Requests go through this instead of the live connection (tests of replies).
    void setRequest(Request request) { m_request = std::move(request); }
    // Sessions come from this cache instead of the process's.
    void setSessions(HostedSessions* sessions) { m_sessions = sessions; }

    // The entries of a branch list reply, in reply order.
    static QList<BrevantBranch> branchList(const QJsonObject& reply);
    // The text of an entry's row: its name, with " · <status>" unless active, "&" doubled.
    static QString rowText(const BrevantBranch& branch);

    const QList<BrevantBranch>& branches() const { return m_branches; }
    std::optional<BrevantBranch> current() const;
    bool createSheet() const { return m_createSheet; }
    bool busy() const { return m_busy; }
    const QString& branchName() const { return m_branchName; }
    const QString& creationID() const { return m_creationID; }
    const QString& message() const { return m_message; }
    // The label's text: the current entry's name, or "Workspaces".
    QString labelText() const;
    // The hand-off gate: a live connection that can hand off, no preview, not read-only.
    bool gateOpen() const;
    // Whether "Review & Merge…" is offered: a current entry with a parent, active.
    bool offersReview() const;

    QMenu* branchMenu() const { return m_menu; }
    // Fills the menu from the state (as it does when it is about to show).
    void fillMenu();
    QDialog* sheet() const { return m_sheet; }
    QLineEdit* nameField() const { return m_nameField; }
    QPushButton* createButton() const { return m_create; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The merge review: the server's review as received, the choice per conflicting
    // change (address → "source" or "target"), and its sheet.
    const QJsonObject& review() const { return m_review; }
    const QHash<QString, QString>& choices() const { return m_choices; }
    bool reviewSheet() const { return m_reviewSheet; }
    BranchReviewSheet* reviewDialog() const { return m_reviewDialog; }
    void setChoice(const QString& address, const QString& choice);
    // Whether "Merge into …" may be pressed: not busy, every conflict chosen.
    bool mayMerge() const;
    // The text shown for a reviewed value.
    static QString value(const QJsonValue& value);
    // Fetches a review and opens the sheet with it; a failure goes to the model's errorMessage.
    QCoro::Task<void> loadReview();
    // Merges with the review and choices, then switches to the destination.
    QCoro::Task<void> merge();

    // Reloads the list and prewarms the other active workspaces' sessions.
    QCoro::Task<void> refresh();
    QCoro::Task<void> create();
    void switchTo(const QString& id, const std::optional<QJsonObject>& seed = std::nullopt);
    // Opens the create sheet with an empty name, message and a new request id.
    void openCreateSheet();
    void setBranchName(const QString& name);

    // Ends the view-bound refresh task (as when the view leaves the screen).
    void cancelRefresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static QCoro::Task<void> refreshTask(QPointer<HostedBranches> self, std::shared_ptr<Cancellation> cancellation);
    static QCoro::Task<void> createTask(QPointer<HostedBranches> self);
    static QCoro::Task<void> reviewTask(QPointer<HostedBranches> self);
    static QCoro::Task<void> mergeTask(QPointer<HostedBranches> self);
    void buildReviewSheet();
    void closeReviewSheet();
    // Server followed by document id of the open launch; none without one.
    std::optional<QString> identity() const;
    std::optional<SharedLaunch> openLaunch() const;
    LiveConnection* connection() const;
    Request requester() const;
    HostedSessions& sessions() const;
    // Starts a view-bound refresh, ending the one before.
    void restartRefresh();
    void identityMaybeChanged();
    void buildSheet();
    void closeSheet();
    void showState();
    void setMessage(const QString& message);
    void setBusy(bool busy);

    QPointer<EditorModel> m_model;
    SwitchLookup m_switchWorkspace;
    NewTab m_newTab;
    Request m_request;
    HostedSessions* m_sessions = nullptr;
    QList<BrevantBranch> m_branches;
    bool m_createSheet = false;
    bool m_busy = false;
    QString m_branchName;
    QString m_creationID;
    QString m_message;
    std::shared_ptr<Cancellation> m_refresh;
    std::optional<QString> m_identity;

    QMenu* m_menu = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QDialog* m_sheet = nullptr;
    QLineEdit* m_nameField = nullptr;
    QLabel* m_messageLabel = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_create = nullptr;

    bool m_reviewSheet = false;
    QJsonObject m_review;
    QHash<QString, QString> m_choices;
    BranchReviewSheet* m_reviewDialog = nullptr;
};

} // namespace collaboration
} // namespace brevant
