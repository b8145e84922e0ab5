#pragma once

#include <QMetaType>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace brevant {

// The canvas tools. The raw value of each tool is its case name.
enum class EditorTool {
    select,
    comment,
    direct,
    hand,
    frame,
    text,
    rect,
    ellipse,
    pen,
    pencil,
    line,
    polygon,
    star,
    arrow
};

namespace EditorTools {

// Every tool, in declaration order.
inline constexpr std::array<EditorTool, 14> allCases{
    EditorTool::select, EditorTool::comment, EditorTool::direct,  EditorTool::hand, EditorTool::frame,
    EditorTool::text,   EditorTool::rect,    EditorTool::ellipse, EditorTool::pen,  EditorTool::pencil,
    EditorTool::line,   EditorTool::polygon, EditorTool::star,    EditorTool::arrow};

QString rawValue(EditorTool tool);
// None for any string that is not one of the raw values.
std::optional<EditorTool> fromRawValue(QStringView raw);

QString title(EditorTool tool);
// The symbol image name of the tool's button.
QString symbol(EditorTool tool);
// The hint text of the tool alone.
QString hintText(EditorTool tool);
// The full tooltip: the toolbar label of the command that draws with the tool (its title,
// " · " and its shortcut), the hint text and the note on changing the shortcut.
QString hint(EditorTool tool, const QString& toolbarLabel);

bool isDrawing(EditorTool tool);
bool isVectorTool(EditorTool tool);

} // namespace EditorTools

inline size_t qHash(EditorTool tool, size_t seed = 0) { return qHash(EditorTools::rawValue(tool), seed); }

} // namespace brevant

Q_DECLARE_METATYPE(brevant::EditorTool)
