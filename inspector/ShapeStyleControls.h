#pragma once

#include "model/EditorModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace brevant {

// The shape column of a single selection: the corner radius controls, then the "Path
// editing" section of a path or the "Vector" section of a plain rectangle or ellipse.
namespace ShapeStyleControls {

enum class Section { none, pathEditing, vector };

struct Column {
    bool corners = false; // some shape the corner geometry supports
    Section section = Section::none;
    friend bool operator==(const Column&, const Column&) = default;
};
Column column(EditorModel& model);

} // namespace ShapeStyleControls

// The body of the "Path editing" section: open and close the path, enter point
// editing, and with the direct-selection tool make the selected anchors smooth or
// corners. The path operations are the vector feature's; without it the buttons that
// need it stay disabled.
class PathEditingControls : public QWidget {
public:
    explicit PathEditingControls(EditorModel* model, QWidget* parent = nullptr);
    void refresh();
    QPushButton* button(const QString& title) const;
    // The point tool's mode and actions, shown with the direct-selection tool.
    QWidget* pointControls() const { return m_points; }

private:
    QPointer<EditorModel> m_model;
    QHash<QString, QPushButton*> m_buttons;
    QWidget* m_points = nullptr;
};

// The body of the "Vector" section: turns a plain rectangle or ellipse into a path and
// switches to the direct-selection tool.
class VectorConversionControls : public QWidget {
public:
    explicit VectorConversionControls(EditorModel* model, QWidget* parent = nullptr);
    QPushButton* button() const { return m_convert; }

private:
    QPointer<EditorModel> m_model;
    QPushButton* m_convert = nullptr;
};

} // namespace brevant
