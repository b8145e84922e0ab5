#pragma once

#include "model/EditorTool.h"

#include <QList>
#include <QPainterPath>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace brevant {

// The raster tools. The raw value of each is its display title ("Brush", "Flood Fill").
enum class PaintTool { paint, smudge, erase, line, lasso, rectangle, ellipse, wand, move, sample, bucket, gradient };

namespace PaintTools {
inline constexpr std::array<PaintTool, 12> allCases{
    PaintTool::paint,   PaintTool::smudge, PaintTool::erase, PaintTool::line,   PaintTool::lasso,  PaintTool::rectangle,
    PaintTool::ellipse, PaintTool::wand,   PaintTool::move,  PaintTool::sample, PaintTool::bucket, PaintTool::gradient};
QString rawValue(PaintTool tool);
std::optional<PaintTool> fromRawValue(QStringView raw);
QString symbol(PaintTool tool);
// The brush paints with it: brush, smudge, eraser and straight line.
bool usesBrush(PaintTool tool);
// Pointer input is a freehand stroke painted dab by dab: brush, smudge and eraser. The
// straight line paints one stroke on release instead.
bool stroke(PaintTool tool);
// The tool's options show an opacity amount: the brush tools, flood fill and gradient.
bool usesOpacity(PaintTool tool);
// One of selectionTools.
bool selects(PaintTool tool);
inline constexpr std::array<PaintTool, 4> selectionTools{PaintTool::lasso, PaintTool::rectangle, PaintTool::ellipse,
                                                         PaintTool::wand};
inline constexpr std::array<PaintTool, 4> colourTools{PaintTool::sample, PaintTool::bucket, PaintTool::gradient,
                                                      PaintTool::line};
// The outline of the move cursor: a closed four-way arrow centred on the origin, reaching
// 11 units each way.
const QPainterPath& movePointer();
} // namespace PaintTools

// Anything that sits in a tool palette or a toolbar button with a one-letter shortcut.
struct ToolbarCommand {
    enum class Kind { draw, paint, layers, inspector };
    Kind kind = Kind::draw;
    EditorTool tool = EditorTool::select; // draw only
    PaintTool paintTool = PaintTool::paint; // paint only

    static ToolbarCommand draw(EditorTool tool) { return {Kind::draw, tool, PaintTool::paint}; }
    static ToolbarCommand paint(PaintTool tool) { return {Kind::paint, EditorTool::select, tool}; }
    static ToolbarCommand layers() { return {Kind::layers, EditorTool::select, PaintTool::paint}; }
    static ToolbarCommand inspector() { return {Kind::inspector, EditorTool::select, PaintTool::paint}; }

    // The key of the user's letter in the stored table: the tool's raw value, "paint."
    // and the raster tool's title, "toggleLayers" or "toggleInspector".
    QString id() const;
    QString title() const;
    // Empty for a command without a default letter.
    QString defaultKey() const;
    // What holds `key` when this command may not take it ("Zoom", "Gradient", "Place
    // Image"); exact comparison, callers pass upper-case letters.
    std::optional<QString> reserved(const QString& key) const;
    // The help label: the title, " · " and the current letter, or "No shortcut".
    QString label() const;

    // The two letter spaces: the fourteen canvas tools then the two toggles, and the
    // twelve raster tools.
    static const QList<ToolbarCommand>& drawing();
    static const QList<ToolbarCommand>& painting();
    // The letter space this command belongs to.
    const QList<ToolbarCommand>& letterSpace() const { return kind == Kind::paint ? painting() : drawing(); }

    friend bool operator==(const ToolbarCommand& a, const ToolbarCommand& b)
    {
        return a.kind == b.kind && (a.kind != Kind::draw || a.tool == b.tool)
               && (a.kind != Kind::paint || a.paintTool == b.paintTool);
    }
};

size_t qHash(const ToolbarCommand& command, size_t seed = 0);

} // namespace brevant
