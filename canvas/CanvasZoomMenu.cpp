/*
 * Shows the canvas zoom as the text of a tool button and offers a menu rebuilt from the model at
 * each opening. Zooming is only requested here: the zoom steps, the presets and the popover end in
 * requestZoom, which emits the model's zoomRequested signal, and the button's text follows when
 * zoomChanged comes back. A typed percentage travels from percentEdited through m_percent to
 * apply, and CanvasZoom::customFactor decides both whether Apply is enabled and what is requested.
 * The model is held by weak pointers, so a control or menu item that outlives it does nothing.
 */
#include "canvas/CanvasZoomMenu.h"

#include "canvas/CanvasToolbarEdge.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// Shared by formatting and parsing, so the text upToOneDigit puts in the field can be read back by
// percentEdited with the same decimal sign. Leaving out group separators makes 6400 read "6400" in
// each locale.
QLocale plainLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// Zero or one fraction digit: 123.456 reads "123.5", 100 reads "100".
QString upToOneDigit(double value)
{
    // The value is rounded before the digits are chosen: 99.96 becomes 100 and reads "100", where
    // testing the raw value would give "100.0".
    const double rounded = std::round(value * 10) / 10;
    return plainLocale().toString(rounded, 'f', rounded == std::round(rounded) ? 0 : 1);
}

} // namespace

QString CanvasZoom::label(double zoom)
{
    const QLocale locale = plainLocale();
    // The digit count depends on the factor before rounding, so 0.0996 reads "10.0%" while 0.1
    // reads "10%".
    return locale.toString(zoom * 100, 'f', zoom < 0.1 ? 1 : 0) + locale.percent();
}

// Finer than the button's text: a zoom of 1.234 is labelled "123%" but described as "123.4%".
QString CanvasZoom::accessibleValue(double zoom) { return upToOneDigit(zoom * 100) + plainLocale().percent(); }

std::optional<double> CanvasZoom::customFactor(double percent)
{
    // The finite test is needed because NaN compares false with both limits and would pass them.
    // percentEdited uses NaN for text it cannot read.
    if (!std::isfinite(percent) || percent < 0.5 || percent > 25600)
        return std::nullopt;
    const double factor = percent / 100;
    if (!std::isfinite(factor))
        return std::nullopt;
    // The percent limits divide to kMin and kMax (0.5 to 0.005, 25600 to 256), so the clamp only
    // has to absorb rounding at the two ends.
    return std::clamp(factor, kMin, kMax);
}

CanvasZoomMenu::CanvasZoomMenu(EditorModel* model, QWidget* parent)
    : QToolButton(parent), m_model(model), m_menu(new QMenu(this))
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMenu(m_menu);
    setToolTip(QStringLiteral("Zoom and view options"));
    setAccessibleName(QStringLiteral("Zoom and view options"));
    setMinimumWidth(42);
    // QMenu hides the tool tips of its items unless told otherwise, and the snapping item in fill
    // carries one.
    m_menu->setToolTipsVisible(true);
    // Enabled states, ticks and titles are a snapshot of the model, so the items are made anew at
    // each opening. Without the clear they would pile up.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        m_menu->clear();
        fill(m_menu);
    });
    if (model)
        connect(model, &EditorModel::zoomChanged, this, &CanvasZoomMenu::refreshLabel);
    // The connection serves later changes only, so the first text is set here. Without a model it
    // reads 100%.
    refreshLabel();
}

void CanvasZoomMenu::refreshLabel()
{
    const double zoom = m_model ? m_model->zoom() : 1;
    setText(CanvasZoom::label(zoom));
    setAccessibleDescription(CanvasZoom::accessibleValue(zoom));
}

// With scale set, the factor is a step relative to the present zoom, such as 1.2 or 1 / 1.2;
// otherwise it is the wanted zoom itself, such as 2 for 200 %. No limits are applied here: presets
// and typed values arrive already clamped.
void CanvasZoomMenu::requestZoom(bool scale, double factor)
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    // Following ends before the signal goes out, so a directly connected handler finds it already
    // stopped.
    model->stopFollowing();
    Q_EMIT model->zoomRequested(EditorModel::ZoomAction{
        scale ? EditorModel::ZoomAction::Kind::scale : EditorModel::ZoomAction::Kind::absolute, factor});
}

void CanvasZoomMenu::fill(QMenu* menu)
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    const double zoom = model->zoom();
    // Returns the action so that callers can chain setEnabled. The control is the context of the
    // connection, which therefore ends with it.
    const auto add = [&](const QString& title, auto action) {
        QAction* item = menu->addAction(title);
        connect(item, &QAction::triggered, this, action);
        return item;
    };
    const auto toggle = [&](const QString& title, bool on, auto set) {
        QAction* item = menu->addAction(title);
        item->setCheckable(true);
        // The tick is set before toggled is connected; the other way round, merely filling the
        // menu would call the setter.
        item->setChecked(on);
        connect(item, &QAction::toggled, this, set);
        return item;
    };
    // The actions run after fill has returned, when the model may be gone, so they capture this
    // guard and not the raw pointer.
    QPointer<EditorModel> guarded(model);

    add(QStringLiteral("Zoom In"), [this] {
        requestZoom(true, CanvasZoom::kStep);
    })->setEnabled(zoom < CanvasZoom::kMax);
    add(QStringLiteral("Zoom Out"), [this] {
        requestZoom(true, 1 / CanvasZoom::kStep);
    })->setEnabled(zoom > CanvasZoom::kMin);
    menu->addSeparator();
    if (model->imageOnly()) {
        // Fit requests are counters: raising the number by one makes a repeated choice a new
        // value, where a flag already set would show no change.
        add(QStringLiteral("Fit Image"), [guarded] {
            if (guarded)
                guarded->setFitRequest(guarded->fitRequest() + 1);
        });
    } else {
        add(QStringLiteral("Fit All Pages"), [guarded] {
            if (guarded)
                guarded->setFitAllRequest(guarded->fitAllRequest() + 1);
        });
        add(QStringLiteral("Fit Page"), [guarded] {
            if (guarded)
                guarded->setFitRequest(guarded->fitRequest() + 1);
        });
        // Enabled only if the selection had bounds when the menu was filled.
        add(QStringLiteral("Zoom to Selection"), [guarded] {
            if (!guarded)
                return;
            guarded->stopFollowing();
            Q_EMIT guarded->zoomRequested(EditorModel::ZoomAction{EditorModel::ZoomAction::Kind::selection, 0});
        })->setEnabled(model->zoomSelectionBounds().has_value());
    }
    menu->addSeparator();
    // Presets are percentages, so 25 becomes the factor 0.25. Dividing by 100.0 keeps the fraction
    // that integer division would lose.
    for (int preset : CanvasZoom::kPresets)
        add(QString::number(preset) + u'%',
            [this, preset] { requestZoom(false, std::clamp(preset / 100.0, CanvasZoom::kMin, CanvasZoom::kMax)); });
    add(QStringLiteral("Custom Zoom\u2026"), [this] { openCustom(); });
    if (!model->imageOnly()) {
        if (m_documentView) {
            menu->addSeparator();
            m_documentView(menu->addMenu(QStringLiteral("Document View")), model);
        }
        // Paging items appear only outside the canvas mode. A direction is enabled when the page
        // view holds a text under "previous" or "next"; a missing or null entry disables it.
        const DocumentViewMode mode = model->documentViewMode();
        if (mode != DocumentViewMode::canvas) {
            const QJsonObject& pageView = model->pageView();
            const bool facing = mode == DocumentViewMode::facing;
            menu->addSection(pageView.value(QLatin1StringView("label")).toString());
            add(facing ? QStringLiteral("Previous Spread") : QStringLiteral("Previous Page"), [guarded] {
                if (guarded)
                    guarded->navigatePageView(false);
            })->setEnabled(pageView.value(QLatin1StringView("previous")).isString());
            add(facing ? QStringLiteral("Next Spread") : QStringLiteral("Next Page"), [guarded] {
                if (guarded)
                    guarded->navigatePageView(true);
            })->setEnabled(pageView.value(QLatin1StringView("next")).isString());
        }
    }
    menu->addSeparator();
    add(model->interfaceHidden() ? QStringLiteral("Show UI") : QStringLiteral("Hide UI"), [guarded] {
        if (guarded)
            guarded->setInterfaceHidden(!guarded->interfaceHidden());
    });
    add(QStringLiteral("Toggle Full Screen"), [] {
        // Looked up when the item is chosen, not when the menu is filled. It is null while no
        // window of the application is active.
        QWidget* window = QApplication::activeWindow();
        if (!window)
            return;
        if (window->isFullScreen())
            window->showNormal();
        else
            window->showFullScreen();
    });
    menu->addSeparator();
    addToolbarPositionChoices(menu->addMenu(QStringLiteral("Toolbar Position")));
    addSettingsPositionChoices(menu->addMenu(QStringLiteral("Tool Settings Position")));
    toggle(QStringLiteral("Show Rulers"), model->showRulers(), [guarded](bool on) {
        if (guarded)
            guarded->setShowRulers(on);
    });
    toggle(QStringLiteral("Show Layers"), model->showSidebar(), [guarded](bool on) {
        if (guarded)
            guarded->setShowSidebar(on);
    });
    toggle(QStringLiteral("Show Inspector"), model->showInspector(), [guarded](bool on) {
        if (guarded)
            guarded->setShowInspector(on);
    });
    toggle(QStringLiteral("Enable Snapping"), model->snapToObjects(), [guarded](bool on) {
        if (guarded)
            guarded->setSnapToObjects(on);
    })->setToolTip(QStringLiteral("Hold Meta while dragging to temporarily disable snapping"));
}

void CanvasZoomMenu::openCustom()
{
    // Keeps the unrounded zoom: at 0.3333 the field shows "33.3", yet Apply without typing still
    // asks for about 0.3333.
    m_percent = (m_model ? m_model->zoom() : 1) * 100;
    // Built on first use and kept for later openings; closing only hides it. The lines after this
    // block bring the reused popover up to date.
    if (!m_custom) {
        m_custom = new QFrame(this, Qt::Popup);
        m_custom->setFrameShape(QFrame::StyledPanel);
        m_custom->setFixedWidth(220);
        auto* column = new QVBoxLayout(m_custom);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        auto* title = new QLabel(QStringLiteral("Zoom"), m_custom);
        QFont headline = title->font();
        headline.setBold(true);
        title->setFont(headline);
        column->addWidget(title);
        auto* row = new QHBoxLayout;
        m_field = new QLineEdit(m_custom);
        m_field->setAccessibleName(QStringLiteral("Zoom percentage"));
        m_field->setFixedWidth(90);
        auto* unit = new QLabel(QStringLiteral("%"), m_custom);
        unit->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(m_field);
        row->addWidget(unit);
        row->addStretch();
        column->addLayout(row);
        auto* buttons = new QHBoxLayout;
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_custom);
        m_apply = new QPushButton(QStringLiteral("Apply"), m_custom);
        m_apply->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addStretch();
        buttons->addWidget(m_apply);
        column->addLayout(buttons);
        // textEdited reports typing but not setText, so filling the field below does not replace
        // m_percent with its rounded text.
        connect(m_field, &QLineEdit::textEdited, this, &CanvasZoomMenu::percentEdited);
        // Return reaches apply even while the Apply button is disabled, which is why apply checks
        // the value again.
        connect(m_field, &QLineEdit::returnPressed, this, &CanvasZoomMenu::apply);
        connect(m_apply, &QPushButton::clicked, this, &CanvasZoomMenu::apply);
        connect(cancel, &QPushButton::clicked, m_custom, &QWidget::close);
    }
    m_field->setText(upToOneDigit(m_percent));
    m_apply->setEnabled(CanvasZoom::customFactor(m_percent).has_value());
    m_custom->adjustSize();
    // Places the popover's top left corner at the button's bottom left one, in screen coordinates
    // as a popup window needs.
    m_custom->move(mapToGlobal(QPoint(0, height())));
    m_custom->show();
    m_field->setFocus();
    m_field->selectAll();
}

void CanvasZoomMenu::percentEdited(const QString& text)
{
    bool ok = false;
    const double value = plainLocale().toDouble(text.trimmed(), &ok);
    // Unreadable or empty text becomes NaN, which customFactor refuses, so Apply is disabled and
    // the earlier number cannot be applied by mistake.
    m_percent = ok ? value : qQNaN();
    m_apply->setEnabled(CanvasZoom::customFactor(m_percent).has_value());
}

void CanvasZoomMenu::apply()
{
    // A refused value leaves the popover open with the text still there to correct.
    const std::optional<double> factor = CanvasZoom::customFactor(m_percent);
    if (!factor)
        return;
    requestZoom(false, *factor);
    if (m_custom)
        m_custom->close();
}

} // namespace brevant
