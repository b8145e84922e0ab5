/*
 * Checks which of two surfaces the editor's middle column shows, the canvas or the timeline, and
 * how the button that restores a hidden interface looks and acts. The timeline comes from a
 * factory set on the class, so the shared fixture installs one before it builds a pane and clears
 * it afterwards. Tests then change the model and read the pane's current surface. The motion
 * setting must be chosen before the pane exists, because it decides whether a switch is instant or
 * fades.
 */
#include "app/EditorCanvasPane.h"

#include "AppTestSupport.h"
#include "app/Motion.h"
#include "canvas/CanvasView.h"
#include "core/Settings.h"

#include <QEnterEvent>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

struct Pane {
    // Declared ahead of the window so that it is destroyed after it: the window deletes the pane,
    // which still points at this model.
    EditorModel model{documentFile(kTwoPages)};
    EditorCanvasPane* pane = nullptr;
    QWidget window;

    Pane()
    {
        EditorCanvasPane::setAnimationWorkspace([](EditorModel*, QWidget* parent) {
            auto* workspace = new QWidget(parent);
            workspace->setObjectName(QStringLiteral("timeline"));
            return workspace;
        });
        auto* canvas = new CanvasView;
        canvas->setModel(&model);
        pane = new EditorCanvasPane(&model, canvas, &window);
        window.resize(800, 600);
        pane->resize(800, 600);
        window.show();
        turn();
    }
    ~Pane() { EditorCanvasPane::setAnimationWorkspace({}); }
    // The second half guards against a false yes: with no timeline built, two null pointers would
    // compare equal.
    bool showsTimeline() const { return pane->current() == pane->timeline() && pane->timeline(); }
};

struct Motion {
    explicit Motion(bool reduce) { setReduceMotion(reduce); }
    // Removing the key, not writing false, leaves the next test with no stored choice at all.
    ~Motion() { Settings::remove(QStringLiteral("BrevantReduceMotion")); }
};

} // namespace

TEST(EditorCanvasPane, TheTimelineGivesWayToPaintingAHiddenInterfaceAndImageDocuments)
{
    Motion reduced(true);
    Pane p;
    EXPECT_FALSE(p.showsTimeline());
    p.pane->setTimelineOpen(true);
    EXPECT_TRUE(p.showsTimeline());

    p.model.setInterfaceHidden(true);
    EXPECT_FALSE(p.showsTimeline());
    EXPECT_TRUE(p.pane->restoreButton()->isVisible());
    p.model.setInterfaceHidden(false);
    EXPECT_TRUE(p.showsTimeline());
    EXPECT_FALSE(p.pane->restoreButton()->isVisible());

    auto raster = std::make_shared<FakeRaster>();
    raster->nodeID = QStringLiteral("a");
    // The timeline is never closed here, only displaced, so clearing the value brings it back
    // without another setTimelineOpen call.
    p.model.setPixelEditorValue(raster);
    EXPECT_FALSE(p.showsTimeline());
    p.model.setPixelEditorValue(nullptr);
    EXPECT_TRUE(p.showsTimeline());
    // Reduced motion switches at once.
    EXPECT_FALSE(p.pane->fading());
}

TEST(EditorCanvasPane, SwitchingCrossFadesUnlessMotionIsReduced)
{
    Motion moving(false);
    Pane p;
    p.pane->setTimelineOpen(true);
    EXPECT_TRUE(p.pane->fading());
    EXPECT_TRUE(p.pane->canvas()->parentWidget()->isVisible()); // both on screen while fading
    ASSERT_TRUE(spinUntil([&] { return !p.pane->fading(); }));
    EXPECT_FALSE(p.pane->canvas()->parentWidget()->isVisible());
    // A graphics effect left behind would keep the timeline drawing through an offscreen pixmap
    // after the fade.
    EXPECT_EQ(p.pane->timeline()->graphicsEffect(), nullptr);
}

TEST(EditorCanvasPane, WithoutAnAnimationWorkspaceTheCanvasStays)
{
    EditorCanvasPane::setAnimationWorkspace({});
    EditorModel model(documentFile(kTwoPages));
    auto* canvas = new CanvasView;
    EditorCanvasPane pane(&model, canvas);
    pane.setTimelineOpen(true);
    EXPECT_EQ(pane.timeline(), nullptr);
    EXPECT_TRUE(pane.current()->isAncestorOf(canvas));
}

TEST(EditorCanvasPane, TheRestoreButtonSitsInTheTopTrailingCornerAndIsFaintUntilHovered)
{
    Motion reduced(true);
    Pane p;
    p.model.setInterfaceHidden(true);
    RestoreEditorButton* button = p.pane->restoreButton();
    // QRect::right() is left + width - 1, hence the + 1 to reach the outer edge.
    EXPECT_EQ(button->geometry().right() + 1, p.pane->width() - EditorCanvasPane::kRestoreInset);
    EXPECT_EQ(button->geometry().top(), EditorCanvasPane::kRestoreInset);
    EXPECT_EQ(button->shownOpacity(), 0.25);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Show UI"));
    // Sent straight to the button, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_EQ(button->shownOpacity(), 1.0);
    button->click();
    EXPECT_FALSE(p.model.interfaceHidden());
}
