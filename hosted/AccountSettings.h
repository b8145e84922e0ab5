#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QMessageBox;
class QVBoxLayout;
class QWidget;

namespace brevant {

class WorkspaceModel;

// The account sheet of the signed-in workspace: display name, sign-in sessions,
// help pages, connected apps and account deletion. All traffic goes through the
// workspace model; one account operation runs at a time.
class AccountSettings : public QDialog {
    Q_OBJECT
public:
    enum class Action { signOut, others, deleteAccount };

    explicit AccountSettings(WorkspaceModel& workspace, QWidget* parent = nullptr);

    // Runs the operation as the panel's one account operation; dropped while busy.
    void run(std::function<QCoro::Task<void>()> operation);
    QCoro::Task<void> load();

    // The view state, for the window and for tests.
    const QString& name() const { return m_name; }
    bool loaded() const { return m_loaded; }
    bool busy() const { return m_busy; }
    const QString& error() const { return m_error; }
    const QString& confirmation() const { return m_confirmation; }
    const QList<QJsonObject>& sessions() const { return m_sessions; }

    static QString actionTitle(Action action);
    // The symbol of a session row, by its label.
    static QString sessionSymbol(const QString& label);
    // Whether a trimmed display name may be sent.
    static bool nameAllowed(const QString& trimmed);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void render();
    void addProfile(QVBoxLayout* layout);
    void addDeletion(QVBoxLayout* layout);
    void ask(Action action);

    QPointer<WorkspaceModel> m_workspace;
    QString m_name;
    QList<QJsonObject> m_sessions;
    qint64 m_owned = 0;
    qint64 m_connections = 0;
    bool m_loaded = false;
    bool m_busy = false;
    QString m_error;
    QString m_confirmation;
    QString m_typed;
    std::optional<Action> m_action;
    bool m_loadStarted = false;
    QWidget* m_content = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace brevant
