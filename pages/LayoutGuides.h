#pragma once

#include <QColor>
#include <QJsonObject>
#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QString>

#include <array>
#include <optional>

namespace brevant {

// The three kinds of layout guides of a page. The raw value is both the settings flag
// that shows the kind and the key of its segments in the engine's "lines".
enum class GuideKind { grid, margins, guides };

namespace GuideKinds {

// grid, margins, guides: the order of every loop over the kinds.
inline constexpr std::array<GuideKind, 3> all{GuideKind::grid, GuideKind::margins, GuideKind::guides};

// "grid", "margins", "guides".
QString rawValue(GuideKind kind);
// The kind of exactly one of those strings.
std::optional<GuideKind> fromRawValue(const QString& raw);
// The colour of the kind wherever it is drawn.
QColor colour(GuideKind kind);
// The kind's segments of an engine "lines" object as separate two-point subpaths, every
// coordinate times `scale`; entries that are not arrays of exactly four numbers are skipped.
QPainterPath path(GuideKind kind, const QJsonObject& lines, double scale);
// The same segments as lines, for drawing many at once.
QList<QLineF> segments(GuideKind kind, const QJsonObject& lines, double scale);

} // namespace GuideKinds

// The edits of a page's normalised guide settings ("layoutGuides"), each a plain function
// changing the object in place. Every edit but setShown first switches its kind on, so
// that changing a value of a hidden kind shows it. Limits are the caller's to apply.
namespace GuideEdits {

enum class Axis { columns, rows };
enum class RulerAxis { vertical, horizontal };
enum class Side { top, right, bottom, left };

// The kind's flag := shown, nothing else.
void setShown(QJsonObject& settings, GuideKind kind, bool shown);
void setGridStep(QJsonObject& settings, double step);
// Linked margins: all four sides := value; otherwise only `side`.
void setMargin(QJsonObject& settings, Side side, double value);
// Switching on sets every side to min(0.49 × the shorter page side, the current top).
void setLinked(QJsonObject& settings, bool linked, double width, double height);
void setFitMargins(QJsonObject& settings, bool fit);
// From two bands on, the gutter shrinks to at most available / count.
void setCount(QJsonObject& settings, Axis axis, int count, double available);
void setGutter(QJsonObject& settings, Axis axis, double value);
// A new ruler guide in the middle of the page, after the existing ones.
void addRuler(QJsonObject& settings, RulerAxis axis, double width, double height);
// Out-of-range indexes change nothing but the flag.
void moveRuler(QJsonObject& settings, RulerAxis axis, qsizetype index, double value);
void removeRuler(QJsonObject& settings, RulerAxis axis, qsizetype index);

} // namespace GuideEdits
} // namespace brevant
