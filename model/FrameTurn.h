#pragma once

#include <QJsonObject>
#include <QPointF>

namespace brevant {

// A layer carried along when its frame turns by `turn` degrees about `centre`: the box
// keeps its size, its centre turns about `centre` and its rotation grows by the turn.
struct TurnedBox {
    double x = 0;
    double y = 0;
    double rotation = 0;
};
TurnedBox turnedWithFrame(const QJsonObject& node, QPointF centre, double turn);

} // namespace brevant
