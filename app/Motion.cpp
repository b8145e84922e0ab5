/*
 * Decides whether the application should avoid animation, its own stored setting taking precedence
 * over the desktop's, and supplies the easing curve of the editor's columns.
 */
#include "app/Motion.h"

#include "core/Settings.h"

#include <QPointF>

#include <gio/gio.h>

namespace brevant {

namespace {
const QString kReduceMotion = QStringLiteral("BrevantReduceMotion");

// The desktop's "enable-animations" (GNOME interface settings), read once; a desktop
// without that setting animates.
bool desktopReducesMotion()
{
    // Evaluated on the first call only, so a later change on the desktop has no effect until the
    // next start.
    static const bool reduce = [] {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source)
            return false;
        // GSettings aborts the process for a missing schema or key, so both are looked up before
        // the value is read.
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
        if (!schema)
            return false;
        const bool known = g_settings_schema_has_key(schema, "enable-animations");
        g_settings_schema_unref(schema);
        if (!known)
            return false;
        GSettings* settings = g_settings_new("org.gnome.desktop.interface");
        const bool animates = g_settings_get_boolean(settings, "enable-animations");
        g_object_unref(settings);
        return !animates;
    }();
    return reduce;
}
} // namespace

bool reduceMotion() { return Settings::boolean(kReduceMotion).value_or(desktopReducesMotion()); }

void setReduceMotion(bool reduce) { Settings::setValue(kReduceMotion, reduce); }

QEasingCurve columnCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve starts at (0, 0) implicitly; the last point, (1, 1), ends it.
    curve.addCubicBezierSegment(QPointF(0.22, 0.8), QPointF(0.25, 1.0), QPointF(1, 1));
    return curve;
}

} // namespace brevant
