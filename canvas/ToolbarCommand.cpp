/*
 * Describes toolbar commands and painting tools through fixed tables indexed by enum value. A
 * command is a kind plus, for drawing and painting, a tool; its id, title and default letter are
 * derived from that pair. ToolShortcuts stores overrides under the id and falls back to the
 * default letter, while label() asks it for the effective one. The two command lists are built on
 * first use and then shared.
 */
#include "canvas/ToolbarCommand.h"

#include "canvas/ToolShortcuts.h"

#include <QHash>

#include <algorithm>

namespace brevant {

namespace {

// One painting tool's fixed properties. The raw name doubles as the title and as part of the
// command id.
struct PaintDescription {
    const char* raw;
    const char* symbol;
    const char* key;
    bool brush;
    bool stroke;
    bool opacity;
};

// Rows must follow the order of PaintTool, since describe() indexes by enum value. The assertion
// below catches a missing row but not two swapped ones.
const PaintDescription kPaintTools[] = {
    {"Brush", "paintbrush.pointed", "B", true, true, true},
    {"Smudge", "hand.draw", "S", true, true, true},
    {"Eraser", "eraser", "E", true, true, true},
    {"Straight Line", "line.diagonal", "U", true, false, true},
    {"Lasso", "lasso", "L", false, false, false},
    {"Rectangle Selection", "rectangle.dashed", "M", false, false, false},
    {"Ellipse Selection", "circle.dashed", "O", false, false, false},
    {"Automatic Selection", "wand.and.stars", "W", false, false, false},
    {"Move Selection", "arrow.up.and.down.and.arrow.left.and.right", "V", false, false, false},
    {"Eyedropper", "eyedropper", "I", false, false, false},
    {"Flood Fill", "paintbrush.fill", "G", false, false, true},
    {"Gradient", "circle.lefthalf.filled", "J", false, false, true},
};
static_assert(std::size(kPaintTools) == PaintTools::allCases.size());

// Default letters of the canvas tools, in tool order; polygon, star and arrow have none.
const char* const kDrawKeys[] = {"V", "C", "A", "H", "F", "T", "R", "O", "P", "B", "L", "", "", ""};
// Checks the count only; the order of the letters must be kept by hand.
static_assert(std::size(kDrawKeys) == EditorTools::allCases.size());

const PaintDescription& describe(PaintTool tool) { return kPaintTools[static_cast<int>(tool)]; }

} // namespace

QString PaintTools::rawValue(PaintTool tool) { return QString::fromLatin1(describe(tool).raw); }

std::optional<PaintTool> PaintTools::fromRawValue(QStringView raw)
{
    // The comparison is exact and case-sensitive: "Brush" is found, "brush" is not.
    for (PaintTool tool : allCases)
        if (raw == QLatin1StringView(describe(tool).raw))
            return tool;
    return std::nullopt;
}

QString PaintTools::symbol(PaintTool tool) { return QString::fromLatin1(describe(tool).symbol); }

bool PaintTools::usesBrush(PaintTool tool) { return describe(tool).brush; }

bool PaintTools::stroke(PaintTool tool) { return describe(tool).stroke; }

bool PaintTools::usesOpacity(PaintTool tool) { return describe(tool).opacity; }

bool PaintTools::selects(PaintTool tool)
{
    // Membership comes from the selectionTools list, not from the table above, so a new selection
    // tool has to be added there too.
    return std::find(selectionTools.begin(), selectionTools.end(), tool) != selectionTools.end();
}

const QPainterPath& PaintTools::movePointer()
{
    // A four-headed arrow centred on the origin, 22 units across, traced clockwise from the top
    // tip with y pointing down. It is built once and returned by reference.
    static const QPainterPath outline = [] {
        static constexpr int points[24][2] = {{0, -11}, {4, -6},  {1, -6},  {1, -1},  {6, -1},  {6, -4},
                                              {11, 0},  {6, 4},   {6, 1},   {1, 1},   {1, 6},   {4, 6},
                                              {0, 11},  {-4, 6},  {-1, 6},  {-1, 1},  {-6, 1},  {-6, 4},
                                              {-11, 0}, {-6, -4}, {-6, -1}, {-1, -1}, {-1, -6}, {-4, -6}};
        QPainterPath path;
        path.moveTo(points[0][0], points[0][1]);
        for (int i = 1; i < 24; ++i)
            path.lineTo(points[i][0], points[i][1]);
        path.closeSubpath();
        return path;
    }();
    return outline;
}

QString ToolbarCommand::id() const
{
    // These strings are the keys of the stored shortcut table, so renaming one detaches the
    // letters users saved under it. The prefix gives "paint.Brush" and keeps painting tools apart
    // from drawing tools.
    switch (kind) {
    case Kind::draw: return EditorTools::rawValue(tool);
    case Kind::paint: return QStringLiteral("paint.") + PaintTools::rawValue(paintTool);
    case Kind::layers: return QStringLiteral("toggleLayers");
    case Kind::inspector: return QStringLiteral("toggleInspector");
    }
    return {};
}

QString ToolbarCommand::title() const
{
    switch (kind) {
    case Kind::draw: return EditorTools::title(tool);
    case Kind::paint: return PaintTools::rawValue(paintTool);
    case Kind::layers: return QStringLiteral("Layers");
    case Kind::inspector: return QStringLiteral("Inspector");
    }
    return {};
}

QString ToolbarCommand::defaultKey() const
{
    // An empty result means that the command has no default letter.
    switch (kind) {
    case Kind::draw: return QString::fromLatin1(kDrawKeys[static_cast<int>(tool)]);
    case Kind::paint: return QString::fromLatin1(describe(paintTool).key);
    case Kind::layers:
    case Kind::inspector: return {};
    }
    return {};
}

std::optional<QString> ToolbarCommand::reserved(const QString& key) const
{
    if (key == u"Z")
        return QStringLiteral("Zoom");
    if (kind == Kind::paint)
        return std::nullopt;
    if (key == u"G")
        return QStringLiteral("Gradient");
    if (key == u"I")
        return QStringLiteral("Place Image");
    return std::nullopt;
}

QString ToolbarCommand::label() const
{
    const QString key = ToolShortcuts::shared().key(*this);
    return title() + QStringLiteral(" \u00B7 ") + (key.isEmpty() ? QStringLiteral("No shortcut") : key);
}

const QList<ToolbarCommand>& ToolbarCommand::drawing()
{
    static const QList<ToolbarCommand> list = [] {
        QList<ToolbarCommand> out;
        for (EditorTool tool : EditorTools::allCases)
            out.append(draw(tool));
        // The column toggles come after the tools and share their letters, so a tool and a toggle
        // cannot both hold the same one.
        out << layers() << inspector();
        return out;
    }();
    return list;
}

const QList<ToolbarCommand>& ToolbarCommand::painting()
{
    static const QList<ToolbarCommand> list = [] {
        QList<ToolbarCommand> out;
        for (PaintTool tool : PaintTools::allCases)
            out.append(paint(tool));
        return out;
    }();
    return list;
}

size_t qHash(const ToolbarCommand& command, size_t seed)
{
    const int kind = static_cast<int>(command.kind);
    // The id tells tools of one kind apart; for the toggles the kind alone is enough.
    if (command.kind == ToolbarCommand::Kind::draw || command.kind == ToolbarCommand::Kind::paint)
        return qHashMulti(seed, kind, command.id());
    return qHashMulti(seed, kind);
}

} // namespace brevant
