#pragma once

#include "model/EditorModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace brevant {

class GradientStopsControl;
class InspectorDisclosure;
class PaintInspectorSection;

// The fill section of the design inspector: the selected shapes and text layers, or with
// `page` the current page's background. Choosing a gradient for one target, or its
// button, starts editing that gradient on the canvas.
class FillStyleControlsView : public QWidget {
public:
    FillStyleControlsView(EditorModel* model, bool page, QWidget* parent = nullptr);
    void refresh();

    PaintInspectorSection* section() const { return m_section; }
    // The controls by title ("Type", "Colour", "X", "Y", "Size", "Angle", "Rule",
    // "Position and size", "Fill rule", "Mixed colours", "Stops", "Reset Gradient Position",
    // "Edit gradient", the on-canvas editing button).
    QWidget* control(const QString& title) const { return m_controls.value(title); }

private:
    void write(const QJsonObject& values, const QString& label);

    QPointer<EditorModel> m_model;
    bool m_page = false;
    QJsonObject m_first;
    PaintInspectorSection* m_section = nullptr;
    QPushButton* m_colour = nullptr;
    QPushButton* m_editGradient = nullptr;
    QString m_firstID;
    GradientStopsControl* m_stops = nullptr;
    InspectorDisclosure* m_rule = nullptr;
    QHash<QString, QWidget*> m_controls;
};

} // namespace brevant
