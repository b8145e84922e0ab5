/*
 * Checks where the main and settings strips sit over the canvas, when they are visible and how
 * they take mouse and key input. The Palette fixture builds a model, a view of 1100 by 760 and the
 * overlay holding both strips. Placement lives in stored settings and a shared object rather than
 * in the fixture, so stored keys are cleared around its lifetime. After a change to the model or
 * placement, settle() has to run before strip geometry is read.
 */
#include "canvas/CanvasToolPalette.h"

#include "canvas/ArtboardGuideTools.h"
#include "canvas/CanvasControlRegion.h"
#include "canvas/CanvasView.h"
#include "canvas/DrawingToolControls.h"
#include "canvas/ToolShortcuts.h"
#include "CanvasTestSupport.h"
#include "CanvasControlsTestSupport.h"
#include "core/Settings.h"
#include "model/ModelFixtures.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

void clearPlacement()
{
    Settings::remove(QString::fromLatin1(ToolbarPlacement::kMainKey));
    Settings::remove(QString::fromLatin1(ToolbarPlacement::kSettingsKey));
}

// The overlay is declared last and so destroyed first, while the model and view it was given
// pointers to still exist.
struct Palette {
    EditorModel model{documentFile(kPageWithRect)};
    CanvasView view{whitePictures()};
    std::unique_ptr<CanvasToolsOverlay> overlay;

    Palette()
    {
        // Cleared before the overlay is built, so that no stored edge from earlier runs is there
        // to be read.
        clearPlacement();
        view.resize(1100, 760);
        model.choosePage(QStringLiteral("p1"), false);
        view.setModel(&model);
        overlay = std::make_unique<CanvasToolsOverlay>(&model, &view);
        view.show();
        settle();
    }
    ~Palette() { clearPlacement(); }
    void settle()
    {
        // Handling one event can post another, so several passes run before the strips are laid
        // out explicitly.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        overlay->relayout();
    }
    QRect main() const { return overlay->mainStrip()->geometry(); }
    QRect settings() const { return overlay->settingsStrip()->geometry(); }
};

} // namespace

TEST(CanvasToolPalette, TheSettingsStripSitsAboveTheMainStripByDefault)
{
    Palette p;
    // The chosen page is selected, which shows its guide tools; nothing selected, the
    // select tool has no settings.
    p.model.setSelectedPageID(std::nullopt);
    p.settle();
    EXPECT_TRUE(p.overlay->mainStrip()->isVisible());
    EXPECT_FALSE(p.overlay->settingsStrip()->isVisible()) << "the select tool has no settings";
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the true edge,
    // here 744.
    EXPECT_EQ(p.main().bottom() + 1, 760 - 16) << "16 points from the bottom edge";
    // A whole-number centre can be off by one for an even width, hence the tolerance around half
    // of 1100.
    EXPECT_NEAR(p.main().center().x(), 550, 1);

    p.model.setTool(EditorTool::star);
    p.settle();
    ASSERT_TRUE(p.overlay->settingsStrip()->isVisible());
    EXPECT_EQ(p.settings().bottom() + 1 + 10, p.main().top()) << "10 points above the main strip";

    p.model.setShowRulers(true);
    p.settle();
    // Rulers widen the bottom margin from 16 to 28, which lifts the strip's edge from 744 to 732.
    EXPECT_EQ(p.main().bottom() + 1, 760 - 28);
    p.model.setShowRulers(false);

    // A picture is written only when the variable names a path; no expectation depends on it.
    if (const char* path = std::getenv("BREVANT_PALETTE_PNG"))
        p.view.grab().save(QString::fromLocal8Bit(path));
}

TEST(CanvasToolPalette, StoredEdgesMoveTheStrips)
{
    Palette p;
    p.model.setTool(EditorTool::direct);
    for (const char* text : {"auto", "middle"}) {
        ToolbarPlacement::shared().setSettingsText(QString::fromLatin1(text));
        p.settle();
        // The 11 is the 10 point gap plus the one that QRect::bottom() falls short.
        EXPECT_EQ(p.settings().bottom() + 11, p.main().top()) << text << " follows the main strip";
    }
    ToolbarPlacement::shared().setSettingsText(QStringLiteral("right"));
    p.settle();
    EXPECT_EQ(p.settings().right() + 1, 1100 - 16) << "on the right although the main strip is at the bottom";
    EXPECT_TRUE(ToolbarEdges::vertical(p.overlay->settingsStrip()->edge()));

    ToolbarPlacement::shared().setMainEdge(CanvasToolbarEdge::left);
    p.settle();
    EXPECT_EQ(p.main().left(), 16);
    if (const char* path = std::getenv("BREVANT_PALETTE_SIDE_PNG"))
        p.view.grab().save(QString::fromLocal8Bit(path));
    EXPECT_EQ(p.overlay->mainStrip()->drawingTools()->edge(), CanvasToolbarEdge::left);

    // Mirroring changes only where a strip is shown. The main strip stored as left ends at 1084,
    // and the settings strip stored as right starts at 16.
    p.view.setLayoutDirection(Qt::RightToLeft);
    p.settle();
    EXPECT_EQ(p.main().right() + 1, 1100 - 16) << "left shows at the right in a right-to-left layout";
    EXPECT_EQ(p.overlay->mainStrip()->edge(), CanvasToolbarEdge::left) << "the strip keeps the stored edge";
    EXPECT_EQ(p.settings().left(), 16) << "and right at the left";
}

TEST(CanvasToolPalette, ASelectedPageShowsItsGuideTools)
{
    Palette p;
    p.model.setSelectedPageID(QStringLiteral("p1"));
    p.settle();
    ASSERT_TRUE(p.overlay->settingsStrip()->isVisible());
    EXPECT_TRUE(p.overlay->settingsStrip()->findChild<ArtboardGuideTools*>(QStringLiteral("ArtboardGuideTools")));
}

TEST(CanvasToolPalette, AHiddenInterfaceShowsNothing)
{
    Palette p;
    // The star tool has settings, so both strips would be visible here if the interface were not
    // hidden.
    p.model.setTool(EditorTool::star);
    p.model.setInterfaceHidden(true);
    p.settle();
    EXPECT_FALSE(p.overlay->mainStrip()->isVisible());
    EXPECT_FALSE(p.overlay->settingsStrip()->isVisible());
    p.model.setInterfaceHidden(false);
    p.settle();
    EXPECT_TRUE(p.overlay->mainStrip()->isVisible());
}

TEST(CanvasToolPalette, StripsAreNamedAndClaimTheArrow)
{
    Palette p;
    EXPECT_EQ(p.overlay->mainStrip()->accessibleName(), QStringLiteral("Canvas tools"));
    EXPECT_EQ(p.overlay->mainStrip()->objectName(), QStringLiteral("canvas-tool-palette"));
    EXPECT_EQ(p.overlay->settingsStrip()->objectName(), QStringLiteral("canvas-tool-settings"));
    const QPointF inside = p.main().center();
    const auto cursor = controlCursor(p.model, inside, &p.view);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->kind, CanvasCursor::Kind::arrow);
    // Away from the strips there is no control cursor; the main strip is centred at the bottom,
    // far from (50, 50).
    EXPECT_FALSE(controlCursor(p.model, QPointF(50, 50), &p.view));

    // A drag across the panel between its buttons draws nothing on the page below.
    ToolbarPlacement::shared().setMainEdge(CanvasToolbarEdge::top);
    // With the rectangle tool active, a drag that reached the page could start a drawing or add a
    // node, which the node count and drawing() would reveal.
    p.model.setTool(EditorTool::rect);
    p.settle();
    const int nodes = int(p.model.document().size());
    CanvasStrip* strip = p.overlay->mainStrip();
    const QPoint edge(strip->width() / 2, strip->height() - 3);
    ASSERT_TRUE(p.view.pageAt(QPointF(strip->mapTo(&p.view, edge)), false)) << "the point lies over the page";
    QTest::mousePress(strip, Qt::LeftButton, {}, edge);
    // The events go to the strip itself, although the drag ends 37 pixels below its lower edge,
    // outside the panel.
    QTest::mouseMove(strip, edge + QPoint(40, 40));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, edge + QPoint(40, 40));
    EXPECT_EQ(int(p.model.document().size()), nodes);
    EXPECT_FALSE(p.view.drawing());
}

TEST(CanvasToolPalette, LettersOnTheCanvasChooseTools)
{
    // Stored shortcuts are removed and the shared table reloaded before the fixture exists, so the
    // letters below have their default meaning.
    Settings::remove(QString::fromLatin1(ToolShortcuts::kStorageKey));
    ToolShortcuts::shared().reload();
    Palette p;
    QTest::keyClick(&p.view, Qt::Key_R);
    EXPECT_EQ(p.model.tool(), EditorTool::rect);
    // Ctrl+R is sent between two plain letters to show that the next plain letter still chooses
    // its tool.
    QTest::keyClick(&p.view, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(&p.view, Qt::Key_T);
    EXPECT_EQ(p.model.tool(), EditorTool::text);
    QTest::keyClick(&p.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(p.model.tool(), EditorTool::text) << "with Ctrl the letter is a command";
    p.settle();
    EXPECT_EQ(p.overlay->mainStrip()->drawingTools()->groups().at(0)->primary()->isChecked(), false);
}
