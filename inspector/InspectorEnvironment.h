#pragma once

#include <QColor>
#include <QWidget>

namespace brevant {

class EditorModel;
class InspectorSectionState;

// Values an inspector sets once on a container and every control inside reads, looked
// up through the widget's ancestors (the nearest one that set the value wins). Controls
// read them when they need them, so a control works the same wherever it is placed.
namespace InspectorEnvironment {

// The editor model that numeric fields and angle dials bracket their drags with, so one
// drag is one undo step. None outside an inspector: every step is then a plain edit.
void setScrubModel(QWidget* widget, EditorModel* model);
EditorModel* scrubModel(const QWidget* widget);

// The window's memory of which sections are open.
void setSectionState(QWidget* widget, InspectorSectionState* state);
InspectorSectionState* sectionState(const QWidget* widget);

// Numeric fields in a compact row rather than a labelled form.
void setCompact(QWidget* widget, bool compact);
bool compact(const QWidget* widget);

// Numeric fields side by side (X and Y, W and H).
void setPaired(QWidget* widget, bool paired);
bool paired(const QWidget* widget);

// Folds open and shut at once instead of animating.
void setReduceMotion(QWidget* widget, bool reduce);
bool reduceMotion(const QWidget* widget);

// The secondary foreground of titles and notes, from the widget's palette.
QColor secondary(const QWidget* widget);
// A label in the secondary colour (and the caption font when `caption`).
void makeSecondary(QWidget* label, bool caption);

// The document key a value control edits, for the component instance inspector's
// override marker.
void setComponentProperty(QWidget* control, const QString& key);
QString componentProperty(const QWidget* control);
} // namespace InspectorEnvironment
} // namespace brevant
