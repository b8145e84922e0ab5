#include "core/NodeAccess.h"

namespace brevant {

QString LayerItem::symbol() const
{
    const QString kind = text(values, QLatin1StringView("kind"));
    if (kind == u"text")
        return QStringLiteral("textformat");
    if (kind == u"image")
        return QStringLiteral("photo");
    if (kind == u"path")
        return QStringLiteral("point.topleft.down.to.point.bottomright.curvepath");
    if (kind == u"ellipse")
        return QStringLiteral("circle");
    if (kind == u"adjustment")
        return QStringLiteral("slider.horizontal.3");
    if (kind == u"page")
        return QStringLiteral("doc");
    return QStringLiteral("rectangle");
}

} // namespace brevant
