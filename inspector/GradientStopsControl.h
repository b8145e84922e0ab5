#pragma once

#include "model/EditorModel.h"
#include "vector/GradientStops.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace brevant {

class NumericField;
using GradientStops::GradientStop;

// One gesture on the stops ramp: the stop it moves (inserted by the gesture or not)
// and the stops as they stand while it runs.
struct GradientStopRampDrag {
    QList<GradientStop> baseline; // the stops at the press, an inserted stop included
    QString id; // the stop that moves
    bool inserting = false;
    QList<GradientStop> handles; // baseline with the moved stop where it is now

    // The gesture that adds a stop at `position` (clamped to the bar), or none when the
    // stops are at their limit. `stops` is sorted and not empty.
    static std::optional<GradientStopRampDrag> insertingAt(double position, const QList<GradientStop>& stops);
    // Moves the stop by the translation since the press along a bar `width` long.
    void update(double translation, double width);
};

// The ramp's geometry, in widget units.
namespace GradientRamp {
inline constexpr double height = 48;
inline constexpr double inset = 12;
inline constexpr double barHeight = 22;
inline constexpr double markerWidth = 24;
inline constexpr double markerHeight = 30;
inline constexpr double markerTop = 17;
inline constexpr double reach = 12;
inline constexpr double dragThreshold = 2;
inline double barWidth(double rampWidth) { return std::max(rampWidth - 2 * inset, 1.0); }
} // namespace GradientRamp

// The inspector's editor of one gradient's colour stops: a ramp on which a click or drag
// on empty space adds a stop, a drag moves a marker's stop and Delete removes the
// selected one, then the selected stop's colour and position. A ramp gesture previews
// through the model's numeric scrub and ends as one undo step; the selected stop is the
// model's selectedGradientStopID. The owner hands the node again after every change.
class GradientStopsControl : public QWidget {
    Q_OBJECT
public:
    using Patch = std::function<void(const QJsonObject& values, const QString& label)>;
    GradientStopsControl(EditorModel* model, Patch patch, QWidget* parent = nullptr);
    ~GradientStopsControl() override;

    void setNode(const QJsonObject& node);
    const QJsonObject& node() const { return m_node; }

    // While a gesture runs its handles, else the node's stops.
    QList<GradientStop> shownStops() const;
    // The stop with the model's selected id, else the first shown.
    GradientStop selectedStop() const;
    bool dragging() const { return m_drag.has_value(); }

    // The ramp's input, in ramp coordinates (origin at its top left).
    std::optional<GradientStopRampDrag> press(QPointF point);
    void move(const GradientStopRampDrag& gesture, double dx);
    void finish(bool cancel);
    void removeStop(const std::optional<QString>& id);

    // The selected stop's colour (with its alpha as opacity) and position in percent.
    void setStopColour(const QColor& colour);
    void setStopPosition(double percent);

    QWidget* ramp() const { return m_ramp; }
    NumericField* positionField() const { return m_position; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void selectStop(const QString& id);
    void writeStops(const QList<GradientStop>& stops, const QString& label);
    void refresh();

    QPointer<EditorModel> m_model;
    Patch m_patch;
    QJsonObject m_node;
    std::optional<GradientStopRampDrag> m_drag;
    std::optional<QString> m_priorSelection;
    QWidget* m_ramp = nullptr;
    QPushButton* m_colour = nullptr;
    NumericField* m_position = nullptr;
};

} // namespace brevant
