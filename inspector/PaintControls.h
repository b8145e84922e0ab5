#pragma once

#include "model/EditorModel.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QString>

namespace brevant {

// What the fill and stroke sections of the design inspector read from the shown
// document and which of their controls they show; every value is the first target's
// (the smallest id).
namespace FillControls {

// Page mode: the page paint node alone; else the shown design selection of the fill kinds.
NodeTable targets(EditorModel& model, bool page);

struct State {
    QString firstID;
    QJsonObject first;
    bool enabled = false; // some target's fill is on (absent counts as on)
    bool mixed = false; // the targets disagree about it
    bool disabled = false; // the whole section takes no input
    QString type; // "none" or a gradient type
    bool colour = false; // the colour well (a plain fill)
    bool gradientButton = false; // on-canvas gradient editing: a gradient on exactly one target
    bool gradient = false; // the stops ramp and "Position and size"
    bool angle = false; // a linear gradient
    bool mixedColours = false; // the targets' "fill" values differ
    bool fillRule = false; // every target is a path
};
State state(EditorModel& model, bool page);
// Writes the values to the page paint node, or to every editable selected design layer
// of the fill kinds, as one labelled step.
void write(EditorModel& model, bool page, const QJsonObject& values, const QString& label);

} // namespace FillControls

namespace StrokeControls {

// The kinds the design inspector's stroke section edits.
const QSet<QString>& defaultKinds();
NodeTable targets(EditorModel& model, const QSet<QString>& kinds);

struct State {
    QString firstID;
    QJsonObject first;
    bool enabled = false; // some target's width is above 0
    bool mixed = false;
    bool disabled = false;
    bool positionEnabled = false; // every target can be aligned inside or outside
    QString style; // the first target's line style
    bool capEnabled = false; // not a dotted style, whose caps are round
    QString capHelp;
    bool preview = false;
    bool pattern = false; // the custom pattern field
    bool dash = false;
    bool gap = false;
    bool offset = false;
    bool miterLimit = false; // a miter join
    bool ends = false; // some target is an open path
    double dashValue = 0; // the drawn dash and gap, as the fields show them
    double gapValue = 0;
};
State state(EditorModel& model, const QSet<QString>& kinds);

// Switches the stroke of the editable selected design layers of the kinds on or off as
// one "Toggle stroke" step, remembering and restoring widths in `previousWidths`.
void setEnabled(EditorModel& model, const QSet<QString>& kinds, bool on, QHash<QString, double>& previousWidths);

} // namespace StrokeControls
} // namespace brevant
