/*
 * Checks how a page drag on the canvas reaches the model's presence: previewPageDrag turns a drag
 * into the page drag presence, and presenceSnapshot then reports it. Both tests start from
 * twoPages, where p1 is the current page, and drag p2. A call replaces what the call before it
 * left, so a drag that does not qualify, or no drag at all, withdraws an earlier preview.
 */
#include "canvas/PageDrag.h"

#include "model/EditorModel.h"
#include "model/ModelFixtures.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Two pages side by side on the canvas (p1 at x 0, p2 after it).
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 1000, "height": 800, "order": 0},
  "p2": {"kind": "page", "width": 500, "height": 500, "order": 1},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 20, "width": 100, "height": 50, "order": 1}
})";

std::unique_ptr<EditorModel> twoPages()
{
    auto model = std::make_unique<EditorModel>(documentFile(kDocument));
    model->choosePage(QStringLiteral("p1"), false);
    return model;
}

} // namespace

TEST(PageDrag, PreviewTravelsOnlyInPresence)
{
    auto model = twoPages();
    struct Case {
        const char* name;
        CanvasPageDrag drag;
        bool shown;
    };
    const QRectF frame(100, 0, 500, 500);
    const Case cases[] = {
        {"moved", {QStringLiteral("p2"), frame, false, std::nullopt, std::nullopt, QPointF(30, 4)}, true},
        {"delta of exactly 0.001",
         {QStringLiteral("p2"), frame, false, std::nullopt, std::nullopt, QPointF(0.001, 0)},
         false},
        {"resize handle", {QStringLiteral("p2"), frame, false, FrameHandle::se, std::nullopt, QPointF(30, 4)}, false},
        {"duplicating", {QStringLiteral("p2"), frame, true, std::nullopt, std::nullopt, QPointF(30, 4)}, false},
        {"resized to the same frame", {QStringLiteral("p2"), frame, false, std::nullopt, frame, QPointF(30, 4)}, false},
    };
    // One model runs through all the cases. The first case publishes a preview, so the second also
    // proves that a drag too small to count clears it.
    for (const Case& c : cases) {
        previewPageDrag(*model, c.drag);
        EXPECT_EQ(model->pageDragPresence().has_value(), c.shown) << c.name;
    }
    previewPageDrag(*model, cases[0].drag);
    // The values are the frame's origin plus the delta: 100 + 30 = 130 and 0 + 4 = 4.
    EXPECT_EQ(*model->pageDragPresence(), json(R"({"id": "p2", "values": {"canvasX": 130, "canvasY": 4}})"));
    EXPECT_TRUE(model->previewValues().isEmpty());
    previewPageDrag(*model, std::nullopt);
    EXPECT_FALSE(model->pageDragPresence().has_value());
}

TEST(PageDrag, ReplacesPageSelectionAndPreviewInPresence)
{
    auto m = twoPages();
    // A layer preview is already set, and the page drag has to take its place in the snapshot.
    m->setPreviewValues({{QStringLiteral("a"), json(R"({"x": 1})")}});
    previewPageDrag(*m, CanvasPageDrag{QStringLiteral("p2"), QRectF(1120, 0, 500, 500), false, std::nullopt,
                                       std::nullopt, QPointF(10, 20)});
    EXPECT_EQ(m->presenceSnapshot(std::nullopt),
              json(R"({"page": "p2", "selection": "p2", "viewport": null, "following": null,
                       "preview": {"id": "p2", "values": {"canvasX": 1130, "canvasY": 20}}})"));
}
