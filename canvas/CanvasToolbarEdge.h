#pragma once

#include <QBoxLayout>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QMenu;

namespace brevant {

class EditorModel;

// What the canvas is being used for, which decides the palette's tool settings strip.
enum class CanvasToolContext { none, page, paint, text, image, mask, pencil, points, shape };

// Derived from the model each time it is read.
CanvasToolContext canvasToolContext(const EditorModel& model);
bool showsToolbarBrushControls(const EditorModel& model);

// The screen edge a strip of the canvas tool palette sits on.
enum class CanvasToolbarEdge { bottom, top, left, right };

namespace ToolbarEdges {
inline constexpr std::array<CanvasToolbarEdge, 4> allCases{CanvasToolbarEdge::bottom, CanvasToolbarEdge::top,
                                                           CanvasToolbarEdge::left, CanvasToolbarEdge::right};
QString rawValue(CanvasToolbarEdge edge);
std::optional<CanvasToolbarEdge> fromRawValue(const QString& raw);
// "Bottom", "Top", "Left", "Right".
QString title(CanvasToolbarEdge edge);
// "rectangle.<edge>third.inset.filled".
QString symbol(CanvasToolbarEdge edge);
// Left and right: the strip runs from top to bottom.
bool vertical(CanvasToolbarEdge edge);
// The edge used on screen: right-to-left swaps left and right.
CanvasToolbarEdge placement(CanvasToolbarEdge edge, Qt::LayoutDirection direction);
} // namespace ToolbarEdges

// The user's choice of edges for the main strip ("BrevantCanvasToolbarEdge") and the
// tool settings strip ("BrevantToolSettingsEdge", "auto" follows the main strip), and
// the brush rail's style ("BrevantBrushControlStyle"). Every write goes through here so
// that the palettes move at once. Main thread.
class ToolbarPlacement : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kMainKey = "BrevantCanvasToolbarEdge";
    static constexpr const char* kSettingsKey = "BrevantToolSettingsEdge";
    static constexpr const char* kBrushStyleKey = "BrevantBrushControlStyle";

    static ToolbarPlacement& shared();

    // Bottom when unset or naming no edge.
    CanvasToolbarEdge mainEdge() const;
    void setMainEdge(CanvasToolbarEdge edge);
    // The stored text, "auto" when unset.
    QString settingsText() const;
    void setSettingsText(const QString& text);
    // None: follow the main strip ("auto" and any text that names no edge).
    std::optional<CanvasToolbarEdge> settingsEdge() const;
    // "sliders" when unset.
    QString brushControlStyle() const;
    void setBrushControlStyle(const QString& style);

Q_SIGNALS:
    void changed();
};

// Fills a menu with the position choices, each checked on the current value:
// "Toolbar Position" (the four edges) or "Tool Settings Position" ("Follow Toolbar",
// then the four edges).
void addToolbarPositionChoices(QMenu* menu);
void addSettingsPositionChoices(QMenu* menu);
// The same for a strip whose edge is `chosen` (none: the settings strip follows the
// main one); choosing stores the main edge, or the settings edge when `settings`.
void addPositionChoices(QMenu* menu, bool settings, std::optional<CanvasToolbarEdge> chosen);

// A row on the bottom and top edges, a column on the left and right edges, with the
// children centred across; a change of edge moves the same children.
class ToolStack : public QWidget {
    Q_OBJECT

public:
    ToolStack(int spacing, CanvasToolbarEdge edge, QWidget* parent = nullptr);
    CanvasToolbarEdge edge() const { return m_edge; }
    void setEdge(CanvasToolbarEdge edge);
    void addWidget(QWidget* widget);

private:
    QBoxLayout* m_layout;
    CanvasToolbarEdge m_edge;
};

} // namespace brevant
