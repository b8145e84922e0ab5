/*
 * Builds the painting toolbar as one of two strips from the same class: the tool buttons, or the
 * settings of the current tool. The session holds the state; widgets write to it through guarded
 * callbacks and are refreshed by its signals. A tool change refreshes the tool strip in place but
 * rebuilds the settings strip, whose contents depend on the tool. The options popover hangs off
 * the settings strip and is opened again when a rebuild happens while it is open. While the
 * session is saving, both the strip and the popover are disabled and the callbacks refuse edits.
 */
#include "raster/RastrelControls.h"

#include "canvas/CanvasControlRegion.h"
#include "canvas/CanvasToolPalette.h"
#include "canvas/DrawingToolControls.h"
#include "canvas/SymbolIcon.h"
#include "canvas/ToolShortcuts.h"
#include "inspector/NumericField.h"
#include "raster/BrushWidgets.h"
#include "raster/PaintAction.h"
#include "raster/PaintSelection.h"
#include "raster/PaintToolOptions.h"
#include "raster/PaintViewActions.h"
#include "raster/RastrelSession.h"
#include "render/Colour.h"

#include <QBoxLayout>
#include <QColorDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>

namespace brevant {

namespace {

// Reads the widget's own palette, so the answer follows its theme. Lightness runs from 0 to 255,
// and 128 or more counts as light.
bool darkAppearance(const QWidget* widget) { return widget->palette().color(QPalette::Window).lightness() < 128; }

// An unselected glyph or label: white in the dark appearance, black in the light one.
QColor glyphColour(const QWidget* widget) { return darkAppearance(widget) ? QColor(Qt::white) : QColor(Qt::black); }

// A 32-point tool button: the glyph centred, on the accent colour in a 9-point rounded
// rectangle while its tool is current.
class PaintToolButton : public ShortcutToolButton {
public:
    PaintToolButton(PaintTool tool, QWidget* parent) : ShortcutToolButton(parent), m_tool(tool)
    {
        command = ToolbarCommand::paint(tool);
        setCheckable(true);
        setFixedSize(32, 32);
        setIconSize(QSize(16, 16));
        setAutoRaise(true);
        setAccessibleName(PaintTools::rawValue(tool));
    }
    PaintTool tool() const { return m_tool; }
    // Has to run on each tool change, since the icon is rendered in a fixed colour and cannot
    // follow the checked state by itself. It also runs when shortcuts change, because the tooltip
    // includes the key.
    void refresh(bool current)
    {
        setChecked(current);
        setIcon(symbolIcon(PaintTools::symbol(m_tool), current ? QColor(Qt::white) : glyphColour(this), 16,
                           PaintTools::rawValue(m_tool)));
        setToolTip(PaintTools::rawValue(m_tool) + QStringLiteral(" \u00B7 ")
                   + ToolShortcuts::shared().key(ToolbarCommand::paint(m_tool)));
        update();
    }

protected:
    // Replaces the style's drawing completely, so the checked and disabled looks have to be
    // produced here.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().color(QPalette::Highlight));
            painter.drawRoundedRect(QRectF(rect()), 9, 9);
        }
        const QRect glyph(QPoint(0, 0), iconSize());
        // QRect::center() rounds down: in a 32-point button it is 15, and in the 16-point glyph it
        // is 7, so the glyph starts at 8 and leaves 8 points on either side.
        icon().paint(&painter, QRect(rect().center() - glyph.center(), iconSize()), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }

private:
    PaintTool m_tool;
};

// A colour well for the brush colour, without opacity; its label shown or hidden.
class BrushColourWell : public QWidget {
public:
    BrushColourWell(RastrelSession* session, const QString& title, bool showLabel, QWidget* parent)
        : QWidget(parent), m_session(session), m_swatch(new QToolButton(this))
    {
        setAccessibleName(title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        if (showLabel)
            row->addWidget(new QLabel(title, this));
        m_swatch->setFixedSize(28, 28);
        m_swatch->setToolTip(title);
        m_swatch->setAccessibleName(title);
        // The swatch stays a plain tool button for clicks and focus; only its painting is taken
        // over, in eventFilter().
        m_swatch->installEventFilter(this);
        row->addWidget(m_swatch);
        connect(m_swatch, &QToolButton::clicked, this, [this, title] {
            if (!m_session)
                return;
            // The dialog returns an invalid colour when cancelled, and the brush then keeps its
            // colour.
            const QColor picked = QColorDialog::getColor(colorFromHex(m_session->brush().color), this, title);
            if (picked.isValid())
                m_session->setBrushColor(hexString(picked));
        });
        // Keeps the swatch in step with colour changes made elsewhere. The swatch is the receiver,
        // so the connection ends with it.
        if (session)
            connect(session, &RastrelSession::brushChanged, m_swatch, qOverload<>(&QWidget::update));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_swatch && event->type() == QEvent::Paint) {
            QPainter painter(m_swatch);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(glyphColour(this), 1.5));
            painter.setBrush(m_session ? colorFromHex(m_session->brush().color) : QColor(Qt::black));
            painter.drawEllipse(QRectF(m_swatch->rect()).adjusted(3, 3, -3, -3));
            // Returning true stops the button from painting itself over the ellipse.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // A guarded pointer, because the session can be destroyed before the well; the swatch then
    // falls back to black and clicks do nothing.
    QPointer<RastrelSession> m_session;
    QToolButton* m_swatch;
};

// The column of selection modes on its 10-point backing.
class ModeColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor backing = darkAppearance(this) ? QColor(Qt::white) : QColor(Qt::black);
        // A faint tint of the contrasting colour, so the backing shows in both appearances without
        // hiding what lies behind it.
        backing.setAlphaF(0.065f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(backing);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// One selection mode button of the column: the title on the accent colour while current.
class ModeButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().color(QPalette::Highlight));
            painter.drawRoundedRect(QRectF(rect()), 7, 7);
        }
        painter.setPen(isChecked() ? QColor(Qt::white) : glyphColour(this));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

const QString modeTip =
    QStringLiteral("Combine with the current selection. Hold Shift to add, Option to subtract, or both to intersect.");

} // namespace

// The edge and the kind of strip are fixed for the widget's lifetime. With a null session, no
// session signals are connected and the strip stays empty and disabled.
RastrelControls::RastrelControls(RastrelSession* session, bool showSettings, CanvasToolbarEdge edge, QWidget* parent)
    : QWidget(parent), m_session(session), m_showSettings(showSettings), m_edge(edge)
{
    setObjectName(showSettings ? QStringLiteral("paint-tool-settings") : QStringLiteral("paint-tools"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Action requests from the menu pass through this one callable. It reads m_session on each
    // call, so it becomes a no-op once the session is gone.
    m_runAction = [this](PaintAction action, QPointF from, QPointF to) {
        if (m_session)
            paintAction(*m_session, action, from, to, std::nullopt);
    };
    if (session) {
        connect(session, &RastrelSession::savingChanged, this, &RastrelControls::refreshEnabled);
        if (showSettings) {
            // The settings shown depend on the tool and on whether the session is image-only, so
            // both changes need a full rebuild; a combine change only moves the mark.
            connect(session, &RastrelSession::toolChanged, this, &RastrelControls::rebuild);
            connect(session, &RastrelSession::imageOnlyChanged, this, &RastrelControls::rebuild);
            connect(session, &RastrelSession::combineChanged, this, &RastrelControls::refreshModes);
        } else {
            connect(session, &RastrelSession::toolChanged, this, &RastrelControls::refreshTools);
        }
    }
    connect(&ToolShortcuts::shared(), &ToolShortcuts::overridesChanged, this, [this] {
        if (!m_showSettings)
            refreshTools();
    });
    rebuild();
}

RastrelControls::~RastrelControls() = default;

// Registers the factory that the canvas strip uses for raster controls. Until it has run, the
// strip gets no controls from this class.
void RastrelControls::install()
{
    CanvasStrip::setRasterControls(
        [](EditorModel& model, CanvasToolbarEdge edge, bool settings, QWidget* parent) -> QWidget* {
            // The model may hold another kind of pixel editor or none; the cast then gives null
            // and no controls are made.
            auto* session = dynamic_cast<RastrelSession*>(model.pixelEditor().get());
            if (!session)
                return nullptr;
            return new RastrelControls(session, settings, edge, parent);
        });
}

// Lists the visible direct children of the current stack. Hidden ones are left out, which also
// excludes a tool group that has been replaced but is still waiting for deletion.
QList<QWidget*> RastrelControls::items() const
{
    QList<QWidget*> out;
    if (!m_stack)
        return out;
    for (QWidget* child : m_stack->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            out.append(child);
    // Children come in creation order, which is the strip's order.
    return out;
}

void RastrelControls::rebuild()
{
    ++m_rebuilds;
    // The old items may be running the handler that brought us here.
    if (m_stack) {
        // Hiding takes the old stack off screen at once, while deleteLater() puts off its
        // destruction until control returns to the event loop.
        m_stack->hide();
        m_stack->deleteLater();
    }
    // These pointers refer to children of the old stack and would dangle after its deletion, so
    // they go before new buttons are added.
    m_toolButtons.clear();
    m_stack = new ToolStack(1, m_edge, this);
    layout()->addWidget(m_stack);
    if (m_showSettings)
        buildSettings();
    else
        buildTools();
    // A new stack starts out enabled, so a rebuild during a save has to apply the disabled state
    // again.
    refreshEnabled();
    m_stack->adjustSize();
    updateGeometry();
}

void RastrelControls::buildTools()
{
    RastrelSession* session = m_session.data();
    if (!session)
        return;
    QPointer<RastrelSession> weak = session;
    // The saving check runs at click time, not when the strip is built, since a save can start at
    // any moment in between. The weak pointer covers a session that has gone away.
    const auto choose = [weak](PaintTool tool) {
        if (weak && !weak->saving())
            weak->setTool(tool);
    };
    // Makes a button for a single tool. It is the only place that fills m_toolButtons, and
    // refreshTools() depends on that for its cast.
    const auto direct = [&](PaintTool tool) {
        auto* button = new PaintToolButton(tool, m_stack);
        connect(button, &QToolButton::clicked, this, [choose, tool] { choose(tool); });
        m_toolButtons.append(button);
        m_stack->addWidget(button);
    };
    direct(PaintTool::paint);
    direct(PaintTool::smudge);
    direct(PaintTool::erase);
    const QList<PaintTool> selecting(PaintTools::selectionTools.begin(), PaintTools::selectionTools.end());
    // The group opens on the selection tool the session remembers, so a rebuild does not lose the
    // last choice.
    m_selectionGroup =
        new PaintToolGroup(QStringLiteral("Selection tools"), session->selectionTool(), selecting, choose, m_stack);
    m_stack->addWidget(m_selectionGroup);
    direct(PaintTool::move);
    const QList<PaintTool> colouring(PaintTools::colourTools.begin(), PaintTools::colourTools.end());
    m_colourGroup =
        new PaintToolGroup(QStringLiteral("Colour and line tools"), session->colourTool(), colouring, choose, m_stack);
    m_stack->addWidget(m_colourGroup);
    // An image document gets no view actions, and neither does a session whose model is gone.
    EditorModel* model = session->model().data();
    if (model && !model->isImageDocument()) {
        m_viewActions = new PaintViewActions(session, m_edge, m_stack);
        m_stack->addWidget(m_viewActions);
    }
    // The buttons have no icon, tooltip or checked state until this runs.
    refreshTools();
}

// Brings the tool strip in line with the session without rebuilding it. In the settings strip it
// returns at once.
void RastrelControls::refreshTools()
{
    RastrelSession* session = m_session.data();
    if (!session || m_showSettings)
        return;
    const PaintTool tool = session->tool();
    for (ShortcutToolButton* button : m_toolButtons)
        static_cast<PaintToolButton*>(button)->refresh(static_cast<PaintToolButton*>(button)->tool() == tool);
    // A group stands for the tool of its kind chosen last; the session keeps that.
    const auto regroup = [&](QPointer<PaintToolGroup>& group, PaintTool shown, const QString& title,
                             const std::array<PaintTool, 4>& tools) {
        if (!group)
            return;
        // The group's primary button names the tool it stands for, so a differing name means the
        // group has to be replaced. Otherwise the refresh at the end is enough.
        if (group->primary()->accessibleName() != PaintTools::rawValue(shown)) {
            auto* fresh = new PaintToolGroup(
                title, shown, QList<PaintTool>(tools.begin(), tools.end()),
                [weak = QPointer<RastrelSession>(session)](PaintTool chosen) {
                    if (weak && !weak->saving())
                        weak->setTool(chosen);
                },
                m_stack);
            // The layout hands back the old widget's item, which is ours to delete.
            delete static_cast<QBoxLayout*>(m_stack->layout())->replaceWidget(group, fresh);
            // The click that led here may have come from the old group, so it is hidden now and
            // deleted later, not destroyed during its own signal.
            group->hide();
            group->deleteLater();
            group = fresh;
        }
        group->refresh(tool, m_edge);
    };
    // The session notes the tool of its kind after announcing the tool: a current tool of the
    // group is the one it shows.
    const auto shown = [tool](const std::array<PaintTool, 4>& tools, PaintTool last) {
        // For example, when a selection tool has just become current but selectionTool() still
        // gives the earlier one, the current tool wins. With a tool outside the group, the
        // remembered one stays.
        return std::find(tools.begin(), tools.end(), tool) != tools.end() ? tool : last;
    };
    regroup(m_selectionGroup, shown(PaintTools::selectionTools, session->selectionTool()),
            QStringLiteral("Selection tools"), PaintTools::selectionTools);
    regroup(m_colourGroup, shown(PaintTools::colourTools, session->colourTool()),
            QStringLiteral("Colour and line tools"), PaintTools::colourTools);
}

// Runs when saving starts or ends and after each rebuild. A lost session counts as disabled too.
void RastrelControls::refreshEnabled()
{
    if (m_stack)
        m_stack->setEnabled(m_session && !m_session->saving());
    if (m_popup)
        m_popup->setEnabled(m_session && !m_session->saving());
}

// Builds the selection mode picker in the form that suits the edge: a column of buttons on a
// vertical edge, tabs on a horizontal one. Nothing is marked as current from the session yet;
// refreshModes() does that.
QWidget* RastrelControls::makeModes()
{
    QPointer<RastrelSession> weak = m_session;
    if (ToolbarEdges::vertical(m_edge)) {
        auto* column = new ModeColumn(m_stack);
        column->setAccessibleName(QStringLiteral("Selection mode"));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(3, 3, 3, 3);
        layout->setSpacing(2);
        for (PaintCombine mode : PaintCombines::allCases) {
            auto* button = new ModeButton(column);
            button->setText(PaintCombines::rawValue(mode));
            button->setAccessibleName(PaintCombines::rawValue(mode));
            button->setCheckable(true);
            button->setFixedSize(76, 32);
            QFont callout = button->font();
            callout.setPointSizeF(callout.pointSizeF() * 0.95);
            button->setFont(callout);
            connect(button, &QToolButton::clicked, this, [weak, mode] {
                if (weak && !weak->saving())
                    weak->setCombine(mode);
            });
            layout->addWidget(button, 0, Qt::AlignHCenter);
        }
        return column;
    }
    auto* picker = new QTabBar(m_stack);
    picker->setAccessibleName(QStringLiteral("Selection mode"));
    picker->setToolTip(modeTip);
    picker->setDrawBase(false);
    picker->setExpanding(false);
    picker->setUsesScrollButtons(false);
    QFont small = picker->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    picker->setFont(small);
    // Tabs are added before the signal is connected. The first tab added becomes current and emits
    // currentChanged, which would otherwise overwrite the session's mode with the first one.
    for (PaintCombine mode : PaintCombines::allCases)
        picker->addTab(PaintCombines::rawValue(mode));
    // The index can be -1 when no tab is current, hence the lower bound before it is used to look
    // up a mode.
    connect(picker, &QTabBar::currentChanged, this, [weak](int index) {
        if (weak && !weak->saving() && index >= 0 && index < int(PaintCombines::allCases.size()))
            weak->setCombine(PaintCombines::allCases[std::size_t(index)]);
    });
    return picker;
}

void RastrelControls::refreshModes()
{
    if (!m_modes || !m_session)
        return;
    // The enum value serves as the position, so the enumerators have to keep the order of
    // allCases, in which both the tabs and the buttons were made.
    const int current = int(m_session->combine());
    if (auto* picker = qobject_cast<QTabBar*>(m_modes.data())) {
        // Without the blocker, setting the index would emit currentChanged and send the mode
        // straight back to the session.
        const QSignalBlocker blocker(picker);
        picker->setCurrentIndex(current);
        return;
    }
    // The buttons are direct children made in mode order, and findChildren() lists them in that
    // order, so position i matches mode i.
    const QList<QToolButton*> buttons = m_modes->findChildren<QToolButton*>();
    for (int i = 0; i < buttons.size(); ++i)
        buttons.at(i)->setChecked(i == current);
}

// Adds the items in strip order, each only if the current tool needs it: modes, brush library,
// size and strength, sampling, then actions or colour, and the options button last.
void RastrelControls::buildSettings()
{
    RastrelSession* session = m_session.data();
    if (!session)
        return;
    QPointer<RastrelSession> weak = session;
    EditorModel* model = session->model().data();
    const PaintTool tool = session->tool();
    BrushWidgets* brushes = RasterServices::brushWidgets();
    // The brush widgets get accessors instead of a copy, so they read the session's present brush
    // each time. If the session is gone, a preset stands in and writes are dropped.
    const BrushWidgets::Get get = [weak] { return weak ? weak->brush() : BrushSettings::studioInk(); };
    const BrushWidgets::Set set = [weak](const BrushSettings& brush) {
        if (weak && !weak->saving())
            weak->setBrush(brush);
    };

    if (PaintTools::selects(tool)) {
        m_modes = makeModes();
        m_stack->addWidget(m_modes);
        refreshModes();
    }
    if (PaintTools::usesBrush(tool) && brushes && model) {
        // Presets come first and the session's imported brushes after them. The list is put
        // together at build time, so a later import appears after the next rebuild.
        QList<BrushSettings> offered = BrushSettings::presets();
        offered.append(session->importedBrushes());
        m_stack->addWidget(brushes->libraryButton(get, set, offered, model, m_stack));
    }
    if (PaintTools::usesOpacity(tool)) {
        // Only the smudge tool fills this. Left empty, it tells the code below to offer opacity
        // instead of strength.
        std::optional<BrushWidgets::Strength> strength;
        if (tool == PaintTool::smudge)
            strength = BrushWidgets::Strength{[weak] { return weak ? weak->strength() : 0.0; },
                                              [weak](double value) {
                                                  if (weak && !weak->saving())
                                                      weak->setStrength(std::clamp(value, 0.0, 1.0));
                                              }};
        if (brushes && model) {
            m_stack->addWidget(brushes->toolbarControls(model, get, set, strength, tool, m_edge, m_stack));
        } else {
            // Without the brush engine's rails: the plain size and opacity (or strength) fields.
            auto* size = new NumericField(
                {.title = QStringLiteral("Size"), .range = {0.1, 4096}, .suffix = QStringLiteral("px")},
                [weak] { return weak ? weak->brush().size : 0.0; },
                [weak](double value) {
                    if (!weak || weak->saving())
                        return;
                    // Copies the present brush and changes one field, so that settings altered
                    // elsewhere since the strip was built are not overwritten.
                    BrushSettings brush = weak->brush();
                    brush.size = std::clamp(value, 0.1, 4096.0);
                    weak->setBrush(brush);
                },
                m_stack);
            m_stack->addWidget(size);
            PaintAmount* amount =
                strength
                    ? new PaintAmount(QStringLiteral("Strength"), strength->get, strength->set, m_stack)
                    : new PaintAmount(
                        QStringLiteral("Opacity"), [weak] { return weak ? weak->brush().opacity.value_or(1.0) : 0.0; },
                        [weak](double value) {
                            if (!weak || weak->saving())
                                return;
                            BrushSettings brush = weak->brush();
                            brush.opacity = std::clamp(value, 0.0, 1.0);
                            weak->setBrush(brush);
                        },
                        m_stack);
            m_stack->addWidget(amount);
            // The fields show values held by the session, so they have to be refreshed when those
            // change elsewhere. The fields are the receivers, and the connections end when the
            // stack is deleted.
            connect(session, &RastrelSession::brushChanged, size, &NumericField::refresh);
            connect(session, &RastrelSession::brushChanged, amount, &NumericField::refresh);
            connect(session, &RastrelSession::strengthChanged, amount, &NumericField::refresh);
        }
    }
    // With only an image there is no layout below it to sample, so the toggle is left out;
    // imageOnlyChanged rebuilds the strip when that changes.
    if (tool == PaintTool::sample && !session->imageOnly()) {
        auto* behind = new QToolButton(m_stack);
        behind->setText(QStringLiteral("Behind Image"));
        behind->setAccessibleName(QStringLiteral("Behind Image"));
        behind->setCheckable(true);
        behind->setChecked(session->sampleBehind());
        behind->setToolTip(
            QStringLiteral("Sample the layout below this image. Hold Shift to sample behind temporarily."));
        connect(behind, &QToolButton::toggled, this, [weak](bool on) {
            if (weak && !weak->saving())
                weak->setSampleBehind(on);
        });
        connect(session, &RastrelSession::sampleBehindChanged, behind, [behind, weak] {
            if (weak) {
                // Blocks toggled while the button copies the session's value, or the change would
                // be written back to where it came from.
                const QSignalBlocker blocker(behind);
                behind->setChecked(weak->sampleBehind());
            }
        });
        m_stack->addWidget(behind);
    }
    if (PaintTools::selects(tool) || tool == PaintTool::move) {
        m_actions = new QToolButton(m_stack);
        m_actions->setText(QStringLiteral("Actions"));
        m_actions->setAccessibleName(QStringLiteral("Selection and pixel actions"));
        m_actions->setToolTip(QStringLiteral("Selection and pixel actions"));
        m_actions->setAutoRaise(true);
        m_actions->setMinimumHeight(32);
        m_actions->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(m_actions);
        // Filled on each opening, not once, because the entries and their enabled states depend on
        // the selection at that moment.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillActionsMenu(menu); });
        m_actions->setMenu(menu);
        m_stack->addWidget(m_actions);
    } else {
        m_stack->addWidget(new BrushColourWell(session, QStringLiteral("Colour"), false, m_stack));
    }
    // This has to exist before the popover is reopened below, as openPopup() uses it as the anchor
    // and returns without showing anything if it is missing.
    m_optionsButton = new QToolButton(m_stack);
    m_optionsButton->setAccessibleName(QStringLiteral("Painting options"));
    m_optionsButton->setToolTip(QStringLiteral("Painting options"));
    m_optionsButton->setAutoRaise(true);
    m_optionsButton->setFixedSize(32, 32);
    m_optionsButton->setIconSize(QSize(17, 17));
    m_optionsButton->setIcon(
        symbolIcon(QStringLiteral("slider.horizontal.3"), glyphColour(this), 17, QStringLiteral("Options")));
    connect(m_optionsButton, &QToolButton::clicked, this, [this] { setOptionsOpen(!m_optionsOpen); });
    m_stack->addWidget(m_optionsButton);
    // An open popover follows the tool.
    if (m_optionsOpen)
        openPopup();
}

void RastrelControls::fillActionsMenu(QMenu* menu)
{
    // Removes the entries of the previous opening, which would otherwise pile up.
    menu->clear();
    RastrelSession* session = m_session.data();
    if (!session)
        return;
    QPointer<RastrelSession> weak = session;
    // A null selection means the actions apply to the whole layer, which the section title further
    // down tells the user.
    const bool selected = session->selection() != nullptr;
    menu->addSection(QStringLiteral("Selection"));
    connect(menu->addAction(QStringLiteral("Select All")), &QAction::triggered, this, [weak] {
        if (!weak || weak->saving())
            return;
        QPainterPath all;
        // Select All covers the full canvas in pixel coordinates and replaces the existing
        // selection, whatever combine mode is active.
        all.addRect(QRectF(0, 0, weak->gpu().width(), weak->gpu().height()));
        setSelection(*weak, all, PaintCombine::replace);
    });
    QAction* invert = menu->addAction(QStringLiteral("Invert Selection"));
    invert->setEnabled(selected);
    connect(invert, &QAction::triggered, this, [weak] {
        if (weak && !weak->saving())
            invertSelection(*weak);
    });
    QAction* deselect = menu->addAction(QStringLiteral("Deselect"));
    deselect->setEnabled(selected);
    connect(deselect, &QAction::triggered, this, [weak] {
        if (weak && !weak->saving())
            weak->setSelectionValue(nullptr);
    });
    menu->addSection(selected ? QStringLiteral("Selected Pixels") : QStringLiteral("Entire Layer"));
    // Shared path for the pixel actions. The start point is always the origin, and the second
    // point carries the amount for the warps or zero for the rest.
    const auto run = [this, weak](PaintAction action, QPointF to) {
        if (weak && !weak->saving() && m_runAction)
            m_runAction(action, QPointF(0, 0), to);
    };
    for (PaintAction warp : {PaintAction::perspective, PaintAction::bulge}) {
        QMenu* amounts = menu->addMenu(PaintActions::rawValue(warp));
        for (int amount : {-50, -25, -10, 10, 25, 50})
            connect(amounts->addAction(QString::number(amount) + QLatin1Char('%')), &QAction::triggered, this,
                    [run, warp, amount] { run(warp, QPointF(amount / 100.0, 0)); });
    }
    for (PaintAction action : {PaintAction::fill, PaintAction::clear, PaintAction::copy, PaintAction::cut,
                               PaintAction::flipX, PaintAction::flipY}) {
        QAction* item = menu->addAction(PaintActions::rawValue(action));
        // Clear and cut need a selection, so neither can wipe an entire layer from this menu. The
        // other actions stay available without one.
        item->setEnabled(selected || (action != PaintAction::clear && action != PaintAction::cut));
        connect(item, &QAction::triggered, this, [run, action] { run(action, QPointF(0, 0)); });
    }
}

// Records the wanted state before acting on it, because rebuild() consults the flag to decide
// whether the popover should come back.
void RastrelControls::setOptionsOpen(bool open)
{
    m_optionsOpen = open;
    if (open)
        openPopup();
    else if (m_popup)
        m_popup->close();
}

void RastrelControls::openPopup()
{
    // Replaces any popover already showing, since its contents belong to the tool that was current
    // when it was made.
    if (m_popup) {
        m_popup->hide();
        m_popup->deleteLater();
    }
    RastrelSession* session = m_session.data();
    if (!session || !m_optionsButton)
        return;
    QPointer<RastrelSession> weak = session;
    EditorModel* model = session->model().data();
    const PaintTool tool = session->tool();
    auto* popup = new QFrame(this, Qt::Popup);
    m_popup = popup;
    // Kept next to the guarded pointer so the destroyed handler can tell this popover from an
    // older one whose deletion is still pending.
    m_popupIdentity = popup;
    popup->setObjectName(QStringLiteral("painting-options"));
    // Closing destroys the popover, and that in turn reaches the handler below which resets the
    // open flag.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFixedWidth(320);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* title = new QLabel(PaintTools::rawValue(tool), popup);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);
    // For these tools the strip shows the actions menu instead of the colour well, so the colour
    // is offered here.
    if (PaintTools::selects(tool) || tool == PaintTool::move)
        column->addWidget(new BrushColourWell(session, QStringLiteral("Fill Colour"), true, popup), 0, Qt::AlignLeft);
    column->addWidget(new PaintToolOptions(session, false, popup));
    if (PaintTools::usesBrush(tool))
        if (BrushWidgets* brushes = RasterServices::brushWidgets())
            column->addWidget(brushes->stylePicker(popup));
    auto* divider = new QFrame(popup);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    if (model && !model->isImageDocument()) {
        auto* discard = new QPushButton(QStringLiteral("Discard Painting"), popup);
        discard->setAccessibleName(QStringLiteral("Discard Painting"));
        connect(discard, &QPushButton::clicked, this, [this, weak] {
            if (!weak || weak->saving())
                return;
            // The popover is closed before the painting is cancelled, so the flag is already false
            // if cancelling leads to a rebuild, and the popover is not opened again.
            setOptionsOpen(false);
            weak->cancel();
        });
        column->addWidget(discard);
    }
    if (model)
        new BrushPickerRegion(model, popup);
    popup->setEnabled(!session->saving());
    // A close by a click outside ends the popover too.
    connect(popup, &QObject::destroyed, this, [this](QObject* gone) {
        // When a tool change replaces the popover, the old one dies later: it is not the recorded
        // identity and m_popup points to the new one, so the flag stays true. Only the loss of the
        // current popover clears it.
        if (gone == m_popupIdentity || m_popup.isNull())
            m_optionsOpen = false;
    });
    popup->adjustSize();
    // Anchored to the button, on the side away from the palette's edge.
    const QRect button(m_optionsButton->mapToGlobal(QPoint(0, 0)), m_optionsButton->size());
    // The size hint is used because the popover has not been shown yet; the width is at least the
    // fixed 320.
    const QSize size = popup->sizeHint().expandedTo(QSize(320, 0));
    QPoint at;
    switch (m_edge) {
    case CanvasToolbarEdge::bottom:
        // On the bottom edge the popover opens upwards with a 6-point gap: a button top of 700 and
        // a height of 400 put its top at 294.
        at = QPoint(button.center().x() - size.width() / 2, button.top() - 6 - size.height());
        break;
    case CanvasToolbarEdge::top: at = QPoint(button.center().x() - size.width() / 2, button.bottom() + 6); break;
    case CanvasToolbarEdge::left: at = QPoint(button.right() + 6, button.center().y() - size.height() / 2); break;
    case CanvasToolbarEdge::right:
        at = QPoint(button.left() - 6 - size.width(), button.center().y() - size.height() / 2);
        break;
    }
    if (const QScreen* screen = m_optionsButton->screen()) {
        const QRect free = screen->availableGeometry();
        // Keeps the popover on the button's screen. A button centred at x 100 with a width of 320
        // gives -60, which becomes 0 on a screen starting at 0. The inner max keeps the upper
        // bound from falling below the lower one, which std::clamp requires, when the popover is
        // larger than the screen.
        at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() - size.width())));
        at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() - size.height())));
    }
    popup->move(at);
    popup->show();
}

} // namespace brevant
