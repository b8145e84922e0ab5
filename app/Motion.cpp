#include "app/Motion.h"

#include "core/Settings.h"

#include <QPointF>

namespace brevant {

namespace {
const QString kReduceMotion = QStringLiteral("BrevantReduceMotion");
}

bool reduceMotion() { return Settings::boolean(kReduceMotion).value_or(false); }

void setReduceMotion(bool reduce) { Settings::setValue(kReduceMotion, reduce); }

QEasingCurve columnCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.22, 0.8), QPointF(0.25, 1.0), QPointF(1, 1));
    return curve;
}

} // namespace brevant
