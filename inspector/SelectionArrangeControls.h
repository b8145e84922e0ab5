#pragma once

#include "model/EditorModel.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace brevant {

// What the "Arrange" section of the design inspector offers for the selection: which
// of its stacking, grouping and duplicating buttons take clicks.
namespace SelectionArrange {

// A group without a component role, or a member of a group, among the targets.
bool canUngroup(const NodeTable& designTargets);

struct Enabled {
    bool section = false; // every button; the heading folds regardless
    bool group = false; // two or more design layers
    bool ungroup = false; // canUngroup
    bool component = false; // EditorModel::canMakeComponent
    friend bool operator==(const Enabled&, const Enabled&) = default;
};
Enabled enabled(EditorModel& model);

// The offset of "Duplicate Selection", in document units on both axes.
inline constexpr double duplicateOffset = 16;

} // namespace SelectionArrange

// The "Arrange" section's body: layer order, organising and duplicating, each button one
// editing operation of the model; enabled as SelectionArrange::enabled says.
class SelectionArrangeControls : public QWidget {
public:
    explicit SelectionArrangeControls(EditorModel* model, QWidget* parent = nullptr);
    // Re-reads the enabled rules (the model's changes call it).
    void refresh();
    QPushButton* button(const QString& title) const;

private:
    QPointer<EditorModel> m_model;
    QHash<QString, QPushButton*> m_buttons;
};

} // namespace brevant
