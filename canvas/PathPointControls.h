#pragma once

#include "canvas/CanvasToolbarEdge.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QMenu;
class QToolButton;

namespace brevant {

class EditorModel;

// The direct selection tool's controls in the editing context bar: the point mode
// (what a click on the path does) and the "Point Actions" menu over the selected
// anchors. A titled picker and menu on the bottom and top edges, two symbol buttons on
// the left and right edges. The actions are offered once the path editing feature has
// registered its operations.
class PathPointControls : public QWidget {
    Q_OBJECT

public:
    struct Mode {
        const char* tag;
        const char* label;
        const char* symbol;
    };
    static const Mode kModes[5];
    // The symbol of a mode; "cursorarrow" for any other text.
    static QString pointSymbol(const QString& mode);

    PathPointControls(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent = nullptr);

    // The actions for the model as it is now (the menu is filled so each time it opens).
    static void fillActions(QMenu* menu, EditorModel* model);

    QComboBox* modePicker() const { return m_picker; }
    QToolButton* modeButton() const { return m_modeButton; }
    QToolButton* actionsButton() const { return m_actions; }

private:
    void refresh();

    QPointer<EditorModel> m_model;
    CanvasToolbarEdge m_edge;
    QComboBox* m_picker = nullptr;
    QToolButton* m_modeButton = nullptr;
    QToolButton* m_actions = nullptr;
};

} // namespace brevant
