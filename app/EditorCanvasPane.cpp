#include "app/EditorCanvasPane.h"

#include "app/Motion.h"
#include "canvas/CanvasToolPalette.h"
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
EditorCanvasPane::WorkspaceFactory& workspaceFactory()
{
    static EditorCanvasPane::WorkspaceFactory factory;
    return factory;
}
} // namespace

RestoreEditorButton::RestoreEditorButton(EditorModel* model, QWidget* parent)
    : QPushButton(QStringLiteral("Show UI"), parent), model_(model)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Show UI · Tab or Ctrl+\\"));
    setAccessibleName(QStringLiteral("Show UI"));
    setContentsMargins(8, 6, 8, 6);
    const QFontMetrics metrics(font());
    setFixedSize(metrics.horizontalAdvance(text()) + 16, metrics.height() + 12);
    connect(this, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->setInterfaceHidden(false);
    });
}

void RestoreEditorButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    QPushButton::enterEvent(event);
    update();
}

void RestoreEditorButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    QPushButton::leaveEvent(event);
    update();
}

void RestoreEditorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(shownOpacity());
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
    : QWidget(parent), model_(model), canvas_(canvas)
{
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setStackingMode(QStackedLayout::StackAll);
    canvasLayer_ = new QWidget(this);
    auto* canvasLayout = new QStackedLayout(canvasLayer_);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvas_->setParent(canvasLayer_);
    canvasLayout->addWidget(canvas_);
    // The floating tool palette; the canvas owns it (a kept canvas already has one).
    if (!canvas_->findChild<CanvasToolsOverlay*>(QString(), Qt::FindDirectChildrenOnly))
        new CanvasToolsOverlay(model, canvas_);
    stack_->addWidget(canvasLayer_);
    restore_ = new RestoreEditorButton(model, this);
    restore_->hide();
    if (model_) {
        for (auto signal :
             {&EditorModel::pixelEditorChanged, &EditorModel::interfaceHiddenChanged, &EditorModel::documentChanged})
            connect(model_, signal, this, &EditorCanvasPane::follow);
    }
    follow();
}

void EditorCanvasPane::setTimelineOpen(bool open)
{
    if (timelineOpen_ == open)
        return;
    timelineOpen_ = open;
    follow();
}

bool EditorCanvasPane::showsTimeline() const
{
    return timelineOpen_ && model_ && !model_->pixelEditor() && !model_->interfaceHidden()
           && !model_->isImageDocument();
}

bool EditorCanvasPane::fading() const { return !fade_.isNull(); }

QWidget* EditorCanvasPane::current() const { return stack_->currentWidget(); }

void EditorCanvasPane::follow()
{
    if (!model_)
        return;
    const bool hidden = model_->interfaceHidden();
    restore_->setVisible(hidden);
    if (hidden)
        restore_->raise();
    const bool timeline = showsTimeline() && workspaceFactory();
    QWidget* wanted = timeline ? timeline_ : canvasLayer_;
    if (timeline && !timeline_) {
        timeline_ = workspaceFactory()(model_, this);
        stack_->addWidget(timeline_);
        wanted = timeline_;
    }
    if (current() == wanted)
        return;
    QWidget* leaving = current();
    if (fade_)
        fade_->stop();
    stack_->setCurrentWidget(wanted);
    // The timeline draws above the canvas while both are on screen.
    if (timeline_)
        timeline_->raise();
    restore_->raise();
    if (reduceMotion() || !isVisible()) {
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
    fade_ = fade;
    fade->setDuration(kFadeMilliseconds);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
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
}

void EditorCanvasPane::placeRestoreButton()
{
    restore_->move(width() - restore_->width() - kRestoreInset, kRestoreInset);
}

} // namespace brevant
