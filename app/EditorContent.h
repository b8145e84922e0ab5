#pragma once

#include "app/WidgetSupport.h"
#include "hosted/SharedLaunch.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolBar;

namespace brevant {

class CanvasView;
class EditorCanvasPane;
class EditorModel;
class EditorSplit;
class EditorToolbar;
class LayerSidebar;
class LiveLink;
class PrintPreparation;
class PreflightMonitor;
class SheetHost;

// What an editor window needs of the hosted workspace and the live connection. The
// features install it at start-up; a missing part takes the absent path (no account is
// signed in, no connection is made, no session is marked).
struct EditorConnections {
    // The signed-in account's id; empty while nobody is signed in.
    std::function<QString()> accountID;
    // Starts signing in.
    std::function<void()> signIn;
    // Creates and starts the live connection of a hosted document for an account.
    std::function<std::shared_ptr<LiveLink>(EditorModel& model, const SharedLaunch& launch, const QString& accountID)>
        openHosted;
    // Creates and starts the experiment connection of a document without a launch.
    std::function<std::shared_ptr<LiveLink>(EditorModel& model, const QString& server, const QString& key)>
        openExperiment;
    std::function<void(LiveLink& connection)> stop;
    // Whether a connection has received the live document.
    std::function<bool(const LiveLink& connection)> hasContent;
    // How much of a large live document a connection has taken in: bytes done, of all;
    // none while it takes none in.
    std::function<std::optional<std::pair<qint64, qint64>>(const LiveLink& connection)> arrival;
    // Calls `moved` whenever that figure changes, for as long as `receiver` lives.
    std::function<void(LiveLink& connection, QObject* receiver, std::function<void()> moved)> watchArrival;
    // Marks a hosted document's cached session visible or hidden.
    std::function<void(const SharedLaunch& launch, bool visible)> sessionVisibility;
    // The canvas kept with a hosted document's cached session, so that switching back to
    // the document keeps its camera and pictures; none makes a canvas of the content's own.
    std::function<CanvasView*(EditorModel& model)> keptCanvas;

    static void install(EditorConnections connections);
    static const EditorConnections& installed();
};

// The content of a window while it shows one open document: the layer sidebar, the canvas
// pane and the inspector in the editor split, the window toolbar, title and subtitle, the
// opening cover of a shared document, the sheets and the error alert. Appearing marks the
// hosted session visible and connects a model that has no live connection yet;
// disappearing marks it hidden or ends the experiment connection.
class EditorContent : public QWidget {
    Q_OBJECT

public:
    EditorContent(EditorModel* model, std::optional<SharedLaunch> launch, QWidget* parent = nullptr);
    ~EditorContent() override;

    EditorModel* model() const;
    const std::optional<SharedLaunch>& launch() const { return m_launch; }
    // Shows another hosted document's session: the old one is marked hidden, then the new
    // one visible.
    void setLaunch(std::optional<SharedLaunch> launch);

    // The window toolbar, for QMainWindow::addToolBar; hidden while the interface is.
    QToolBar* toolbar() const;
    EditorToolbar* editorToolbar() const { return m_toolbar; }
    QString title() const;
    QString subtitle() const;

    // The subtitle's warning: the connection status when it reports an offline document,
    // edits that need review or a stopped connection; none without a launch.
    static std::optional<QString> syncWarning(const QString& status, bool hasLaunch);

    // The column widgets.
    EditorSplit* split() const { return m_split; }
    LayerSidebar* sidebar() const { return m_sidebar; }
    EditorCanvasPane* canvasPane() const { return m_pane; }
    CanvasView* canvas() const { return m_canvas; }
    QWidget* inspector() const { return m_inspector; }
    SheetHost* sheets() const { return m_sheets; }
    PreflightMonitor* preflight() const { return m_preflight; }
    // The cover over a shared document until its live document arrives, and the sign-in
    // shown in its place while nobody is signed in.
    QWidget* openingCover() const { return m_cover; }
    QWidget* signInCover() const { return m_signIn; }

    // Runs the connection step again when the signed-in account changed while the
    // window waits on sign-in.
    void accountChanged();

Q_SIGNALS:
    void titleChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void appear();
    void disappear();
    void connectLive();
    void updateCovers();
    void updateArrival();
    void placeCovers();

    QPointer<EditorModel> m_model;
    std::optional<SharedLaunch> m_launch;
    EditorToolbar* m_toolbar = nullptr;
    CanvasView* m_canvas = nullptr;
    // The canvas belongs to the session cache and outlives this content.
    bool m_keptCanvas = false;
    QWidget* m_inspector = nullptr;
    LayerSidebar* m_sidebar = nullptr;
    EditorCanvasPane* m_pane = nullptr;
    EditorSplit* m_split = nullptr;
    SheetHost* m_sheets = nullptr;
    PreflightMonitor* m_preflight = nullptr;
    QWidget* m_cover = nullptr;
    QLabel* m_coverLine = nullptr;
    QProgressBar* m_coverProgress = nullptr;
    // The connection whose arrival the cover follows.
    std::weak_ptr<LiveLink> m_watched;
    // The cover showed: the canvas's first fit was of the session's empty start (no
    // page to fit), so it fits again once the document is in.
    bool m_fitOnArrival = false;
    PrintPreparation* m_printing = nullptr;
    QWidget* m_signIn = nullptr;
    DeferredStep m_presenceStep;
    bool m_appeared = false;
    QString m_lastTitle;
    QString m_lastSubtitle;
};

} // namespace brevant
