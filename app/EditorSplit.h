#pragma once

#include <QPointer>
#include <QSplitter>

class QVariantAnimation;

namespace brevant {

class EditorModel;

// The editor's three columns: the layer sidebar, the canvas pane and the inspector. The
// side columns follow the model's showSidebar, showInspector and interfaceHidden; a
// collapse or expansion the user makes by dragging a divider is written back into
// showSidebar and showInspector on the next event-loop turn, never from inside the
// splitter's own notification, and never for a collapse the split made itself. While the
// split is narrower than every shown column at its minimum, the sidebar folds away first,
// so that the canvas and the inspector stay whole; it comes back once the columns fit,
// and the model's flags never hear of it.
class EditorSplit : public QSplitter {
    Q_OBJECT

public:
    static constexpr int kSidebarMinimum = 220;
    static constexpr int kSidebarMaximum = 320;
    static constexpr double kSidebarFraction = 0.18;
    static constexpr int kCanvasMinimum = 420;
    static constexpr int kInspectorMinimum = 300;
    static constexpr int kInspectorMaximum = 380;
    static constexpr double kInspectorFraction = 0.23;
    static constexpr int kAnimationMilliseconds = 300;

    // The split takes the three column widgets as its children.
    EditorSplit(EditorModel* model, QWidget* sidebar, QWidget* canvas, QWidget* inspector, QWidget* parent = nullptr);

    // Brings the side columns to what the model's flags ask for, animated while the split
    // is on screen and motion is not reduced.
    void updateVisibility();

    // The narrowest split that shows the canvas and the inspector whole (the sidebar folds).
    static constexpr int kMinimumWidth = kCanvasMinimum + kInspectorMinimum + 2;

    QSize minimumSizeHint() const override;

    bool sidebarCollapsed() const { return m_collapsed[0]; }
    bool sidebarFolded() const { return m_folded; }
    bool inspectorCollapsed() const { return m_collapsed[1]; }
    bool applyingVisibility() const { return m_applyingVisibility; }
    bool animating() const { return m_animation != nullptr; }

    // A divider moved the way the user drags it (index 1: the sidebar's, 2: the inspector's).
    void dragDivider(int index, int position) { moveSplitter(position, index); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum Side { sidebar = 0, inspector = 1 };
    int widgetIndex(Side side) const { return side == sidebar ? 0 : 2; }
    QWidget* sideWidget(Side side) const { return widget(widgetIndex(side)); }
    int preferredWidth(Side side) const;
    bool target(Side side) const;
    // Out of sight: collapsed, or the sidebar folded.
    bool hidden(Side side) const { return m_collapsed[side] || (side == Side::sidebar && m_folded); }
    // Whether the shown sidebar must fold at the split's width; sets its minimum to match.
    bool setFolded();
    void refold();
    void dividerMoved();
    void writeBack();
    void finishAnimation();

    QPointer<EditorModel> m_model;
    bool m_collapsed[2] = {false, false};
    bool m_folded = false;
    int m_lastWidth[2] = {0, 0};
    bool m_applyingVisibility = false;
    bool m_writingBack = false;
    bool m_sized = false;
    QVariantAnimation* m_animation = nullptr;
};

// The sidebar's pages over its layers, stacked; neither pane collapses, and the divider
// position is kept between launches under "Brevant.PagesLayersSplit".
class PagesLayersSplit : public QSplitter {
    Q_OBJECT

public:
    static constexpr int kPagesMinimum = 96;
    static constexpr int kLayersMinimum = 140;
    static constexpr double kPagesFraction = 0.32;

    PagesLayersSplit(QWidget* pages, QWidget* layers, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_restored = false;
};

} // namespace brevant
