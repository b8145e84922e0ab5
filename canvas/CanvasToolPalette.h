#pragma once

#include "canvas/CanvasToolbarEdge.h"
#include "canvas/OncePerTurn.h"
#include "canvas/PaletteLayout.h"

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <functional>
#include <optional>

class QScrollArea;

namespace brevant {

class CanvasControlRegion;
class CanvasInsertMenu;
class DrawingTools;
class EditingContextBar;
class EditorModel;

// One strip of the canvas tool palette on a glass panel: the main strip holds the
// drawing tools and the insert menu, the tool settings strip the editing context bar.
// Content longer than the strip may be scrolls along it.
class CanvasStrip : public QFrame {
    Q_OBJECT

public:
    CanvasStrip(EditorModel* model, CanvasToolbarEdge edge, bool settings, QWidget* parent = nullptr);

    CanvasToolbarEdge edge() const { return m_edge; }
    void setEdge(CanvasToolbarEdge edge);
    bool settings() const { return m_settings; }
    // Its size for a proposal along its axis: the natural size, no longer than proposed.
    QSizeF measure(std::optional<double> width, std::optional<double> height) const;
    QSize sizeHint() const override;

    DrawingTools* drawingTools() const { return m_tools; }
    CanvasInsertMenu* insertMenu() const { return m_insert; }
    EditingContextBar* contextBar() const { return m_bar; }
    CanvasControlRegion* region() const { return m_region; }

    // The paint toolbar, made by the raster folder above this one: while the model has a
    // raster session it takes the place of the drawing tools and the context bar. The factory
    // returns none for a session it does not draw.
    using RasterControls =
        std::function<QWidget*(EditorModel& model, CanvasToolbarEdge edge, bool settings, QWidget* parent)>;
    static void setRasterControls(RasterControls factory);
    static bool hasRasterControls();
    QWidget* rasterControls() const { return m_raster; }

Q_SIGNALS:
    void contentResized();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A press on the panel between its controls stays with the panel: no tool acts
    // through it on the canvas below.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void applyEdge();
    // Shows the paint toolbar for the model's raster session, or the ordinary content.
    void syncRasterControls(bool force);

    QPointer<EditorModel> m_model;
    CanvasToolbarEdge m_edge;
    bool m_settings;
    QScrollArea* m_scroll;
    ToolStack* m_content;
    DrawingTools* m_tools = nullptr;
    CanvasInsertMenu* m_insert = nullptr;
    EditingContextBar* m_bar = nullptr;
    CanvasControlRegion* m_region = nullptr;
    QPointer<QWidget> m_raster;
    const void* m_rasterSession = nullptr;
};

// The floating tool palette over the canvas: the strips as children of the canvas
// widget, placed by PaletteLayout on the edges the user chose (mirrored for
// right-to-left), the tool settings strip only in the editing contexts that have
// settings, nothing while the interface is hidden. It also gives the canvas its tool
// letters.
class CanvasToolsOverlay : public QObject {
    Q_OBJECT

public:
    CanvasToolsOverlay(EditorModel* model, QWidget* canvas);
    ~CanvasToolsOverlay() override;

    CanvasStrip* mainStrip() const { return m_main; }
    CanvasStrip* settingsStrip() const { return m_settings; }
    // Places the strips now (changes of the model, the settings and the canvas size do
    // so once per event-loop turn).
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRelayout();

    QPointer<EditorModel> m_model;
    QWidget* m_canvas;
    CanvasStrip* m_main;
    CanvasStrip* m_settings;
    OncePerTurn m_relayoutSoon{this, [this] { relayout(); }};
};

// The canvas's letter keys: a key press without Ctrl, Alt or Meta that is "i" or a
// letter of the drawing tools goes to useToolShortcut and no further.
void installToolShortcutKeys(QWidget* canvas, EditorModel* model);

} // namespace brevant
