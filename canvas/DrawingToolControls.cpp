/*
 * Builds the toolbar's tool groups, each a main button with an optional chevron menu, and keeps
 * them in step with the active tool. DrawingTools reads the model: a click or menu pick sets the
 * model's tool, then refresh() compares a key of the visible state and rebuilds the buttons and
 * menus if it differs. PaintToolGroup holds no model; it reports picks through a callback and
 * waits for its owner to call refresh(). Menus have no parent widget and the base group holds them
 * weakly, so DrawingTools and PaintToolGroup delete them.
 */
#include "canvas/DrawingToolControls.h"

#include "canvas/EditorLayout.h"
#include "canvas/SymbolIcon.h"
#include "canvas/ToolShortcuts.h"
#include "model/EditorModel.h"

#include <QBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace brevant {

namespace {

constexpr int kButtonHeight = 34;
constexpr int kMenuGap = 6;

// The palette answers for the widget's current state, so a disabled widget gets the disabled
// colour.
QColor labelColour(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

} // namespace

void ShortcutToolButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click has already chosen the tool.
    if (event->button() == Qt::LeftButton && isEnabled() && command) {
        // The event is not passed on, because the default handling treats a double-click as
        // another press and the button would be clicked twice.
        shortcutEditor = showShortcutEditor(*command, this);
        event->accept();
        return;
    }
    QToolButton::mouseDoubleClickEvent(event);
}

// A group ---------------------------------------------------------------------------------

namespace {

// The chevron acts on mouse-down, without waiting for the release.
class Indicator : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // The base class never sees a left press, so the button does not go down and clicked() is
    // emitted once, here.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && isEnabled()) {
            Q_EMIT clicked();
            event->accept();
            return;
        }
        QToolButton::mousePressEvent(event);
    }
    // With no press on record the base class would ignore the release and let it travel on to the
    // group.
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

DrawingToolGroup::DrawingToolGroup(const std::optional<QString>& menuTitle, QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_primary(new ShortcutToolButton(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setAttribute(Qt::WA_Hover);
    m_primary->setAutoRaise(true);
    m_primary->setCheckable(true);
    m_primary->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_primary->setIconSize(QSize(16, 16));
    m_primary->setFixedSize(menuTitle ? 32 : 36, kButtonHeight);
    m_primary->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_layout->addWidget(m_primary, 0, Qt::AlignVCenter);
    // Without a title m_disclosure stays null, which the other methods take to mean a group with a
    // single tool.
    if (menuTitle) {
        m_disclosure = new Indicator(this);
        m_disclosure->setAutoRaise(true);
        m_disclosure->setFixedSize(18, kButtonHeight);
        m_disclosure->setIconSize(QSize(10, 10));
        m_disclosure->setAccessibleName(*menuTitle);
        m_disclosure->setToolTip(*menuTitle);
        m_disclosure->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        connect(m_disclosure, &QToolButton::clicked, this, &DrawingToolGroup::showVariants);
        m_layout->addWidget(m_disclosure, 0, Qt::AlignVCenter);
    }
    connect(m_primary, &QToolButton::toggled, this, &DrawingToolGroup::updateAppearance);
    updateAppearance();
}

// Balances the chevron so that the main button stays centred in a vertical toolbar: 16 margin + 24
// button + 16 chevron = 56.
int DrawingToolGroup::margin() const { return m_disclosure && ToolbarEdges::vertical(m_edge) ? 16 : 0; }

void DrawingToolGroup::setEdge(CanvasToolbarEdge edge)
{
    const bool wasVertical = ToolbarEdges::vertical(m_edge);
    m_edge = edge;
    // The new edge is already stored, which is enough for a move from left to right or top to
    // bottom: only the menu's side differs, and variantMenuPosition() reads that when the menu
    // opens.
    if (!m_disclosure || wasVertical == ToolbarEdges::vertical(edge))
        return;
    const bool vertical = ToolbarEdges::vertical(edge);
    m_primary->setFixedWidth(vertical ? 24 : 32);
    m_disclosure->setFixedWidth(vertical ? 16 : 18);
    // The margin sits on the leading side, which the layout mirrors for right-to-left.
    m_layout->setContentsMargins(margin(), 0, 0, 0);
    updateGeometry();
}

// QRect::right() and bottom() name the last pixel inside, hence the + 1. A group 56 wide on the
// left edge opens its menu at x = 55 + 1 + 6 = 62; on the right edge a menu 120 wide opens at x =
// -126.
QPoint DrawingToolGroup::variantMenuPosition(QSize menuSize) const
{
    const QRect bounds = rect();
    int x = bounds.left();
    int y = bounds.top();
    switch (m_edge) {
    case CanvasToolbarEdge::right: x = bounds.left() - menuSize.width() - kMenuGap; break;
    case CanvasToolbarEdge::left: x = bounds.right() + 1 + kMenuGap; break;
    case CanvasToolbarEdge::top: y = bounds.bottom() + 1 + kMenuGap; break;
    case CanvasToolbarEdge::bottom: y = bounds.top() - kMenuGap - menuSize.height(); break;
    }
    return QPoint(x, y);
}

void DrawingToolGroup::showVariants()
{
    // Null for a group without a menu, and again once the menu has been deleted.
    if (!m_menu)
        return;
    m_menu->popup(mapToGlobal(variantMenuPosition(m_menu->sizeHint())));
}

// Redraws the chevron icon only when the tint changes, so hovering costs just a repaint. m_tint
// starts invalid, which makes the first call draw it. The main button's icon is set elsewhere, by
// DrawingTools::rebuild() or PaintToolGroup::refresh().
void DrawingToolGroup::updateAppearance()
{
    const bool on = m_primary->isChecked();
    const QColor tint = on ? QColor(Qt::white) : labelColour(this);
    if (tint != m_tint) {
        m_tint = tint;
        if (m_disclosure) {
            QColor chevron = tint;
            chevron.setAlphaF(on ? 1.0 : 0.72);
            m_disclosure->setIcon(symbolIcon(QStringLiteral("chevron.down"), chevron, 10, QStringLiteral("v")));
        }
    }
    update();
}

void DrawingToolGroup::paintEvent(QPaintEvent*)
{
    QColor fill;
    // The checked fill wins over the hover fill, and a disabled group shows no hover.
    if (m_primary->isChecked())
        fill = palette().color(QPalette::Highlight);
    else if (m_hovered && m_primary->isEnabled()) {
        fill = labelColour(this);
        fill.setAlphaF(0.08);
    } else
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Leaves the leading margin unpainted: a group 56 wide is filled from 16 to 56 left to right,
    // and from 0 to 40 right to left.
    shape.addRoundedRect(QRectF(rect()).adjusted(margin() && layoutDirection() == Qt::LeftToRight ? margin() : 0, 0,
                                                 margin() && layoutDirection() == Qt::RightToLeft ? -margin() : 0, 0),
                         9, 9);
    painter.fillPath(shape, fill);
}

void DrawingToolGroup::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    updateAppearance();
    QWidget::enterEvent(event);
}

void DrawingToolGroup::leaveEvent(QEvent* event)
{
    m_hovered = false;
    updateAppearance();
    QWidget::leaveEvent(event);
}

void DrawingToolGroup::mousePressEvent(QMouseEvent* event)
{
    // On a side edge the margin beside a group with a chevron belongs to its button.
    const int x = int(event->position().x());
    if (event->button() == Qt::LeftButton && margin() > 0 && m_primary->isEnabled()
        && (x < m_layout->contentsMargins().left() || x > width() - m_layout->contentsMargins().right())) {
        // click() toggles the button and emits clicked(), so the press takes the same path as one
        // on the button itself.
        m_primary->click();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DrawingToolGroup::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        // An invalid tint cannot match the next one, so updateAppearance() has to redraw the
        // chevron in the new colours.
        m_tint = QColor();
        updateAppearance();
    }
    QWidget::changeEvent(event);
}

// The design tools --------------------------------------------------------------------------

DrawingTools::DrawingTools(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent)
    : QWidget(parent), m_model(model), m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)), m_edge(edge)
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(3);
    setAccessibleName(QStringLiteral("Drawing tools"));
    const EditorLayout& layout = EditorLayout::shared();
    // Groups are appended in layout order, and the rest of the class relies on m_groups and the
    // layout's tools sharing one index.
    for (int i = 0; i < layout.tools.size(); ++i) {
        const EditorLayout::ToolGroup& group = layout.tools.at(i);
        std::optional<QString> title;
        if (group.variants.size() > 1)
            title = QStringLiteral("Choose ") + group.title;
        auto* control = new DrawingToolGroup(title, this);
        connect(control->primary(), &QToolButton::clicked, this, [this, i] { selectTool(i); });
        m_groups.append(control);
        m_layout->addWidget(control);
    }
    setEdge(edge);
    if (model)
        connect(model, &EditorModel::willChange, this, [this] { m_refreshSoon.request(); });
    connect(&ToolShortcuts::shared(), &ToolShortcuts::overridesChanged, this, [this] { m_refreshSoon.request(); });
    // Called directly so that the buttons have their icons and states at once, not a turn later.
    refresh();
}

// The groups are still alive here, since QWidget deletes its children after this body has run. A
// group without a menu gives null, which delete accepts.
DrawingTools::~DrawingTools()
{
    for (DrawingToolGroup* group : std::as_const(m_groups))
        delete group->variantMenu();
}

// Alignment is set across the direction of the row, so groups of different widths stay centred in
// a column.
void DrawingTools::setEdge(CanvasToolbarEdge edge)
{
    m_edge = edge;
    const bool vertical = ToolbarEdges::vertical(edge);
    m_layout->setDirection(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    for (DrawingToolGroup* group : std::as_const(m_groups)) {
        group->setEdge(edge);
        m_layout->setAlignment(group, vertical ? Qt::AlignHCenter : Qt::AlignVCenter);
    }
    updateGeometry();
}

// The shape and path groups stand for the tool last used from them, any other group for its first
// variant. The index must be in range, and that first variant must name a known tool.
EditorTool DrawingTools::currentTool(int index) const
{
    const EditorLayout::ToolGroup& group = EditorLayout::shared().tools.at(index);
    if (group.id == u"shape")
        return m_shape;
    if (group.id == u"path")
        return m_path;
    return *EditorTools::fromRawValue(group.variants.first());
}

void DrawingTools::refresh()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    const EditorTool tool = model->tool();
    // The remembered tools are updated before the key is made, because the key includes them.
    if (isShape(tool))
        m_shape = tool;
    if (EditorLayout::shared().variants(QStringLiteral("path")).contains(tool))
        m_path = tool;
    const auto yes = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    const bool canComment = model->comments() && model->comments()->canComment();
    const QString key = QStringList{yes(canComment), EditorTools::rawValue(tool), yes(model->readOnly()),
                                    EditorTools::rawValue(m_shape), EditorTools::rawValue(m_path)}
                            .join(u'|');
    const QHash<QString, QString>& keys = ToolShortcuts::shared().overrides();
    // m_presentation starts empty and a key never is, so the first refresh always rebuilds.
    if (key == m_presentation && keys == m_lastKeys)
        return;
    m_presentation = key;
    m_lastKeys = keys;
    rebuild();
}

// Needs a live model, which refresh() has checked.
void DrawingTools::rebuild()
{
    ++m_rebuilds;
    EditorModel* model = m_model.data();
    const EditorLayout& layout = EditorLayout::shared();
    for (int i = 0; i < m_groups.size(); ++i) {
        DrawingToolGroup* group = m_groups.at(i);
        const EditorTool tool = currentTool(i);
        ShortcutToolButton* button = group->primary();
        const bool on = tool == model->tool();
        button->setIcon(symbolIcon(EditorTools::symbol(tool), on ? QColor(Qt::white) : labelColour(group), 16,
                                   EditorTools::title(tool)));
        button->setAccessibleName(EditorTools::title(tool));
        button->command = ToolbarCommand::draw(tool);
        button->setToolTip(EditorTools::hint(tool, ToolbarCommand::draw(tool).label()));
        button->setEnabled(model->canUseTool(tool));
        {
            // Keeps toggled() from running updateAppearance() here; the call at the end of the
            // loop does it once the menu is in place as well.
            const QSignalBlocker quiet(button);
            button->setChecked(on);
        }
        if (QToolButton* chevron = group->disclosure()) {
            chevron->setEnabled(button->isEnabled());
            // The old menu may be the one whose item started this rebuild.
            if (QMenu* old = group->variantMenu())
                old->deleteLater();
            group->setVariantMenu(menu(layout.variants(layout.tools.at(i).id)));
        }
        group->updateAppearance();
    }
}

// The menu is made without a parent, so it lives until the next rebuild() or the destructor
// deletes it.
QMenu* DrawingTools::menu(const QList<EditorTool>& tools)
{
    auto* menu = new QMenu;
    const bool readOnly = m_model->readOnly();
    for (EditorTool tool : tools) {
        QAction* item =
            menu->addAction(symbolIcon(EditorTools::symbol(tool), labelColour(this), 14), EditorTools::title(tool));
        const QString letter = ToolShortcuts::shared().key(ToolbarCommand::draw(tool));
        if (!letter.isEmpty()) {
            item->setShortcut(QKeySequence(letter.toLower()));
            // Limits the shortcut to the menu's own focus, so the letter is shown beside the item
            // without also acting across the window.
            item->setShortcutContext(Qt::WidgetShortcut);
        }
        item->setData(EditorTools::rawValue(tool));
        item->setCheckable(true);
        item->setChecked(tool == m_model->tool());
        item->setEnabled(!readOnly);
        item->setToolTip(EditorTools::hint(tool, ToolbarCommand::draw(tool).label()));
        const QString raw = EditorTools::rawValue(tool);
        // Captures the raw value alone, so the handler does not depend on the menu or the item it
        // came from.
        connect(item, &QAction::triggered, this, [this, raw] { chooseVariant(raw); });
    }
    menu->setToolTipsVisible(true);
    return menu;
}

void DrawingTools::chooseVariant(const QString& raw)
{
    EditorModel* model = m_model.data();
    // Asked again here, as the model may have become read-only after the menu was built.
    if (!model || model->readOnly())
        return;
    if (const std::optional<EditorTool> tool = EditorTools::fromRawValue(raw)) {
        model->setTool(*tool);
        // Brings the buttons up to date at once. A refresh already queued by the model then finds
        // the same key and returns early, unless something else has changed.
        refresh();
    }
}

void DrawingTools::selectTool(int index)
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    const EditorTool tool = currentTool(index);
    if (!model->canUseTool(tool))
        return;
    // A click on the tool already in use has just unchecked the button, and refresh() would see no
    // change and leave it so. This puts the check back.
    m_groups.at(index)->primary()->setChecked(true);
    model->setTool(tool);
    refresh();
}

// A raster tool group ------------------------------------------------------------------------

QString PaintToolGroup::itemTitle(PaintTool tool)
{
    return PaintTools::rawValue(tool) + QStringLiteral("  \u00B7  ")
           + ToolShortcuts::shared().key(ToolbarCommand::paint(tool));
}

// Here m_primary is the tool and hides the base class's button of that name, so the button is
// reached through primary(). In the constructor that needs this->, as the parameter hides the
// method.
PaintToolGroup::PaintToolGroup(const QString& title, PaintTool primary, const QList<PaintTool>& tools,
                               std::function<void(PaintTool)> choose, QWidget* parent)
    : DrawingToolGroup(title, parent), m_primary(primary), m_active(primary), m_choose(std::move(choose))
{
    // The button shows the session's state through update(), not through its own clicks.
    this->primary()->setCheckable(false);
    connect(this->primary(), &QToolButton::clicked, this, [this] {
        // refresh() makes the button checkable again, so clicking the active tool unchecks it;
        // this restores the check before the pick is reported.
        this->primary()->setChecked(true);
        m_choose(m_primary);
    });
    auto* menu = new QMenu;
    menu->setToolTipsVisible(true);
    for (PaintTool tool : tools) {
        QAction* item = menu->addAction(symbolIcon(PaintTools::symbol(tool), labelColour(this), 14), itemTitle(tool));
        item->setData(PaintTools::rawValue(tool));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, raw = PaintTools::rawValue(tool)] {
            if (const std::optional<PaintTool> picked = PaintTools::fromRawValue(raw))
                m_choose(*picked);
        });
    }
    // Has to come before refresh(), which walks the menu's items without a null check.
    setVariantMenu(menu);
    // Repeats the last refresh with the stored tool and edge, so that just the letters change.
    connect(&ToolShortcuts::shared(), &ToolShortcuts::overridesChanged, this, [this] { refresh(m_active, edge()); });
    refresh(primary, CanvasToolbarEdge::bottom);
}

PaintToolGroup::~PaintToolGroup() { delete variantMenu(); }

// The button stands for m_primary whichever tool is active. If another tool of the menu is in use,
// the button is unchecked and only that item carries the check mark.
void PaintToolGroup::refresh(PaintTool active, CanvasToolbarEdge edge)
{
    m_active = active;
    setEdge(edge);
    ShortcutToolButton* button = primary();
    const bool on = active == m_primary;
    button->setCheckable(true);
    button->setChecked(on);
    button->setIcon(symbolIcon(PaintTools::symbol(m_primary), on ? QColor(Qt::white) : labelColour(this), 16,
                               PaintTools::rawValue(m_primary)));
    button->setAccessibleName(PaintTools::rawValue(m_primary));
    button->command = ToolbarCommand::paint(m_primary);
    button->setToolTip(PaintTools::rawValue(m_primary) + QStringLiteral(" \u00B7 ")
                       + ToolShortcuts::shared().key(ToolbarCommand::paint(m_primary)));
    for (QAction* item : variantMenu()->actions())
        if (const std::optional<PaintTool> tool = PaintTools::fromRawValue(item->data().toString())) {
            item->setText(itemTitle(*tool));
            item->setChecked(*tool == active);
        }
    // A changed check state has already triggered this through toggled(); the call covers a
    // refresh that leaves the state as it was.
    updateAppearance();
}

} // namespace brevant
