#pragma once
// The paint toolbar: either strip of the canvas tool palette while a raster session is open. The
// tools strip holds the raster tools (and, outside image documents, the view actions); the tool
// settings strip the current tool's controls: selection mode, brush, colour or actions, options.
// Everything is read from the session and written back through it; the whole strip is disabled
// while the session saves.
#include "canvas/CanvasToolbarEdge.h"
#include "canvas/DrawingToolControls.h"
#include "canvas/ToolbarCommand.h"
#include "raster/PaintCatalogue.h"
#include "raster/PaintViewActions.h"

#include <QFrame>
#include <QList>
#include <QMenu>
#include <QPointF>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>

namespace brevant {

class RastrelSession;

class RastrelControls : public QWidget {
    Q_OBJECT
public:
    RastrelControls(RastrelSession* session, bool showSettings, CanvasToolbarEdge edge, QWidget* parent = nullptr);
    ~RastrelControls() override;

    // Registers the toolbar with the canvas palette.
    static void install();

    bool showSettings() const { return m_showSettings; }
    CanvasToolbarEdge edge() const { return m_edge; }
    // Makes the strip's items again from the session now.
    void rebuild();
    int rebuilds() const { return m_rebuilds; }

    // The tools strip: the buttons of "Brush", "Smudge", "Eraser" and "Move Selection", the two groups.
    const QList<ShortcutToolButton*>& toolButtons() const { return m_toolButtons; }
    PaintToolGroup* selectionGroup() const { return m_selectionGroup; }
    PaintToolGroup* colourGroup() const { return m_colourGroup; }
    PaintViewActions* viewActions() const { return m_viewActions; }

    // The settings strip's items; none where the tool shows no such item.
    QWidget* selectionModes() const { return m_modes; }
    QToolButton* actionsButton() const { return m_actions; }
    QToolButton* optionsButton() const { return m_optionsButton; }
    // The items in strip order.
    QList<QWidget*> items() const;

    // The options popover, open or closed.
    void setOptionsOpen(bool open);
    bool optionsOpen() const { return m_optionsOpen; }
    QFrame* optionsPopup() const { return m_popup; }

    // What a pixel action of the actions menu runs: paintAction on the session unless replaced.
    using ActionRunner = std::function<void(PaintAction action, QPointF from, QPointF to)>;
    void setActionRunner(ActionRunner runner) { m_runAction = std::move(runner); }
    // Fills the actions menu for the session's current selection.
    void fillActionsMenu(QMenu* menu);

private:
    void buildTools();
    void buildSettings();
    void refreshTools();
    void refreshModes();
    void refreshEnabled();
    QWidget* makeModes();
    void openPopup();

    QPointer<RastrelSession> m_session;
    bool m_showSettings;
    CanvasToolbarEdge m_edge;
    bool m_optionsOpen = false;
    ToolStack* m_stack = nullptr;
    QList<ShortcutToolButton*> m_toolButtons;
    QPointer<PaintToolGroup> m_selectionGroup;
    QPointer<PaintToolGroup> m_colourGroup;
    QPointer<PaintViewActions> m_viewActions;
    QPointer<QWidget> m_modes;
    QPointer<QToolButton> m_actions;
    QPointer<QToolButton> m_optionsButton;
    QPointer<QFrame> m_popup;
    // The popup's identity, compared when it is destroyed: by then it is no longer a QFrame,
    // so the guarded pointer must not be read as one.
    const QObject* m_popupIdentity = nullptr;
    ActionRunner m_runAction;
    int m_rebuilds = 0;
};

} // namespace brevant
