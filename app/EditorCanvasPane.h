#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QPropertyAnimation;
class QStackedLayout;

namespace brevant {

class CanvasView;
class EditorModel;
class ImagePlacementBar;

// The small capsule over the canvas that brings the editor interface back after the
// user hid it: faint until the pointer is over it.
class RestoreEditorButton : public QPushButton {
    Q_OBJECT

public:
    explicit RestoreEditorButton(EditorModel* model, QWidget* parent = nullptr);
    bool hovered() const { return m_hovered; }
    double shownOpacity() const { return m_hovered ? 1.0 : 0.25; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<EditorModel> m_model;
    bool m_hovered = false;
};

// The editor's centre column: the document's canvas or, while the animation timeline
// is open, the animation workspace in its place, cross-faded (0.16 s ease-out, at once
// with reduced motion). The workspace comes from a registered factory; until one is
// registered the canvas stays. While the interface is hidden the restore button sits
// 12 points in from the top trailing corner.
class EditorCanvasPane : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFadeMilliseconds = 160;
    static constexpr int kRestoreInset = 12;

    using WorkspaceFactory = std::function<QWidget*(EditorModel* model, QWidget* parent)>;
    // Installed by the animation feature at start-up.
    static void setAnimationWorkspace(WorkspaceFactory factory);

    EditorCanvasPane(EditorModel* model, CanvasView* canvas, QWidget* parent = nullptr);

    // Opens or closes the animation timeline (the animation feature's request).
    void setTimelineOpen(bool open);
    bool timelineOpen() const { return m_timelineOpen; }
    // Showing-timeline: the timeline is open, no image layer is painted, the interface is
    // shown and the document is not an image document.
    bool showsTimeline() const;

    CanvasView* canvas() const { return m_canvas; }
    QWidget* timeline() const { return m_timeline; }
    // The layer on screen (the incoming one during a cross-fade).
    QWidget* current() const;
    RestoreEditorButton* restoreButton() const { return m_restore; }
    // Centred 12 points below the canvas's top edge.
    ImagePlacementBar* placementBar() const { return m_placementBar; }
    bool fading() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void placeRestoreButton();
    void placePlacementBar();

    QPointer<EditorModel> m_model;
    QWidget* m_canvasLayer = nullptr;
    CanvasView* m_canvas = nullptr;
    QWidget* m_timeline = nullptr;
    QStackedLayout* m_stack = nullptr;
    RestoreEditorButton* m_restore = nullptr;
    ImagePlacementBar* m_placementBar = nullptr;
    QPointer<QPropertyAnimation> m_fade;
    bool m_timelineOpen = false;
};

} // namespace brevant
