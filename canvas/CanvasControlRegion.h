#pragma once

#include "canvas/CanvasToolbarEdge.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;

namespace brevant {

class EditorModel;

struct CanvasCursor;

// The cursor that a floating control registered for the model claims at a point of
// `from` (none over no control), and whether the point lies over the brush picker.
std::optional<CanvasCursor> controlCursor(const EditorModel& model, QPointF point, const QObject* from);
bool overBrushPicker(const EditorModel& model, QPointF point, const QObject* from);

// Makes a floating control over the canvas (a palette strip, the tool settings strip,
// the brush rail, the AI prompt) known among the model's views (ModelViews), so that the
// canvas asks controlCursor before it shows a tool cursor or starts a tool action.
// It watches its host through an event filter: over the host the arrow shows (the
// brush rail's own resize cursors over the rail), and a right-click or a Control-click
// on a strip with an edge opens the position menu; every other click reaches the
// host's own controls.
class CanvasControlRegion : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool brushRail = false;
        bool prompt = false;
        bool vertical = false;
        bool compact = false; // the brush rail's "circles" style
        std::optional<CanvasToolbarEdge> toolbarEdge; // none: no position menu
        bool settings = false; // the tool settings strip
    };

    CanvasControlRegion(EditorModel* model, QWidget* host, const Options& options);

    QWidget* host() const { return m_host; }
    const Options& options() const { return m_options; }
    // Takes the host's latest options and registers in the model's view slot of its kind:
    // the prompt, the brush rail, the tool settings strip or the palette.
    void update(const Options& options);
    // Set by the brush rail while one of its sliders is dragged.
    bool adjusting = false;

    // The position menu, built afresh (the caller owns it).
    QMenu* positionMenu() const;
    // The region registered in a view slot, if any.
    static CanvasControlRegion* of(QObject* slot);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void registerRegion();
    void watch(QWidget* widget);
    void updateCursor(QPointF point);

    QPointer<EditorModel> m_model;
    QWidget* m_host;
    Options m_options;
};

// The brush picker's region: counts as under the pointer while the picker is on screen,
// also in a window of its own.
class BrushPickerRegion : public QObject {
    Q_OBJECT

public:
    BrushPickerRegion(EditorModel* model, QWidget* host);
    QWidget* host() const { return m_host; }

    // The pencil's brush picker for the tool settings strip, made by the brush library,
    // which this folder does not link; without one the pencil shows no settings.
    using ToolbarPicker = std::function<QWidget*(EditorModel& model, CanvasToolbarEdge edge, QWidget* parent)>;
    static void setToolbarPicker(ToolbarPicker picker);
    static bool hasToolbarPicker();
    static QWidget* makeToolbarPicker(EditorModel& model, CanvasToolbarEdge edge, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<EditorModel> m_model;
    QWidget* m_host;
};

} // namespace brevant
