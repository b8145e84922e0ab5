#pragma once

#include "model/EditorModel.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QCheckBox;

namespace brevant {

class InspectorSection;
class NumericField;

// What the "Corners" section shows for the selected rectangles, frames and images, with
// the corner keys being previewed (node id to values) laid over their nodes.
namespace CornerRadius {
struct Summary {
    bool any = false; // some target takes corner radii
    bool independent = false; // some target has four independent radii
    double limit = 0.001; // the sliders' upper end: half the smallest side
};
Summary summary(EditorModel& model);
// The requested radius of a corner (corner 0 without one) of the target whose id sorts
// first; 0 without targets.
double value(EditorModel& model, const NodeValues& preview, std::optional<int> corner);
// The targets disagree on the corner's radius; never while a preview is held.
bool mixed(EditorModel& model, const NodeValues& preview, std::optional<int> corner);
} // namespace CornerRadius

// The "Corners" section: one radius for all corners or four independent ones, for every
// selected shape that takes corner radii, following a running drag or scrub.
class CornerRadiusControls : public QWidget {
public:
    explicit CornerRadiusControls(EditorModel* model, QWidget* parent = nullptr);
    void refresh();
    InspectorSection* section() const { return m_section; }
    QCheckBox* independentSwitch() const { return m_independent; }

private:
    void followPreview();
    // The fields of the current mode and slider limit, made again when either changes.
    void showFields(bool independent, double limit);

    QPointer<EditorModel> m_model;
    NodeValues m_preview;
    InspectorSection* m_section = nullptr;
    QCheckBox* m_independent = nullptr;
    QWidget* m_fields = nullptr;
    QList<NumericField*> m_shown;
    QList<QWidget*> m_wrappers; // the fields' component gutters, which own them
    std::optional<std::pair<bool, double>> m_made;
};

} // namespace brevant
