#pragma once

#include "model/Published.h"
#include "model/PreflightIssue.h"
#include "output/PreflightWorker.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>

class QLabel;
class QListView;
class QProgressBar;
class QStandardItemModel;
class QToolButton;

namespace brevant {

class EditorModel;

// The preflight feature's state of one document (model/FeatureState.h): the current
// findings of the background check, and whether its panel shows.
class PreflightState : public QObject {
    Q_OBJECT

public:
    explicit PreflightState(QObject* model) : QObject(model) { }

Q_SIGNALS:
    void willChange();

    BREVANT_PUBLISHED_VALUE(QList<PreflightIssue>, preflight, setPreflight)
    BREVANT_PUBLISHED(bool, showPreflight, setShowPreflight)

private:
    QList<PreflightIssue> m_preflight;
    bool m_showPreflight = false;
};

// Keeps the document's list of preflight issues current and shows them in a floating
// panel. It lies over the whole editor content; only the panel takes events. A check
// runs half a second after the last change of the document (or of the panel's visibility,
// or "Check again", which forces fresh link states) on the worker's thread.
class PreflightMonitor final : public QWidget {
    Q_OBJECT
public:
    explicit PreflightMonitor(EditorModel* model, QWidget* parent);
    ~PreflightMonitor() override;

    bool checking() const { return m_checking; }
    bool failed() const { return m_failed; }
    // Checks started, and whether the last one ignored remembered link states.
    int checks() const { return m_checks; }
    bool lastForced() const { return m_lastForced; }
    QLabel* message() const { return m_message; }
    QWidget* panel() const { return m_panel; }
    QListView* list() const { return m_list; }
    // "Check again".
    void checkAgain();
    // What clicking the issue's row does.
    void choose(const PreflightIssue& issue);

    // Placed over the parent's whole area.
    void place();
    // No check starts until release(): the window's first frame comes before a pass over
    // the whole document.
    void hold();
    void release();
    bool held() const { return m_held; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restart(); // the task: a new identity cancels the running one
    void run();
    void finished(const PreflightWorker::Result& result, quint64 task);
    void updatePanel();

    QPointer<EditorModel> m_model;
    PreflightState* m_state = nullptr; // the model's, a child of it
    PreflightWorker m_worker;
    int m_refresh = 0;
    int m_lastRefresh = 0;
    bool m_checking = false;
    bool m_failed = false;
    int m_checks = 0;
    bool m_lastForced = false;
    bool m_held = false;
    QString m_identity;
    quint64 m_task = 0; // counts tasks; a result of an older one is dropped
    std::shared_ptr<std::atomic_bool> m_running;
    QTimer m_wait;

    QWidget* m_panel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_message = nullptr;
    QListView* m_list = nullptr;
    QStandardItemModel* m_rows = nullptr;
};

} // namespace brevant
