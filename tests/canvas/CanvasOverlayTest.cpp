/*
 * Drives a CanvasView with a model and a stub composer, then inspects the paths, text and
 * visibility of the named overlay layers. Canvas tests change the model or send pointer events,
 * call present() to bring the overlay up to date, and look layers up by name. The snap guide tests
 * work without that fixture: one feeds guides straight into a bare layer, the other produces them
 * through a real drag.
 */
#include "canvas/CanvasView.h"

#include "CanvasTestSupport.h"
#include "canvas/SnapGuideOverlay.h"
#include "model/ModelFixtures.h"

#include <QJsonArray>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 420, "height": 594, "order": 0, "format": "A4", "name": "Cover"},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 100, "height": 80, "order": 1},
  "small": {"kind": "rect", "page": "p1", "x": 200, "y": 10, "width": 20, "height": 20, "order": 2},
  "locked": {"kind": "rect", "page": "p1", "x": 200, "y": 200, "width": 100, "height": 100, "order": 3, "locked": true}
})";

// The view is given a pointer to the model, so the model is declared first and destroyed last.
struct Canvas {
    EditorModel model{documentFile(kDocument)};
    CanvasView view{whitePictures()};

    Canvas()
    {
        view.resize(900, 700);
        model.choosePage(QStringLiteral("p1"), false);
        view.setModel(&model);
        view.synchronise();
        // At zoom 1 a page unit is one view point, which the pixel sums and grip counts in the
        // tests rely on.
        view.setZoom(1, QPointF(0, 0));
        present();
    }
    void present()
    {
        framesSettled(view);
        QCoreApplication::processEvents();
        view.scheduleFrame();
        // Presented directly, so a test need not wait for the frame timer before reading the
        // layers.
        view.presentViewport();
    }
    // The name must belong to an existing layer, because the result of find is dereferenced at
    // once.
    const OverlayLayer& layer(const char* name) { return *view.overlay().find(QString::fromLatin1(name)); }
    QPointF at(double x, double y) const { return view.pageOrigin() + QPointF(x, y) * view.zoom(); }
};

// Closed subpaths of a path.
int shapes(const QPainterPath& path)
{
    // A subpath starts with one moveTo whether or not it is closed, so a plain line counts the
    // same as a rectangle.
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        count += path.elementAt(i).isMoveTo() ? 1 : 0;
    return count;
}

} // namespace

TEST(CanvasOverlay, TheSelectionFrameShowsGripsAndTheRotationKnobUnlessLocked)
{
    Canvas canvas;
    // The 100 by 80 node has room for 9 shapes, the 20 by 20 one loses its edge grips and keeps 5,
    // and the locked one has none although its frame is still drawn.
    const struct {
        const char* id;
        int grips; // corner and edge grips plus the knob
    } cases[] = {{"a", 4 + 4 + 1}, {"small", 4 + 1}, {"locked", 0}};
    for (const auto& c : cases) {
        canvas.model.select(QString::fromLatin1(c.id));
        canvas.present();
        EXPECT_FALSE(canvas.layer("selection").path().isEmpty()) << c.id;
        EXPECT_EQ(shapes(canvas.layer("handles").path()), c.grips) << c.id;
    }
    canvas.model.select(QStringLiteral("a"));
    canvas.model.setTool(EditorTool::pen);
    canvas.present();
    EXPECT_TRUE(canvas.layer("selection").path().isEmpty()) << "no handles with a vector tool";
    EXPECT_TRUE(canvas.layer("handles").path().isEmpty());
}

TEST(CanvasOverlay, SeveralSelectedNodesGetOutlinesAndTheMarqueeItsBand)
{
    Canvas canvas;
    canvas.model.select(QStringLiteral("a"));
    canvas.present();
    EXPECT_TRUE(canvas.layer("multiSelection").path().isEmpty());
    canvas.model.select(IdSet{QStringLiteral("a"), QStringLiteral("small")});
    canvas.present();
    EXPECT_EQ(shapes(canvas.layer("multiSelection").path()), 2);

    // With the selection emptied, outlines in multiSelection can only come from the marquee. The
    // press at (150, 5) falls between "a", which ends at x 110, and "small", which starts at 200.
    canvas.model.select(IdSet{});
    canvas.view.pointerDown(canvas.at(150, 5), {}, 1);
    canvas.view.pointerDragged(canvas.at(151, 6), {});
    canvas.present();
    EXPECT_TRUE(canvas.layer("marquee").path().isEmpty()) << "under 3 points";
    // The band now spans (150, 5) to (250, 250). It covers "small" and overlaps "locked", so the
    // single outline expected below belongs to "small".
    canvas.view.pointerDragged(canvas.at(250, 250), {});
    canvas.present();
    EXPECT_FALSE(canvas.layer("marquee").path().isEmpty());
    EXPECT_EQ(shapes(canvas.layer("multiSelection").path()), 1) << "what the marquee would select, locked left out";
    canvas.view.pointerUp(canvas.at(250, 250), {});
    canvas.present();
    EXPECT_TRUE(canvas.layer("marquee").path().isEmpty());
}

TEST(CanvasOverlay, TheDrawingPreviewShowsItsSize)
{
    Canvas canvas;
    canvas.model.setTool(EditorTool::rect);
    canvas.view.synchronise();
    canvas.view.pointerDown(canvas.at(50, 300), {}, 1);
    // The size is 40.4 by 30.5 before rounding, which the label shows as 40 and 31.
    canvas.view.pointerDragged(canvas.at(90.4, 330.5), {});
    canvas.present();
    EXPECT_TRUE(canvas.layer("drawingOutline").visible());
    EXPECT_EQ(canvas.layer("drawingSize").text(), QStringLiteral("40 × 31"));
    canvas.view.pointerUp(canvas.at(90, 330), {});
    canvas.present();
    EXPECT_FALSE(canvas.layer("drawingOutline").visible());
}

TEST(CanvasOverlay, ATextFramePreviewIsADashedOutlineWithoutFill)
{
    Canvas canvas;
    canvas.model.setTool(EditorTool::text);
    canvas.view.synchronise();
    canvas.view.pointerDown(canvas.at(50, 300), {}, 1);
    canvas.view.pointerDragged(canvas.at(150, 340), {});
    canvas.present();
    EXPECT_TRUE(canvas.layer("drawingFill").path().isEmpty());
    EXPECT_FALSE(canvas.layer("drawingOutline").path().isEmpty());
    canvas.view.cancelDrawing();
}

TEST(CanvasOverlay, PageCaptionsNameThePaperFormat)
{
    Canvas canvas;
    // The fixture's constructor has already presented a frame, so the captions can be read
    // straight away.
    EXPECT_EQ(canvas.layer("name").text(), QStringLiteral("Cover"));
    EXPECT_EQ(canvas.layer("format").text(), QStringLiteral("A4 · 210 × 297 mm"));
}

TEST(SnapGuideOverlay, DrawsLinesAndTagsGapsInThePageUnit)
{
    // The tag holds a decimal fraction, and the C locale fixes its separator as a point on any
    // machine. The default applies to the whole process.
    QLocale::setDefault(QLocale::c());
    OverlayLayer root;
    // With 2 units per millimetre a gap of 50 units is 25 mm, hence the 2.5 cm expected on the
    // tag.
    const QJsonObject page = json(R"({"pageUnit": "cm", "unitsPerMM": 2})");
    const auto guides = [](int gaps) {
        QJsonArray list;
        list.append(json(R"({"axis": "x", "value": 10, "start": 0, "end": 100})"));
        for (int i = 0; i < gaps; ++i)
            list.append(json(R"({"value": 20, "start": 0, "end": 50, "kind": "gap", "distance": 50})"));
        return list;
    };
    SnapGuideOverlay::update(root, guides(5), QPointF(100, 100), 2, page);
    const OverlayLayer* lines = root.find(QStringLiteral("lines"));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(shapes(lines->path()), 6 * 3) << "a line and two end marks per guide";
    EXPECT_EQ(root.find(QStringLiteral("tag0"))->text(), QStringLiteral("2.5 cm"));

    // Three gaps need tag0 to tag2. The two surplus tags from the first call stay in the tree and
    // are only hidden, so find still returns them.
    SnapGuideOverlay::update(root, guides(3), QPointF(100, 100), 2, page);
    EXPECT_TRUE(root.find(QStringLiteral("tag2"))->visible());
    EXPECT_FALSE(root.find(QStringLiteral("tag3"))->visible());
    EXPECT_FALSE(root.find(QStringLiteral("tag4"))->visible());

    SnapGuideOverlay::update(root, QJsonArray(), QPointF(100, 100), 2, json(R"({"pageUnit": "px"})"));
    EXPECT_TRUE(lines->path().isEmpty());
    EXPECT_FALSE(root.find(QStringLiteral("tag0"))->visible());
}

TEST(SnapGuideOverlay, AMoveThatSnapsShowsItsGuidesOnTheCanvas)
{
    EditorModel model{documentFile(R"({
      "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
      "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1},
      "b": {"kind": "rect", "page": "p1", "x": 200, "y": 150, "width": 60, "height": 60, "order": 2}
    })")};
    model.setSnapToObjects(true);
    CanvasView view{whitePictures()};
    view.resize(900, 700);
    view.setModel(&model);
    view.synchronise();
    view.setZoom(1, QPointF(0, 0));
    const QPointF origin = view.pageOrigin();
    view.pointerDown(origin + QPointF(30, 30), {}, 1);
    // Dragging down by 138 takes the top of "a" from 10 to 148, 2 units short of the top of "b" at
    // 150, which is close enough to snap.
    view.pointerDragged(origin + QPointF(30, 168), {});
    view.scheduleFrame();
    view.presentViewport();
    const OverlayLayer* lines = view.overlay().find(QStringLiteral("snapGuides"))->find(QStringLiteral("lines"));
    ASSERT_NE(lines, nullptr);
    EXPECT_FALSE(lines->path().isEmpty());
    view.pointerUp(origin + QPointF(30, 168), {});
    view.scheduleFrame();
    view.presentViewport();
    EXPECT_TRUE(lines->path().isEmpty());
}
