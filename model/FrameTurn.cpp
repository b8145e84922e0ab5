/*
 * Turns a layer's box about a point by rotating the box's centre, then stepping back half the size
 * to get its corner.
 */
#include "model/FrameTurn.h"

#include "core/NodeAccess.h"
#include "core/NodeKeys.h"

#include <cmath>
#include <numbers>

namespace brevant {

TurnedBox turnedWithFrame(const QJsonObject& node, QPointF centre, double turn)
{
    using namespace NodeKeys;
    const double theta = turn * std::numbers::pi / 180;
    const double cosine = std::cos(theta);
    const double sine = std::sin(theta);
    const double hw = number(node, kWidth, 0) / 2;
    const double hh = number(node, kHeight, 0) / 2;
    const double dx = number(node, kX, 0) + hw - centre.x();
    const double dy = number(node, kY, 0) + hh - centre.y();
    // A 20 by 10 box at 0, 0 turned 90 degrees about 0, 0 lands at about -15, 5.
    return {centre.x() + dx * cosine - dy * sine - hw, centre.y() + dx * sine + dy * cosine - hh,
            number(node, kRotation, 0) + turn};
}

} // namespace brevant
