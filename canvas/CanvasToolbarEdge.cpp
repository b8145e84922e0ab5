/*
 * Turns the edge a tool strip sits on into stored text, menu entries, icons and a box layout, and
 * works out the editing context from the model. The text from rawValue is the common form:
 * settings, menu item data and icon names are built from it, and fromRawValue reads it back. A
 * menu choice goes to ToolbarPlacement, which stores it first and then emits changed(), so a
 * listener that reads the edge again gets the new one. ToolStack follows an edge by turning its
 * one box layout, while canvasToolContext keeps no state and asks the model each time.
 */
#include "canvas/CanvasToolbarEdge.h"

#include "canvas/SymbolIcon.h"
#include "core/NodeAccess.h"
#include "core/Settings.h"
#include "model/EditorModel.h"

#include <QActionGroup>
#include <QMenu>

namespace brevant {

QString ToolbarEdges::rawValue(CanvasToolbarEdge edge)
{
    switch (edge) {
    case CanvasToolbarEdge::bottom: return QStringLiteral("bottom");
    case CanvasToolbarEdge::top: return QStringLiteral("top");
    case CanvasToolbarEdge::left: return QStringLiteral("left");
    case CanvasToolbarEdge::right: return QStringLiteral("right");
    }
    // Reached only by a value outside the four enumerators. The switch has no default label, so a
    // compiler can warn when a new edge is added without its text.
    return {};
}

std::optional<CanvasToolbarEdge> ToolbarEdges::fromRawValue(const QString& raw)
{
    // Searches through rawValue, so the two directions cannot drift apart, but a new edge must
    // also be in allCases to be found. The match is exact: "left" gives the left edge, while
    // "Left" and "auto" give none.
    for (CanvasToolbarEdge edge : allCases)
        if (raw == rawValue(edge))
            return edge;
    return std::nullopt;
}

QString ToolbarEdges::title(CanvasToolbarEdge edge)
{
    const QString raw = rawValue(edge);
    return raw.left(1).toUpper() + raw.mid(1);
}

QString ToolbarEdges::symbol(CanvasToolbarEdge edge)
{
    return QStringLiteral("rectangle.") + rawValue(edge) + QStringLiteral("third.inset.filled");
}

bool ToolbarEdges::vertical(CanvasToolbarEdge edge)
{
    return edge == CanvasToolbarEdge::left || edge == CanvasToolbarEdge::right;
}

// Its own inverse for a given direction: under right-to-left, left becomes right and right becomes
// left again. Top and bottom pass through unchanged.
CanvasToolbarEdge ToolbarEdges::placement(CanvasToolbarEdge edge, Qt::LayoutDirection direction)
{
    if (direction != Qt::RightToLeft)
        return edge;
    if (edge == CanvasToolbarEdge::left)
        return CanvasToolbarEdge::right;
    if (edge == CanvasToolbarEdge::right)
        return CanvasToolbarEdge::left;
    return edge;
}

// Settings ------------------------------------------------------------------------------

namespace {

QString storedText(const char* key, const QString& fallback)
{
    // Anything that is not a JSON string, such as a number, gives the fallback. A stored string is
    // returned as it is, so callers that need an edge still have to parse it.
    const QJsonValue stored = Settings::value(QString::fromLatin1(key));
    return stored.isString() ? stored.toString() : fallback;
}

} // namespace

ToolbarPlacement& ToolbarPlacement::shared()
{
    // Made on first use and never deleted, so it is still there for code that runs during static
    // destruction.
    static ToolbarPlacement* instance = new ToolbarPlacement;
    return *instance;
}

CanvasToolbarEdge ToolbarPlacement::mainEdge() const
{
    // Two cases end at bottom: nothing stored gives an empty text, and a stored text that names no
    // edge fails to parse.
    return ToolbarEdges::fromRawValue(storedText(kMainKey, {})).value_or(CanvasToolbarEdge::bottom);
}

void ToolbarPlacement::setMainEdge(CanvasToolbarEdge edge)
{
    // Stored before the signal goes out, as listeners read the edge back through mainEdge().
    Settings::setValue(QString::fromLatin1(kMainKey), ToolbarEdges::rawValue(edge));
    Q_EMIT changed();
}

QString ToolbarPlacement::settingsText() const { return storedText(kSettingsKey, QStringLiteral("auto")); }

void ToolbarPlacement::setSettingsText(const QString& text)
{
    Settings::setValue(QString::fromLatin1(kSettingsKey), text);
    Q_EMIT changed();
}

std::optional<CanvasToolbarEdge> ToolbarPlacement::settingsEdge() const
{
    // "auto" needs no case of its own: it names no edge, so it parses to none, which means
    // following the main strip.
    return ToolbarEdges::fromRawValue(settingsText());
}

QString ToolbarPlacement::brushControlStyle() const { return storedText(kBrushStyleKey, QStringLiteral("sliders")); }

void ToolbarPlacement::setBrushControlStyle(const QString& style)
{
    Settings::setValue(QString::fromLatin1(kBrushStyleKey), style);
    Q_EMIT changed();
}

// Position menus --------------------------------------------------------------------------

void addPositionChoices(QMenu* menu, bool settings, std::optional<CanvasToolbarEdge> chosen)
{
    menu->addSection(settings ? QStringLiteral("Tool Settings Position") : QStringLiteral("Toolbar Position"));
    // An action group is exclusive by default, so checking one position clears the others.
    auto* group = new QActionGroup(menu);
    const auto choice = [&](const QString& title, const QString& value, bool on) {
        QAction* action = menu->addAction(title);
        action->setData(value);
        action->setCheckable(true);
        action->setChecked(on);
        action->setActionGroup(group);
        // Captures by value, because the action fires after this function and its locals are gone.
        // With the menu as context object the connection ends with the menu.
        QObject::connect(action, &QAction::triggered, menu, [settings, value] {
            ToolbarPlacement& placement = ToolbarPlacement::shared();
            // The text is parsed again on the way in, so only a real edge is stored, or "auto" for
            // the settings strip; the main strip has nothing to follow.
            const std::optional<CanvasToolbarEdge> edge = ToolbarEdges::fromRawValue(value);
            if (settings && (edge || value == u"auto"))
                placement.setSettingsText(value);
            else if (!settings && edge)
                placement.setMainEdge(*edge);
        });
        return action;
    };
    if (settings)
        choice(QStringLiteral("Follow Toolbar"), QStringLiteral("auto"), !chosen);
    for (CanvasToolbarEdge edge : ToolbarEdges::allCases)
        choice(ToolbarEdges::title(edge), ToolbarEdges::rawValue(edge), chosen == edge)
            ->setIcon(symbolIcon(ToolbarEdges::symbol(edge), menu->palette().color(QPalette::WindowText), 14));
}

void addToolbarPositionChoices(QMenu* menu) { addPositionChoices(menu, false, ToolbarPlacement::shared().mainEdge()); }

void addSettingsPositionChoices(QMenu* menu)
{
    addPositionChoices(menu, true, ToolbarPlacement::shared().settingsEdge());
}

// ToolStack -------------------------------------------------------------------------------

ToolStack::ToolStack(int spacing, CanvasToolbarEdge edge, QWidget* parent)
    : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)), m_edge(edge)
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    setEdge(edge);
}

void ToolStack::setEdge(CanvasToolbarEdge edge)
{
    m_edge = edge;
    const bool vertical = ToolbarEdges::vertical(edge);
    m_layout->setDirection(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Each layout item carries its own alignment across the strip, so a turn from row to column
    // has to change all the children already added, not just the direction.
    for (int i = 0; i < m_layout->count(); ++i)
        m_layout->itemAt(i)->setAlignment(vertical ? Qt::AlignHCenter : Qt::AlignVCenter);
}

void ToolStack::addWidget(QWidget* widget)
{
    m_layout->addWidget(widget, 0, ToolbarEdges::vertical(m_edge) ? Qt::AlignHCenter : Qt::AlignVCenter);
}

// The editing context -------------------------------------------------------------------

CanvasToolContext canvasToolContext(const EditorModel& model)
{
    // The order decides: an open raster session, then text, image or mask editing, win over
    // whatever tool is current. With text open under the pencil the context is text, not pencil.
    if (model.pixelEditor())
        return CanvasToolContext::paint;
    if (model.editingTextID())
        return CanvasToolContext::text;
    if (model.editingImageID())
        return CanvasToolContext::image;
    if (model.editingMaskID())
        return CanvasToolContext::mask;
    switch (model.tool()) {
    case EditorTool::pencil: return CanvasToolContext::pencil;
    case EditorTool::direct: return CanvasToolContext::points;
    case EditorTool::star:
    case EditorTool::polygon: return CanvasToolContext::shape;
    // The select tool alone goes on to the page test below; the other tools have returned by then.
    case EditorTool::select: break;
    default: return CanvasToolContext::none;
    }
    // Page settings need the current page itself to be selected and open to change: not read-only,
    // not locked, not showing the original, and not an image document.
    const bool wholePage = model.selectedPageID() && *model.selectedPageID() == model.pageID() && !model.readOnly()
                           && !flag(model.page(), QLatin1StringView("locked")) && !model.previewOriginal()
                           && !model.isImageDocument();
    return wholePage ? CanvasToolContext::page : CanvasToolContext::none;
}

bool showsToolbarBrushControls(const EditorModel& model)
{
    // The raster session keeps its tool to itself; its brush controls are its own.
    if (model.pixelEditor())
        return false;
    return canvasToolContext(model) == CanvasToolContext::pencil;
}

} // namespace brevant
