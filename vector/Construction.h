#pragma once

#include "vector/VectorPath.h"

#include <QJsonObject>
#include <QList>
#include <QPainterPath>
#include <QString>
#include <QStringView>
#include <QTransform>

#include <array>
#include <functional>
#include <optional>

namespace brevant {

// The ways of making one vector shape out of others. `unite` is the union ("union" is a
// C++ keyword). The raw value of a case is its title, which is also the undo label of
// the operation and the name of its result.
enum class Construction { first, last, unite, intersection, subtract, exclude, outline, type, grow, shrink, restore };

namespace Constructions {

// Every case, in declaration order.
inline constexpr std::array<Construction, 11> allCases{
    Construction::first,    Construction::last,    Construction::unite,   Construction::intersection,
    Construction::subtract, Construction::exclude, Construction::outline, Construction::type,
    Construction::grow,     Construction::shrink,  Construction::restore};

// "Back Shape", "Front Shape", "Union", "Intersect", "Subtract Front", "Exclude",
// "Outline Stroke", "Text to Curves", "Outset", "Inset", "Restore Source Shapes".
QString rawValue(Construction construction);
// The case of a title, exactly and case-sensitively; none for any other text.
std::optional<Construction> fromRawValue(QStringView title);
// The help text of the operation's button.
QString hint(Construction construction);
// Whether the operation combines two or more sources (the others take exactly one).
bool combines(Construction construction);

// The operation recorded on a constructed node: its "constructionOperation" as a title,
// or one of the stored names "UNION", "INTERSECT", "DIFFERENCE", "XOR", "stroke",
// "text" and "offset" (an inset when "constructionOffset" is below 0). Exact and
// case-sensitive; "builder" and every other text give none.
std::optional<Construction> stored(const QJsonObject& node);

// The Shape Builder pieces of 2 to 5 regions (each under its own fill rule): the areas
// covered by exactly one combination of them, for the masks 1, 3, 2 with two regions and
// 1, 2, 3 … 2^n − 1 otherwise (bit i for region i). A piece may be empty; fewer than 2 or
// more than 5 regions have no pieces. Results are odd-even regions.
QList<QPainterPath> pieces(const QList<QPainterPath>& regions);
inline constexpr qsizetype maximumPieceSources = 5;

// The glyph outlines of a text node in its own frame's coordinates, for `type`: the
// vector library sits below text layout, so the caller lays the text out.
using TextOutline = std::function<VectorPath::Elements(const QJsonObject& node)>;

// The node values of the path shape the operation makes of the sources (back shape
// first): exactly "kind", "name", "page", "order", "x", "y", "width", "height",
// "pathWidth", "pathHeight", "path", "fill", "fillRule" and "opacity". `distance` matters
// to grow and shrink only; `regions` selects Shape Builder pieces in place of the
// combined shape (bit k for piece k). Pure and safe on any thread. Throws BrevantError
// with a sentence the caller shows.
QJsonObject geometry(Construction construction, const QList<QJsonObject>& sources, double distance,
                     std::optional<qint64> regions, const TextOutline& textOutline = {});

// The outline of a node in page coordinates: its own outline rotated about its centre.
QPainterPath pageOutline(const QPainterPath& local, const QJsonObject& node);

} // namespace Constructions

// Carries a constructed shape's sources from the page space they had when the shape was
// made (its "constructionX", "constructionY", "pathWidth" and "pathHeight") into the
// shape's current frame: scaled to its size and rotated about its centre.
struct ConstructionPlacement {
    QTransform transform;
    double sx = 1;
    double sy = 1;

    explicit ConstructionPlacement(const QJsonObject& owner);
    // Moves the node's box ("x", "y", "width", "height") into the owner's frame; its
    // "rotation" is left alone.
    void place(QJsonObject& node) const;
};

} // namespace brevant
