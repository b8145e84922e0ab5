// The canvas of a small fixture document, drawn as the user sees it, against an expected
// picture: page, shapes, rotation, the selection outline and a collaborator's cursor.
#include "canvas/CanvasView.h"

#include "CanvasTestSupport.h"
#include "PictureCompare.h"
#include "model/ModelFixtures.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

const char* const kDocument = R"({
  "page": {"kind": "page", "width": 200, "height": 120, "order": 0, "fill": "#FFFFFF"},
  "green": {"kind": "rect", "page": "page", "x": 20, "y": 20, "width": 80, "height": 50,
            "fill": "#2E8B57", "order": 1},
  "turned": {"kind": "rect", "page": "page", "x": 120, "y": 30, "width": 50, "height": 50,
             "rotation": 30, "fill": "#D2691E", "order": 2},
  "round": {"kind": "ellipse", "page": "page", "x": 60, "y": 60, "width": 60, "height": 40,
            "fill": "#1E5AD2", "opacity": 0.8, "order": 3}
})";

// Pixels whose channels differ from the expected by more than this count as different;
// antialiased edges may differ a little between builds of the rasteriser.
constexpr int kChannelTolerance = 6;
// At most this share of the pixels may differ.
constexpr double kDifferentShare = 0.005;

void expectPicture(const QImage& picture, const QString& name)
{
    pictures::expectPicture(picture, name, kChannelTolerance, kDifferentShare);
}

} // namespace

TEST(CanvasImage, FixtureDocumentLooksAsExpected)
{
    PageRenderer::setDefaultServices(rendererServices());
    EditorModel model(documentFile(kDocument));
    model.choosePage(QStringLiteral("page"), false);
    model.select(IdSet{QStringLiteral("green")});
    model.setPeers({json(R"({"id": "peer", "role": "editor", "page": "page", "color": "#E0245E",
                               "selection": "round", "cursor": {"x": 150, "y": 100}})")});
    CanvasView view;
    view.resize(240, 160);
    view.setModel(&model);
    view.synchronise();
    view.fitCanvasRect(QRectF(0, 0, 200, 120), 40);
    ASSERT_TRUE(
        spinUntil([&] { return !view.navigating() && view.stillFramesShown() > 0 && !view.interaction().busy(); }));
    view.scheduleFrame();
    view.presentViewport();
    expectPicture(view.grabCanvas(), QStringLiteral("canvas-fixture"));
}

// Three pages on the pasteboard: the current one from the render pump, the two others as
// tiles with shadows and titles, the selected one outlined.
TEST(CanvasImage, ThreePagesOnThePasteboardLookAsExpected)
{
    PageRenderer::setDefaultServices(rendererServices());
    EditorModel model(documentFile(R"({
      "a": {"kind": "page", "name": "Cover", "width": 120, "height": 160, "order": 0},
      "b": {"kind": "page", "name": "Inside", "width": 160, "height": 120, "order": 1},
      "c": {"kind": "page", "name": "Back", "width": 120, "height": 160, "order": 2, "canvasX": 140, "canvasY": 200},
      "a1": {"kind": "rect", "page": "a", "x": 10, "y": 10, "width": 100, "height": 60, "fill": "#2E8B57", "order": 1},
      "b1": {"kind": "ellipse", "page": "b", "x": 20, "y": 20, "width": 120, "height": 80, "fill": "#1E5AD2", "order": 1},
      "c1": {"kind": "rect", "page": "c", "x": 30, "y": 50, "width": 60, "height": 60, "rotation": 45,
             "fill": "#D2691E", "order": 1}
    })"));
    model.choosePage(QStringLiteral("b"), false);
    CanvasView view;
    view.resize(520, 420);
    view.setModel(&model);
    view.synchronise();
    view.fitAllPages();
    const auto settled = [&] {
        if (view.navigating() || view.stillFramesShown() == 0 || view.interaction().busy())
            return false;
        for (const QString& key : view.pasteboard().keys()) {
            const PasteboardLayers::Tile* tile = view.pasteboard().find(key);
            if (!tile->active && tile->gpu && (tile->gpu->busy() || tile->gpu->hasPending() || !tile->gpu->isVisible()))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(spinUntil([&] {
        view.scheduleFrame();
        view.presentViewport();
        return settled();
    }));
    ASSERT_EQ(view.pasteboard().keys().size(), 3);
    view.scheduleFrame();
    view.presentViewport();
    expectPicture(view.grabCanvas(), QStringLiteral("pasteboard-three-pages"));
}
