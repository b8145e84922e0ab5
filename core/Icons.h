#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevant {

// The interface's symbol images: each symbol name the code uses ("cursorarrow",
// "square.and.arrow.up", ...) maps to one SVG file of resources/icons/ through the
// table resources/icons/symbols.json. Main thread.
namespace Icons {

// Every symbol name of the table, sorted.
QStringList symbols();
// The SVG file that draws a symbol, or none when the table has no such name.
std::optional<QString> path(const QString& symbol);
// The symbol drawn in the palette's text colour (greyed when disabled); an empty icon
// for a name without a file, so a missing mapping never stops the interface.
QIcon icon(const QString& symbol);
// The symbol drawn in one colour into a square of `pixels`, its lines `strokeWidth`
// units of the symbol's 24 wide (0 keeps the set's own 2); a null image for a name
// without a file.
QImage image(const QString& symbol, const QColor& colour, int pixels, double strokeWidth = 0);

} // namespace Icons
} // namespace brevant
