/*
 * Answers what the interface asks about a canvas tool from one constant table: its raw name, its
 * texts, its symbol and two flags. Lookups by tool go through describe, which uses the enum value
 * as the row index, while fromRawValue goes the other way by searching the names.
 */
#include "model/EditorTool.h"

#include <QHash>

namespace brevant::EditorTools {

namespace {

struct Description {
    const char* raw;
    const char* title;
    const char* symbol;
    const char* hint;
    bool drawing;
    bool vector;
};

const char* const kDrawHint = "Drag to draw. Hold Shift to constrain or Alt to draw from the centre.";

// Rows stand in the declaration order of EditorTool: hand has value 3 and so reads the fourth row.
// A new tool needs its row at the same position. No row sets both flags.
const Description kTools[] = {
    {"select", "Select", "cursorarrow", "Click to select. Shift-click to add to the selection.", false, false},
    {"comment", "Comment", "bubble.left", "Click the canvas to pin a comment.", false, false},
    {"direct", "Edit Path", "cursorarrow.rays", "Drag points or handles. Shift-click to select several points.", false,
     true},
    {"hand", "Pan", "hand.raised", "Drag the canvas, or hold Space with any tool.", false, false},
    {"frame", "Frame", "number", kDrawHint, true, false},
    {"text", "Text", "textformat", "Click to type or drag to size a text frame.", true, false},
    {"rect", "Rectangle", "rectangle", kDrawHint, true, false},
    {"ellipse", "Oval", "oval", kDrawHint, true, false},
    {"pen", "Pen", "pencil.tip", "Click for corners, drag for curves. Return finishes the path.", false, true},
    {"pencil", "Brush", "paintbrush.pointed", "Draw an editable vector stroke.", false, true},
    {"line", "Line", "line.diagonal", "Drag a line. Hold Shift to constrain the angle.", false, true},
    {"polygon", "Polygon", "pentagon", "Drag to draw. Use \u2191 and \u2193 to change the side count.", false, true},
    {"star", "Star", "star", "Use \u2191 and \u2193 for points, \u2190 and \u2192 for the inset.", false, true},
    {"arrow", "Arrow", "arrow.right", kDrawHint, false, true},
};
// Compares the counts alone; the order of the rows has to be kept by hand.
static_assert(std::size(kTools) == allCases.size());

const Description& describe(EditorTool tool) { return kTools[static_cast<int>(tool)]; }

} // namespace

QString rawValue(EditorTool tool) { return QString::fromLatin1(describe(tool).raw); }

// The match is exact and case-sensitive: "rect" gives the tool, "Rect" gives none.
std::optional<EditorTool> fromRawValue(QStringView raw)
{
    for (EditorTool tool : allCases)
        if (raw == QLatin1StringView(describe(tool).raw))
            return tool;
    return std::nullopt;
}

QString title(EditorTool tool) { return QString::fromUtf8(describe(tool).title); }

QString symbol(EditorTool tool) { return QString::fromUtf8(describe(tool).symbol); }

// Decoded as UTF-8, since some hints hold arrow characters that Latin-1 lacks.
QString hintText(EditorTool tool) { return QString::fromUtf8(describe(tool).hint); }

QString hint(EditorTool tool, const QString& toolbarLabel)
{
    return toolbarLabel + u'\n' + hintText(tool) + QStringLiteral("\nDouble-click to change shortcut");
}

bool isDrawing(EditorTool tool) { return describe(tool).drawing; }

bool isVectorTool(EditorTool tool) { return describe(tool).vector; }

} // namespace brevant::EditorTools
