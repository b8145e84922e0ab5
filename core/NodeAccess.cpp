/*
 * Picks a symbol name from a node's kind and searches a node table for a drawable page. Both read
 * through the typed accessors, so a missing or wrongly typed key gives a fallback instead of an
 * error.
 */
#include "core/NodeAccess.h"

#include <cmath>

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
    // Also the answer for a missing or unknown kind.
    return QStringLiteral("rectangle");
}

bool hasUsablePage(const QJsonObject& table)
{
    for (const QJsonValue& value : table) {
        const QJsonObject node = value.toObject();
        if (text(node, u"kind") != QLatin1StringView("page") || flag(node, u"deleted"))
            continue;
        // A missing size reads as 0 and so fails the test below.
        const double width = number(node, u"width", 0), height = number(node, u"height", 0);
        if (std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)
            return true;
    }
    return false;
}

} // namespace brevant
