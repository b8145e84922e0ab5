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

QColor labelColour(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

} // namespace

void ShortcutToolButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click has already chosen the tool.
    if (event->button() == Qt::LeftButton && isEnabled() && command) {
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
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && isEnabled()) {
            Q_EMIT clicked();
            event->accept();
            return;
        }
        QToolButton::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

DrawingToolGroup::DrawingToolGroup(const std::optional<QString>& menuTitle, QWidget* parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), primary_(new ShortcutToolButton(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setAttribute(Qt::WA_Hover);
    primary_->setAutoRaise(true);
    primary_->setCheckable(true);
    primary_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    primary_->setIconSize(QSize(16, 16));
    primary_->setFixedSize(menuTitle ? 32 : 36, kButtonHeight);
    primary_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    layout_->addWidget(primary_, 0, Qt::AlignVCenter);
    if (menuTitle) {
        disclosure_ = new Indicator(this);
        disclosure_->setAutoRaise(true);
        disclosure_->setFixedSize(18, kButtonHeight);
        disclosure_->setIconSize(QSize(10, 10));
        disclosure_->setAccessibleName(*menuTitle);
        disclosure_->setToolTip(*menuTitle);
        disclosure_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        connect(disclosure_, &QToolButton::clicked, this, &DrawingToolGroup::showVariants);
        layout_->addWidget(disclosure_, 0, Qt::AlignVCenter);
    }
    connect(primary_, &QToolButton::toggled, this, &DrawingToolGroup::updateAppearance);
    updateAppearance();
}

int DrawingToolGroup::margin() const { return disclosure_ && ToolbarEdges::vertical(edge_) ? 16 : 0; }

void DrawingToolGroup::setEdge(CanvasToolbarEdge edge)
{
    const bool wasVertical = ToolbarEdges::vertical(edge_);
    edge_ = edge;
    if (!disclosure_ || wasVertical == ToolbarEdges::vertical(edge))
        return;
    const bool vertical = ToolbarEdges::vertical(edge);
    primary_->setFixedWidth(vertical ? 24 : 32);
    disclosure_->setFixedWidth(vertical ? 16 : 18);
    // The margin sits on the leading side, which the layout mirrors for right-to-left.
    layout_->setContentsMargins(margin(), 0, 0, 0);
    updateGeometry();
}

QPoint DrawingToolGroup::variantMenuPosition(QSize menuSize) const
{
    const QRect bounds = rect();
    int x = bounds.left();
    int y = bounds.top();
    switch (edge_) {
    case CanvasToolbarEdge::right: x = bounds.left() - menuSize.width() - kMenuGap; break;
    case CanvasToolbarEdge::left: x = bounds.right() + 1 + kMenuGap; break;
    case CanvasToolbarEdge::top: y = bounds.bottom() + 1 + kMenuGap; break;
    case CanvasToolbarEdge::bottom: y = bounds.top() - kMenuGap - menuSize.height(); break;
    }
    return QPoint(x, y);
}

void DrawingToolGroup::showVariants()
{
    if (!menu_)
        return;
    menu_->popup(mapToGlobal(variantMenuPosition(menu_->sizeHint())));
}

void DrawingToolGroup::updateAppearance()
{
    const bool on = primary_->isChecked();
    const QColor tint = on ? QColor(Qt::white) : labelColour(this);
    if (tint != tint_) {
        tint_ = tint;
        if (disclosure_) {
            QColor chevron = tint;
            chevron.setAlphaF(on ? 1.0 : 0.72);
            disclosure_->setIcon(symbolIcon(QStringLiteral("chevron.down"), chevron, 10, QStringLiteral("v")));
        }
    }
    update();
}

void DrawingToolGroup::paintEvent(QPaintEvent*)
{
    QColor fill;
    if (primary_->isChecked())
        fill = palette().color(QPalette::Highlight);
    else if (hovered_ && primary_->isEnabled()) {
        fill = labelColour(this);
        fill.setAlphaF(0.08);
    } else
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(margin() && layoutDirection() == Qt::LeftToRight ? margin() : 0, 0,
                                                 margin() && layoutDirection() == Qt::RightToLeft ? -margin() : 0, 0),
                         9, 9);
    painter.fillPath(shape, fill);
}

void DrawingToolGroup::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    updateAppearance();
    QWidget::enterEvent(event);
}

void DrawingToolGroup::leaveEvent(QEvent* event)
{
    hovered_ = false;
    updateAppearance();
    QWidget::leaveEvent(event);
}

void DrawingToolGroup::mousePressEvent(QMouseEvent* event)
{
    // On a side edge the margin beside a group with a chevron belongs to its button.
    const int x = int(event->position().x());
    if (event->button() == Qt::LeftButton && margin() > 0 && primary_->isEnabled()
        && (x < layout_->contentsMargins().left() || x > width() - layout_->contentsMargins().right())) {
        primary_->click();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DrawingToolGroup::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        tint_ = QColor();
        updateAppearance();
    }
    QWidget::changeEvent(event);
}

// The design tools --------------------------------------------------------------------------

DrawingTools::DrawingTools(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent)
    : QWidget(parent), model_(model), layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)), edge_(edge)
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(3);
    setAccessibleName(QStringLiteral("Drawing tools"));
    const EditorLayout& layout = EditorLayout::shared();
    for (int i = 0; i < layout.tools.size(); ++i) {
        const EditorLayout::ToolGroup& group = layout.tools.at(i);
        std::optional<QString> title;
        if (group.variants.size() > 1)
            title = QStringLiteral("Choose ") + group.title;
        auto* control = new DrawingToolGroup(title, this);
        connect(control->primary(), &QToolButton::clicked, this, [this, i] { selectTool(i); });
        groups_.append(control);
        layout_->addWidget(control);
    }
    setEdge(edge);
    if (model)
        connect(model, &EditorModel::willChange, this, [this] { refreshSoon_.request(); });
    connect(&ToolShortcuts::shared(), &ToolShortcuts::overridesChanged, this, [this] { refreshSoon_.request(); });
    refresh();
}

DrawingTools::~DrawingTools()
{
    for (DrawingToolGroup* group : std::as_const(groups_))
        delete group->variantMenu();
}

void DrawingTools::setEdge(CanvasToolbarEdge edge)
{
    edge_ = edge;
    const bool vertical = ToolbarEdges::vertical(edge);
    layout_->setDirection(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    for (DrawingToolGroup* group : std::as_const(groups_)) {
        group->setEdge(edge);
        layout_->setAlignment(group, vertical ? Qt::AlignHCenter : Qt::AlignVCenter);
    }
    updateGeometry();
}

EditorTool DrawingTools::currentTool(int index) const
{
    const EditorLayout::ToolGroup& group = EditorLayout::shared().tools.at(index);
    if (group.id == u"shape")
        return shape_;
    if (group.id == u"path")
        return path_;
    return *EditorTools::fromRawValue(group.variants.first());
}

void DrawingTools::refresh()
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    const EditorTool tool = model->tool();
    if (isShape(tool))
        shape_ = tool;
    if (EditorLayout::shared().variants(QStringLiteral("path")).contains(tool))
        path_ = tool;
    const auto yes = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    const bool canComment = model->comments() && model->comments()->canComment();
    const QString key = QStringList{yes(canComment), EditorTools::rawValue(tool), yes(model->readOnly()),
                                    EditorTools::rawValue(shape_), EditorTools::rawValue(path_)}
                            .join(u'|');
    const QHash<QString, QString>& keys = ToolShortcuts::shared().overrides();
    if (key == presentation_ && keys == lastKeys_)
        return;
    presentation_ = key;
    lastKeys_ = keys;
    rebuild();
}

void DrawingTools::rebuild()
{
    ++rebuilds_;
    EditorModel* model = model_.data();
    const EditorLayout& layout = EditorLayout::shared();
    for (int i = 0; i < groups_.size(); ++i) {
        DrawingToolGroup* group = groups_.at(i);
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

QMenu* DrawingTools::menu(const QList<EditorTool>& tools)
{
    auto* menu = new QMenu;
    const bool readOnly = model_->readOnly();
    for (EditorTool tool : tools) {
        QAction* item =
            menu->addAction(symbolIcon(EditorTools::symbol(tool), labelColour(this), 14), EditorTools::title(tool));
        const QString letter = ToolShortcuts::shared().key(ToolbarCommand::draw(tool));
        if (!letter.isEmpty()) {
            item->setShortcut(QKeySequence(letter.toLower()));
            item->setShortcutContext(Qt::WidgetShortcut);
        }
        item->setData(EditorTools::rawValue(tool));
        item->setCheckable(true);
        item->setChecked(tool == model_->tool());
        item->setEnabled(!readOnly);
        item->setToolTip(EditorTools::hint(tool, ToolbarCommand::draw(tool).label()));
        const QString raw = EditorTools::rawValue(tool);
        connect(item, &QAction::triggered, this, [this, raw] { chooseVariant(raw); });
    }
    menu->setToolTipsVisible(true);
    return menu;
}

void DrawingTools::chooseVariant(const QString& raw)
{
    EditorModel* model = model_.data();
    if (!model || model->readOnly())
        return;
    if (const std::optional<EditorTool> tool = EditorTools::fromRawValue(raw)) {
        model->setTool(*tool);
        refresh();
    }
}

void DrawingTools::selectTool(int index)
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    const EditorTool tool = currentTool(index);
    if (!model->canUseTool(tool))
        return;
    groups_.at(index)->primary()->setChecked(true);
    model->setTool(tool);
    refresh();
}

// A raster tool group ------------------------------------------------------------------------

QString PaintToolGroup::itemTitle(PaintTool tool)
{
    return PaintTools::rawValue(tool) + QStringLiteral("  \u00B7  ")
           + ToolShortcuts::shared().key(ToolbarCommand::paint(tool));
}

PaintToolGroup::PaintToolGroup(const QString& title, PaintTool primary, const QList<PaintTool>& tools,
                               std::function<void(PaintTool)> choose, QWidget* parent)
    : DrawingToolGroup(title, parent), primary_(primary), active_(primary), choose_(std::move(choose))
{
    // The button shows the session's state through update(), not through its own clicks.
    this->primary()->setCheckable(false);
    connect(this->primary(), &QToolButton::clicked, this, [this] {
        this->primary()->setChecked(true);
        choose_(primary_);
    });
    auto* menu = new QMenu;
    menu->setToolTipsVisible(true);
    for (PaintTool tool : tools) {
        QAction* item = menu->addAction(symbolIcon(PaintTools::symbol(tool), labelColour(this), 14), itemTitle(tool));
        item->setData(PaintTools::rawValue(tool));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, raw = PaintTools::rawValue(tool)] {
            if (const std::optional<PaintTool> picked = PaintTools::fromRawValue(raw))
                choose_(*picked);
        });
    }
    setVariantMenu(menu);
    connect(&ToolShortcuts::shared(), &ToolShortcuts::overridesChanged, this, [this] { refresh(active_, edge()); });
    refresh(primary, CanvasToolbarEdge::bottom);
}

PaintToolGroup::~PaintToolGroup() { delete variantMenu(); }

void PaintToolGroup::refresh(PaintTool active, CanvasToolbarEdge edge)
{
    active_ = active;
    setEdge(edge);
    ShortcutToolButton* button = primary();
    const bool on = active == primary_;
    button->setCheckable(true);
    button->setChecked(on);
    button->setIcon(symbolIcon(PaintTools::symbol(primary_), on ? QColor(Qt::white) : labelColour(this), 16,
                               PaintTools::rawValue(primary_)));
    button->setAccessibleName(PaintTools::rawValue(primary_));
    button->command = ToolbarCommand::paint(primary_);
    button->setToolTip(PaintTools::rawValue(primary_) + QStringLiteral(" \u00B7 ")
                       + ToolShortcuts::shared().key(ToolbarCommand::paint(primary_)));
    for (QAction* item : variantMenu()->actions())
        if (const std::optional<PaintTool> tool = PaintTools::fromRawValue(item->data().toString())) {
            item->setText(itemTitle(*tool));
            item->setChecked(*tool == active);
        }
    updateAppearance();
}

} // namespace brevant
