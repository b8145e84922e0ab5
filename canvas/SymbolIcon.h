#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace brevant {

// The picture of a symbol name ("cursorarrow", "chevron.down") from the icon set in the
// resource folder ("icons/<name>.svg"), tinted. A symbol the set lacks is drawn as the
// first letter of `fallback`, so that a button never shows nothing; without a fallback
// (menu items, which have their titles) it is no picture.
QIcon symbolIcon(const QString& name, const QColor& tint, int pointSize, const QString& fallback = {});

} // namespace brevant
