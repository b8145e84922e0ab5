/*
 * Lays out sidebar, canvas and inspector and keeps the side columns in step with the model's
 * visibility flags in both directions. A flag change goes through updateVisibility, which moves
 * the columns, animated where possible; a drag goes through dividerMoved and then writeBack, which
 * sets the flags. Apart from the collapsed state the flags ask for, the sidebar can be folded when
 * the window is too narrow, and this never touches its flag. Guard members keep the two directions
 * from answering each other. A second, vertical splitter for pages and layers saves its sizes and
 * restores them when first shown.
 */
#include "app/EditorSplit.h"

#include "app/Motion.h"
#include "core/Settings.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace brevant {

namespace {

const QString kPagesLayersKey = QStringLiteral("Brevant.PagesLayersSplit");

// Opacity of a side column: collapsed columns are fully transparent, so nothing of
// them shows while they grow back.
void setAlpha(QWidget* widget, double alpha)
{
    // Setting a null effect deletes the installed one, so a fully opaque column paints directly
    // again instead of through an offscreen image.
    if (alpha >= 1) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    // An effect already in place is reused, so an animation does not install a new one on each
    // frame.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

} // namespace

EditorSplit::EditorSplit(EditorModel* model, QWidget* sidebarWidget, QWidget* canvas, QWidget* inspectorWidget,
                         QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), m_model(model)
{
    setHandleWidth(1);
    setStyleSheet(QStringLiteral("QSplitter::handle { background: palette(mid); }"));
    setChildrenCollapsible(true);
    setAccessibleName(QStringLiteral("Editor"));
    addWidget(sidebarWidget);
    addWidget(canvas);
    addWidget(inspectorWidget);
    sidebarWidget->setMinimumWidth(kSidebarMinimum);
    sidebarWidget->setMaximumWidth(kSidebarMaximum);
    canvas->setMinimumWidth(kCanvasMinimum);
    inspectorWidget->setMinimumWidth(kInspectorMinimum);
    inspectorWidget->setMaximumWidth(kInspectorMaximum);
    setCollapsible(0, true);
    // The side columns can be dragged shut, which dividerMoved recognises by a size of 0; the
    // canvas cannot.
    setCollapsible(1, false);
    setCollapsible(2, true);
    // Window resizes go to the canvas; the side columns keep their widths.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setStretchFactor(2, 0);
    for (Side side : {Side::sidebar, Side::inspector}) {
        m_collapsed[side] = target(side);
        setAlpha(sideWidget(side), m_collapsed[side] ? 0 : 1);
    }
    connect(this, &QSplitter::splitterMoved, this, &EditorSplit::dividerMoved);
}

// True means collapsed. A hidden interface overrides both flags without changing them, so the
// columns return as they were when it is shown again. Without a model the present state is its own
// target, and nothing changes.
bool EditorSplit::target(Side side) const
{
    if (!m_model)
        return m_collapsed[side];
    return m_model->interfaceHidden() || !(side == Side::sidebar ? m_model->showSidebar() : m_model->showInspector());
}

// The last open width wins; until there is one, a fraction of the splitter's width is used, held
// between the column's minimum and maximum.
int EditorSplit::preferredWidth(Side side) const
{
    if (m_lastWidth[side] > 0)
        return m_lastWidth[side];
    const int total = std::max(width(), 1);
    return side == Side::sidebar ? std::clamp(int(total * kSidebarFraction), kSidebarMinimum, kSidebarMaximum)
                                 : std::clamp(int(total * kInspectorFraction), kInspectorMinimum, kInspectorMaximum);
}

void EditorSplit::showEvent(QShowEvent* event)
{
    QSplitter::showEvent(event);
    // The first sizes wait for the first show, when the splitter has its real width. Later shows
    // keep whatever sizes the user has set.
    if (m_sized)
        return;
    m_sized = true;
    setFolded();
    setAlpha(sideWidget(Side::sidebar), hidden(Side::sidebar) ? 0 : 1);
    // Three columns have two handles between them, and their width is not part of the sizes.
    const int total = width() - 2 * handleWidth();
    const int left = hidden(Side::sidebar) ? 0 : preferredWidth(Side::sidebar);
    const int right = m_collapsed[Side::inspector] ? 0 : preferredWidth(Side::inspector);
    setSizes({left, std::max(total - left - right, kCanvasMinimum), right});
}

QSize EditorSplit::minimumSizeHint() const
{
    // The sidebar folds away rather than hold the window wide.
    return {kMinimumWidth, QSplitter::minimumSizeHint().height()};
}

void EditorSplit::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    refold();
}

// Folds an open sidebar when the width cannot hold the minimums of all open columns plus two
// handles of 1 pixel. A width exactly equal to that sum still fits, a collapsed inspector counts
// as 0, and a collapsed sidebar is never folded. The sidebar's minimum drops to 0 while folded.
bool EditorSplit::setFolded()
{
    const int inspectorWidth = m_collapsed[Side::inspector] ? 0 : kInspectorMinimum;
    m_folded = !m_collapsed[Side::sidebar]
               && width() < kSidebarMinimum + kCanvasMinimum + inspectorWidth + 2 * handleWidth();
    sideWidget(Side::sidebar)->setMinimumWidth(m_folded ? 0 : kSidebarMinimum);
    return m_folded;
}

void EditorSplit::refold()
{
    // An animation owns the sizes while it runs; its finished handler calls refold again.
    if (m_animation)
        return;
    const bool was = m_folded;
    if (setFolded() == was)
        return;
    setAlpha(sideWidget(Side::sidebar), hidden(Side::sidebar) ? 0 : 1);
    if (!m_sized || m_collapsed[Side::sidebar])
        return;
    QList<int> now = sizes();
    // The sidebar comes back at the width the user gave it, not one the window squeezed.
    if (m_folded) {
        // The canvas takes over the sidebar's width: {200, 500, 250} becomes {0, 700, 250}.
        // m_lastWidth is left alone, so unfolding can give the width back.
        now[1] += now[0];
        now[0] = 0;
    } else {
        now[0] = preferredWidth(Side::sidebar);
        now[1] = std::max(now[1] - now[0], kCanvasMinimum);
    }
    setSizes(now);
}

void EditorSplit::dividerMoved()
{
    // The splitter reports the user's drags only; the flags' own collapses come from
    // setSizes, but the guard keeps that true whatever path a size change takes.
    const QList<int> now = sizes();
    bool changed = false;
    // Correcting the sizes does not disturb the loop below, which reads the earlier list: it skips
    // a folded sidebar, and the inspector's entry is the same in both.
    if (m_folded && now.value(0) > 0) {
        // A folded sidebar has no room to open into.
        QList<int> sizes = now;
        sizes[1] += sizes[0];
        sizes[0] = 0;
        setSizes(sizes);
    }
    for (Side side : {Side::sidebar, Side::inspector}) {
        if (side == Side::sidebar && m_folded)
            continue;
        const bool collapsed = now.value(widgetIndex(side)) == 0;
        // Recorded only while the column is open, so a column dragged shut reopens at its last
        // non-zero width.
        if (!collapsed)
            m_lastWidth[side] = now.value(widgetIndex(side));
        if (collapsed != m_collapsed[side]) {
            m_collapsed[side] = collapsed;
            changed = true;
        }
    }
    if (!changed || m_applyingVisibility || !m_model || m_model->interfaceHidden())
        return;
    // Deferred until the splitter has finished handling the drag. writeBack reads m_collapsed when
    // it runs, so it writes the latest state, and it checks the model and the hidden interface
    // again because either may have changed.
    QTimer::singleShot(0, this, &EditorSplit::writeBack);
}

void EditorSplit::writeBack()
{
    if (!m_model || m_model->interfaceHidden())
        return;
    for (Side side : {Side::sidebar, Side::inspector})
        setAlpha(sideWidget(side), hidden(side) ? 0 : 1);
    // The columns already are as the flags will be: the flag changes apply nothing.
    m_writingBack = true;
    // Between these two calls the inspector's flag can still be the old one. Without the guard, an
    // updateVisibility at that moment would take the dragged column for outdated and move it back.
    m_model->setShowSidebar(!m_collapsed[Side::sidebar]);
    m_model->setShowInspector(!m_collapsed[Side::inspector]);
    m_writingBack = false;
}

void EditorSplit::updateVisibility()
{
    if (m_writingBack)
        return;
    QList<Side> changes;
    for (Side side : {Side::sidebar, Side::inspector})
        if (m_collapsed[side] != target(side))
            changes.append(side);
    if (changes.isEmpty())
        return;
    for (Side side : changes) {
        QWidget* column = sideWidget(side);
        QWidget* focus = QApplication::focusWidget();
        // m_collapsed still holds the old state here, so an open column in this list is about to
        // close. Its focus is dropped so that typing does not go into a widget nobody can see.
        if (!m_collapsed[side] && focus && column->isAncestorOf(focus))
            focus->clearFocus();
    }
    m_applyingVisibility = true;
    // Stopping an animation before its end emits no finished signal, so the clean-up is called by
    // hand; otherwise columns it had released would keep a minimum width of 0.
    if (m_animation) {
        m_animation->stop();
        finishAnimation();
    }
    const QList<int> start = sizes();
    const bool wasFolded = m_folded;
    for (Side side : changes) {
        const int index = widgetIndex(side);
        if (!m_collapsed[side] && start.value(index) > 0)
            m_lastWidth[side] = start.value(index);
        // Flipping is enough to reach the target, since the list holds only columns that differ
        // from it.
        m_collapsed[side] = !m_collapsed[side];
    }
    // The inspector's change may give the sidebar room, or take it away.
    QList<Side> moving = changes;
    // The sidebar can have to move although its own flag did not change, so it joins the list when
    // its folding changed.
    if (setFolded() != wasFolded && !m_collapsed[Side::sidebar] && !moving.contains(Side::sidebar))
        moving.prepend(Side::sidebar);
    QList<int> end = start;
    for (Side side : moving) {
        const int index = widgetIndex(side);
        const int wanted = hidden(side) ? 0 : preferredWidth(side);
        // The canvas pays for or gains each difference, so the total stays the same. With {200,
        // 600, 0} and an inspector opening at 250, the canvas becomes 600 + 0 - 250 = 350, giving
        // {200, 350, 250}.
        end[1] += end[index] - wanted;
        end[index] = wanted;
    }
    const bool animated = isVisible() && window()->isVisible() && !reduceMotion();
    if (!animated) {
        for (Side side : moving)
            setAlpha(sideWidget(side), hidden(side) ? 0 : 1);
        setSizes(end);
        m_applyingVisibility = false;
        return;
    }
    // Columns pass below their minimum width while they move.
    for (Side side : moving)
        sideWidget(side)->setMinimumWidth(0);
    auto* animation = new QVariantAnimation(this);
    m_animation = animation;
    animation->setDuration(kAnimationMilliseconds);
    animation->setEasingCurve(columnCurve());
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Each frame interpolates between the two lists: an inspector going from 0 to 250 is 125 wide
    // at t = 0.5. Columns being hidden fade out as the others fade in.
    connect(animation, &QVariantAnimation::valueChanged, this, [this, start, end, moving](const QVariant& value) {
        const double t = value.toDouble();
        QList<int> now = start;
        for (int i = 0; i < now.size(); ++i)
            now[i] = int(std::lround(start[i] + (end.value(i) - start[i]) * t));
        setSizes(now);
        for (Side side : moving)
            setAlpha(sideWidget(side), hidden(side) ? 1 - t : t);
    });
    // The clean-up comes first because refold returns early while m_animation is set. The final
    // sizes are then applied with the minimum widths back in force.
    connect(animation, &QVariantAnimation::finished, this, [this, end] {
        finishAnimation();
        setSizes(end);
        refold(); // the window may have been resized meanwhile
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    m_applyingVisibility = false;
}

void EditorSplit::finishAnimation()
{
    m_animation = nullptr;
    widget(0)->setMinimumWidth(m_folded ? 0 : kSidebarMinimum);
    widget(2)->setMinimumWidth(kInspectorMinimum);
    for (Side side : {Side::sidebar, Side::inspector})
        setAlpha(sideWidget(side), hidden(side) ? 0 : 1);
}

PagesLayersSplit::PagesLayersSplit(QWidget* pages, QWidget* layers, QWidget* parent) : QSplitter(Qt::Vertical, parent)
{
    setHandleWidth(1);
    setStyleSheet(QStringLiteral("QSplitter::handle { background: palette(mid); }"));
    setAccessibleName(QStringLiteral("Pages and Layers"));
    addWidget(pages);
    addWidget(layers);
    pages->setMinimumHeight(kPagesMinimum);
    layers->setMinimumHeight(kLayersMinimum);
    // Neither part can be dragged shut, so the sizes stored below come from two open parts.
    setChildrenCollapsible(false);
    setCollapsible(0, false);
    setCollapsible(1, false);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    // Runs for the user's drags; the setSizes calls in showEvent do not emit this signal, so
    // default sizes are not saved as a choice.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        QJsonArray stored;
        for (int size : sizes())
            stored.append(size);
        Settings::setValue(kPagesLayersKey, stored);
    });
}

void PagesLayersSplit::showEvent(QShowEvent* event)
{
    QSplitter::showEvent(event);
    if (m_restored)
        return;
    m_restored = true;
    const QJsonArray stored = Settings::value(kPagesLayersKey).toArray();
    // A missing or malformed setting yields an empty array or zeros and falls through to the
    // default split.
    if (stored.size() == 2 && stored[0].toInt() > 0 && stored[1].toInt() > 0) {
        setSizes({stored[0].toInt(), stored[1].toInt()});
        return;
    }
    // Pages get their fraction of the height but at least their minimum, and layers get the rest,
    // again no less than their minimum.
    const int pages = std::max(int(height() * kPagesFraction), kPagesMinimum);
    setSizes({pages, std::max(height() - pages, kLayersMinimum)});
}

} // namespace brevant
