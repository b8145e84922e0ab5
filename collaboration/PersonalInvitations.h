#pragma once
// The owner's section of the share sheet for personal access: inviting one person
// by e-mail address with a role, and the people who hold personal access (bound
// or still pending) with their role to change and their access to remove.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brevant {

class EditorModel;

namespace collaboration {

class PersonalInvitations : public QWidget {
    Q_OBJECT
public:
    // One document-scoped request; throws BrevantError with a sentence on failure.
    using Request =
        std::function<QCoro::Task<QJsonObject>(QString path, QString method, std::optional<QJsonObject> body)>;

    explicit PersonalInvitations(EditorModel* model, QWidget* parent = nullptr);
    ~PersonalInvitations() override;

    // The one request path of the section: dropped while busy or without a
    // connection; its reply replaces the grants and says how it went.
    void change(const QString& path, const QString& method, std::optional<QJsonObject> body);

    // "Pending · expires <medium date>", or "Pending" alone for a value that is no
    // finite time within the date range.
    static QString pendingText(const QJsonValue& expires);
    // The grants of a reply: its "people" objects; none when the key is missing or
    // is not an array of objects.
    static QList<QJsonObject> grantRows(const QJsonObject& reply);
    // What an invitation's reply that sent no mail says.
    static QString invitedFeedback(const QJsonObject& reply, const QList<QJsonObject>& grants);

    const QString& email() const { return m_email; }
    const QString& role() const { return m_role; }
    const QList<QJsonObject>& grants() const { return m_grants; }
    bool busy() const { return m_busy; }
    const QString& feedback() const { return m_feedback; }
    const QString& copyURL() const { return m_copyURL; }
    // Requests go through this instead of the document's live connection.
    void setRequest(Request request) { m_request = std::move(request); }

Q_SIGNALS:
    // The state shown changed (after a request ended, say).
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> run(QPointer<PersonalInvitations> self, Request request, QString path, QString method,
                                 std::optional<QJsonObject> body);
    Request requester() const;
    void setBusy(bool busy);
    void showFeedback();
    void showGrants();

    // The widgets of one grant's row, kept while the grant stays listed.
    struct GrantRow {
        QWidget* line = nullptr; // holds the rest
        QWidget* who = nullptr;
        QLabel* name = nullptr;
        QLabel* pending = nullptr; // only while pending
        QComboBox* picker = nullptr;
        QPushButton* remove = nullptr;
    };
    GrantRow makeRow(const QString& id);
    // Parts that come into a row already shown are added to appearing.
    void fillRow(GrantRow& row, const QJsonObject& grant, QList<QWidget*>& appearing);

    QPointer<EditorModel> m_model;
    Request m_request;
    QString m_email;
    QString m_role;
    QList<QJsonObject> m_grants;
    bool m_busy = false;
    QString m_feedback;
    QString m_copyURL;

    QLineEdit* m_emailField = nullptr;
    QComboBox* m_rolePicker = nullptr;
    QPushButton* m_invite = nullptr;
    QLabel* m_feedbackLabel = nullptr;
    QPushButton* m_copy = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_grid = nullptr;
    // By grant id (and, for an id listed again, its place among its repeats), in the
    // order shown.
    QHash<QString, GrantRow> m_shown;
    QStringList m_shownOrder;
    QPalette m_destructive;
    bool m_hasDestructive = false;
};

} // namespace collaboration
} // namespace brevant
