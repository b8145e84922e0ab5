/*
 * Stacks the canvas and an optional animation workspace in one pane and decides which of them is
 * on screen. Model signals and the timeline switch all lead to one method, which compares the
 * wanted layer with the current one and fades between them if they differ. The restore button and
 * the placement bar float above the stack and are positioned by hand, so they are raised again
 * after each switch. Clicking the restore button only changes the model; its signal then hides the
 * button.
 */
#include "app/EditorCanvasPane.h"

#include "app/Motion.h"
#include "canvas/CanvasToolPalette.h"
#include "canvas/ImagePlacementBar.h"
#include "canvas/CanvasView.h"
#include "model/EditorModel.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QStyleOptionButton>

namespace brevant {

namespace {
// Built on first use, so a factory can be registered regardless of static initialisation order. It
// starts empty, which follow() tests for.
EditorCanvasPane::WorkspaceFactory& workspaceFactory()
{
    static EditorCanvasPane::WorkspaceFactory factory;
    return factory;
}
} // namespace

RestoreEditorButton::RestoreEditorButton(EditorModel* model, QWidget* parent)
    : QPushButton(QStringLiteral("Show UI"), parent), m_model(model)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Show UI · Tab or Ctrl+\\"));
    setAccessibleName(QStringLiteral("Show UI"));
    setContentsMargins(8, 6, 8, 6);
    const QFontMetrics metrics(font());
    // Leaves 8 pixels at each side of the text and 6 above and below.
    setFixedSize(metrics.horizontalAdvance(text()) + 16, metrics.height() + 12);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->setInterfaceHidden(false);
    });
}

void RestoreEditorButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    QPushButton::enterEvent(event);
    update();
}

void RestoreEditorButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    QPushButton::leaveEvent(event);
    update();
}

void RestoreEditorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies with the fill's own alpha of 0.92: about 0.23 at rest, 0.92 under the pointer.
    painter.setOpacity(shownOpacity());
    // The half-pixel inset keeps the one-pixel outline inside the widget.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(material);
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void EditorCanvasPane::setAnimationWorkspace(WorkspaceFactory factory) { workspaceFactory() = std::move(factory); }

EditorCanvasPane::EditorCanvasPane(EditorModel* model, CanvasView* canvas, QWidget* parent)
    : QWidget(parent), m_model(model), m_canvas(canvas)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // Both layers must be visible at once for the cross-fade, so the stack hides nothing itself;
    // follow() hides the layer that leaves.
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_canvasLayer = new QWidget(this);
    auto* canvasLayout = new QStackedLayout(m_canvasLayer);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    // The fade effect is set on this wrapper layer, not on the canvas.
    m_canvas->setParent(m_canvasLayer);
    canvasLayout->addWidget(m_canvas);
    // The floating tool palette; the canvas owns it (a kept canvas already has one).
    if (!m_canvas->findChild<CanvasToolsOverlay*>(QString(), Qt::FindDirectChildrenOnly))
        new CanvasToolsOverlay(model, m_canvas);
    m_stack->addWidget(m_canvasLayer);
    m_restore = new RestoreEditorButton(model, this);
    m_restore->hide();
    m_placementBar = new ImagePlacementBar(model, this);
    connect(m_placementBar, &ImagePlacementBar::contentChanged, this, &EditorCanvasPane::placePlacementBar);
    placePlacementBar();
    if (m_model) {
        // These cover the model conditions that showsTimeline() reads.
        for (auto signal :
             {&EditorModel::pixelEditorChanged, &EditorModel::interfaceHiddenChanged, &EditorModel::documentChanged})
            connect(m_model, signal, this, &EditorCanvasPane::follow);
    }
    follow();
}

void EditorCanvasPane::setTimelineOpen(bool open)
{
    if (m_timelineOpen == open)
        return;
    m_timelineOpen = open;
    follow();
}

// The open flag survives while another condition suppresses the timeline, so the timeline returns
// when, for example, the pixel editor closes.
bool EditorCanvasPane::showsTimeline() const
{
    return m_timelineOpen && m_model && !m_model->pixelEditor() && !m_model->interfaceHidden()
           && !m_model->isImageDocument();
}

// The animation deletes itself when it stops, which clears the guarded pointer.
bool EditorCanvasPane::fading() const { return !m_fade.isNull(); }

QWidget* EditorCanvasPane::current() const { return m_stack->currentWidget(); }

void EditorCanvasPane::follow()
{
    if (!m_model)
        return;
    const bool hidden = m_model->interfaceHidden();
    m_restore->setVisible(hidden);
    if (hidden)
        m_restore->raise();
    const bool timeline = showsTimeline() && workspaceFactory();
    QWidget* wanted = timeline ? m_timeline : m_canvasLayer;
    // Created on first need, then kept and reused by later switches.
    if (timeline && !m_timeline) {
        m_timeline = workspaceFactory()(m_model, this);
        m_stack->addWidget(m_timeline);
        wanted = m_timeline;
    }
    // Many signals change nothing here; returning now also leaves a running fade undisturbed.
    if (current() == wanted)
        return;
    QWidget* leaving = current();
    // Stopping midway does not emit finished, so the old handler cannot hide the layer that is now
    // coming back.
    if (m_fade)
        m_fade->stop();
    m_stack->setCurrentWidget(wanted);
    // The timeline draws above the canvas while both are on screen.
    if (m_timeline)
        m_timeline->raise();
    m_restore->raise();
    m_placementBar->raise();
    if (reduceMotion() || !isVisible()) {
        // Clears an effect that an interrupted fade may have left, which would keep the layer
        // partly transparent.
        wanted->setGraphicsEffect(nullptr);
        if (leaving)
            leaving->setVisible(false);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(wanted);
    effect->setOpacity(0);
    wanted->setGraphicsEffect(effect);
    if (leaving)
        leaving->setVisible(true);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    m_fade = fade;
    fade->setDuration(kFadeMilliseconds);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Guarded, because either layer may be deleted before the fade ends.
    QPointer<QWidget> out = leaving;
    QPointer<QWidget> in = wanted;
    connect(fade, &QPropertyAnimation::finished, this, [out, in] {
        if (in)
            in->setGraphicsEffect(nullptr);
        if (out && out != in)
            out->setVisible(false);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void EditorCanvasPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRestoreButton();
    placePlacementBar();
}

void EditorCanvasPane::placeRestoreButton()
{
    // In a pane 800 wide, a button 80 wide goes to x = 800 - 80 - 12 = 708.
    m_restore->move(width() - m_restore->width() - kRestoreInset, kRestoreInset);
}

// Runs on resize and whenever the bar's content changes, since its width enters the sum: 300 wide
// in a pane of 800 gives x = 250.
void EditorCanvasPane::placePlacementBar()
{
    m_placementBar->move((width() - m_placementBar->width()) / 2, ImagePlacementBar::kTopInset);
    m_placementBar->raise();
}

} // namespace brevant
