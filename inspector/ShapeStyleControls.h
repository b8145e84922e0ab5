#pragma once

#include "model/EditorModel.h"

#include <QJsonObject>
#include <QList>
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

class NumericField;
class PointRadiusControl;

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
    PointRadiusControl* pointRadius() const { return m_radius; }

private:
    QPointer<EditorModel> m_model;
    QHash<QString, QPushButton*> m_buttons;
    QWidget* m_points = nullptr;
    PointRadiusControl* m_radius = nullptr;
};

// The "Point radius" field: rounds the selected anchors while the direct-selection tool
// edits a path's points, measured on the path being previewed while a radius is dragged.
// Shows nothing while no selected anchor can take a radius.
class PointRadiusControl : public QWidget {
public:
    explicit PointRadiusControl(EditorModel* model, QWidget* parent = nullptr);
    void refresh();
    NumericField* field() const { return m_field; }

private:
    void followPreview();

    QPointer<EditorModel> m_model;
    QJsonObject m_preview;
    QList<double> m_radii;
    NumericField* m_field = nullptr;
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
